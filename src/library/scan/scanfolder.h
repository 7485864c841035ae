// What the reading of one music folder into album records works from and leaves behind: the
// library's stored albums for reuse, the look's counters and lists, and the pure pieces of the
// assembly (disc numbers in file names, the mixtape test, cleaned track titles).
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <functional>

namespace velmora::scan {

struct FolderTally;

// One stored album row as the reuse needs it.
struct StoredRow
{
    int trackCount = 0;
    bool dvdBadge = false; // the stored badge begins with "DVD"
};

// What the library held when the look began.
struct ReuseIndex
{
    QHash<QString, StoredRow> rows;                    // full album path -> row
    std::function<QVariantMap(const QString &)> load;  // stored record; empty when it cannot be read
    std::function<int(const QString &)> blurayRecord;  // stored record number, negative when none
    // The folders the stored tracks of an album lie in (several for joined disc folders); empty
    // when they cannot be read. Not set: the scan does not ask.
    std::function<QSet<QString>(const QString &)> trackFolders;
};

// The look's counters and lists; the caller zeroes them.
struct ScanStats
{
    int seen = 0;
    int made = 0;
    int reused = 0;
    int skipped = 0;
    QList<QPair<QString, QString>> skippedFolders;   // (path, reason), the first 200
    int arriving = 0;
    QList<QPair<QString, QString>> arrivingFolders;  // (folder, file name), the first 200
    QList<QPair<QString, QString>> arrivingAll;      // every door pair
    qint64 probeNs = 0;
    QStringList cameIn;
    struct Damaged
    {
        QString folder;
        QString file;
        QString reason;
    };
    QList<Damaged> damaged;
    int notProbed = 0;
    qint64 lookStartMs = 0; // when the look began (ms since the epoch); 0 when unknown
    // Folders read afresh whose first audio file was found holding no picture: the sleeve pass
    // after the look need not open it again.
    QSet<QString> withoutPicture;
};

// Logs "[scan] <path>: skipped — <reason>", counts it, and keeps the pair while fewer than 200
// are kept, for the window's list of what the look left out.
void skipWithReason(ScanStats &stats, const QString &path, const QString &reason);

// A folder's modification time in milliseconds since the epoch; 0 when it cannot be read.
qint64 folderModifiedMs(const QString &path);

// The signature a plain folder is reused under, and the one written for a fresh read of it.
qint64 expectedPlainSignature(qint64 mtime, int storedTrackCount);
qint64 writtenPlainSignature(qint64 mtime, int newTrackCount, bool hasStoredRow, int storedTrackCount);

// Every disc number a file name names ("Album CD2 - 03.flac" -> {2}); several for several markers.
QList<int> discNumbersInFileName(const QString &fileName);

// Sets "disc" on every track when each file name names exactly one number and the numbers differ;
// answers whether the names together name two or more different numbers (the title's disc marker
// then goes).
bool applyFileNameDiscs(QVariantList &tracks);

// The mixtape test over a folder's tally. `folderName` is the folder's own name; `title` may be
// set to an album spelling that the folder name contains. True when the folder is a mixtape.
bool isMixtapeFolder(const FolderTally &tally, const QString &folderName, QString *title);

// The album title by majority of the files' album tags; empty when no album has enough votes.
QString majorityAlbumTitle(const FolderTally &tally);

// A track title with the album title, artist, disc and track numbers in front of it taken off;
// the title unchanged when what is left would not stand as a title. Names are folded already.
QString cleanTrackTitle(const QString &title, const QString &foldedAlbum, const QString &foldedArtist);

} // namespace velmora::scan
