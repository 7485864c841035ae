// The album that one folder's files make when they are read afresh, before the look thread decides
// about the door, the sleeve and the record itself.
#pragma once
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QVariant>

namespace velmora::scan {

class FolderReading;

struct FreshAlbum
{
    bool made = false;
    // What it was made for: the look thread takes it only for the same.
    QString root;
    QString word;
    QString fallbackGenre;

    QString title;
    QString artist;
    QString genre;
    QVariantList tracks;
    bool mixtape = false;
    QString majTitle;
    QVariantMap mixGenres;
    int mixArtists = 0;
    QString badge;

    // The door's sample of the tracks for a hole, when a reader took it: the file with a hole
    // (empty when none), and the time the sample took.
    bool holesSampled = false;
    QString unfinished;
    qint64 sampleNs = 0;
};

// Names, genre, tracks, mixtape guess and badge of the album folder `folder` of the music folder
// `root`, whose main format word is `word` (an image folder's word already replaced by its first
// audio file's suffix), from the files of `reading`.
FreshAlbum freshAlbum(const QString &folder, const QString &root, const QString &word, const QString &fallbackGenre,
                      FolderReading &reading);

// The names' last cleaning that every album read afresh gets, a disc image's too: web addresses
// out, names from the folder `naming` for what is still empty, track artists that repeat the album's dropped.
void finishAlbum(FreshAlbum &album, const QFileInfo &naming, const QString &root);

} // namespace velmora::scan
