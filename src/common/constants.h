#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora {

// Suffixes (lower case, no dot) of the files the library treats as music. No picture, cue sheet,
// playlist or disc image is among them.
inline const QStringList audioExtensions = {
    QStringLiteral("flac"), QStringLiteral("wav"),  QStringLiteral("dsf"),  QStringLiteral("dff"),
    QStringLiteral("aiff"), QStringLiteral("aif"),  QStringLiteral("ape"),  QStringLiteral("wv"),
    QStringLiteral("m4a"),  QStringLiteral("alac"), QStringLiteral("mp3"),  QStringLiteral("ogg"),
    QStringLiteral("oga"),  QStringLiteral("opus"), QStringLiteral("wma"),  QStringLiteral("aac"),
};

// The one album artist under which every compilation is stored and shown.
inline const QString variousArtistsName = QStringLiteral("Various Artists");

// Shelf key of the Versions shelf. Genre names are the other keys, so the leading U+0001 keeps
// a genre called "versions" apart from it. QML writes it as "\u0001versions".
inline const QString versionsShelfKey = QChar(0x0001) + QStringLiteral("versions");

// The first bytes of the remote's signed login transcripts: the computer's challenge and the phone's
// answer. The phone application uses the same bytes; no label is a prefix of another, so one key
// never signs two kinds of message alike.
inline const QByteArray serverAuthLabel = QByteArrayLiteral("velmora/auth/server/v1");
inline const QByteArray clientAuthLabel = QByteArrayLiteral("velmora/auth/client/v1");

// Whether a file name's last suffix, lower-cased, is one of audioExtensions.
bool hasAudioSuffix(const QString &fileName);

} // namespace velmora
