// The listener's corrections of a record and its tracks (kept in table overrides, so that a later
// look cannot undo them), the read-only look-ups the window makes around a record, and writing the
// corrections into the audio files with the old tags kept for a revert (corrections.h, tagwriter.h).
// All on the GUI thread's connection; the Library's invokables of the same names are thin calls
// into this class.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

class Library;

namespace velmora {

class RecordCorrections
{
public:
    explicit RecordCorrections(Library &library);
    RecordCorrections(const RecordCorrections &) = delete;
    RecordCorrections &operator=(const RecordCorrections &) = delete;

    // Empty when saved, else a sentence for the listener; a saved change is told with shelvesChanged.
    QString setTrackTitle(const QString &dir, int index, const QString &title);
    QString setTrackArtist(const QString &dir, int index, const QString &artist);
    QString setAlbumTags(const QString &dir, const QString &title, const QString &artist, const QString &genre);
    // The mixtape switch: saved for the look it asks for, which changes what the record is.
    bool setMixtape(const QString &dir, bool isMixtape);
    bool isMixtape(const QString &dir) const;

    QVariantMap albumByDir(const QString &dir) const;
    QVariantList albumsUnder(const QString &dir) const;
    QVariantMap notAllHereWhys(const QString &dir) const;

    // busyPaths: the files the engine holds open now (AudioEngine::openFiles), fetched just before
    // the call.
    bool hasFileBackup(const QString &dir) const;
    QVariantMap fileWriteInfo(const QString &dir) const;
    QString writeTagsToFiles(const QString &dir, const QStringList &busyPaths);
    QString revertFileTags(const QString &dir, const QStringList &busyPaths);

private:
    Library &m_library;
};

} // namespace velmora
