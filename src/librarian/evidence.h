// What a record's folder tells about which release it is: the disc id of its CD, its catalogue
// number and its barcode. Each reader takes a stored folder key, reads the folder's files only and
// answers empty when there is nothing usable; none keeps state, so any thread may call them.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>

namespace velmora::librarian {

// The MusicBrainz disc id of a table of contents counted in CD frames from the start of the disc
// (the 150-frame lead-in is added here). Empty unless 1 <= first <= last < 100, there is one start
// per track and the last one lies before the lead-out.
QString discIdOf(int firstTrack, int lastTrack, qint64 leadOut, const QList<qint64> &starts);

// From a disc-image file the key names, else from the folder's first cue sheet that describes
// one whole image of CD audio.
QString folderDiscId(const QString &storedFolder);

QString folderCatalogueNumber(const QString &storedFolder);
// From cue sheets and side files 8 to 14 digits; all zeros are no barcode.
QString folderBarcode(const QString &storedFolder);

enum class NumberKind { CatalogueNumber, Barcode };
// The first number of that kind in the folder's .nfo, .txt, .log and .info files.
QString sidecarNumber(const QString &storedFolder, NumberKind kind);

// A tag of the folder's first audio file in name order; later files are never read.
QString firstAudioFileTag(const QString &storedFolder, const QString &tagName);

} // namespace velmora::librarian
