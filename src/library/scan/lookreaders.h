// Reading the files of a look's album folders ahead of the look thread: a few reader threads go
// through the folders in the order the look will assemble them, each folder's files read in one
// go, so that the look thread mostly assembles folders whose tags are read already. Everything
// else a look does (its order, its beats, the door, what it writes) stays on the look thread.
#pragma once
#include "library/scan/filetags.h"
#include "library/scan/freshalbum.h"
#include "library/scan/walked.h"

#include <QtCore/QByteArray>
#include <QtCore/QFileInfoList>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora::scan {

struct StoredRow;

// What the files of one album folder say: its listing in natural order, its audio files' tags and
// the bytes of its cue sheets. What was not read ahead is read when it is first asked for, so the
// answers are the files' own either way.
class FolderReading
{
public:
    FolderReading() = default;
    // Lists the folder; nothing is opened yet.
    explicit FolderReading(const QString &folder);
    // Takes the walk's listing instead while the folder's stamp is still the one it was listed
    // under; lists the folder again when it changed since, or when listed is null.
    FolderReading(const QString &folder, const WalkedListing *listed);

    // Reads every audio file and cue sheet of the listing; before each file, waits while held()
    // and gives up when stop() says so (false then: the reading is incomplete and not used).
    bool readAll(const std::function<bool()> &stop, const std::function<bool()> &held);

    const QFileInfoList &files() const { return m_files; }
    const FileRead &file(const QString &path);
    // The reading of path when it has been read already; null otherwise (nothing is opened).
    const FileRead *readAlready(const QString &path) const;
    // The bytes of a cue sheet; false when it cannot be opened.
    bool cueSheet(const QString &path, QByteArray *bytes);
    // file() as the readers of filetags.h and cuesheet.h take it; valid while this reading lives.
    FileReads reads();
    // tracksFromFiles over the listing with a fresh tally, as a reader made it ahead or now.
    QVariantList plainTracks(FolderTally &tally);
    // The folder's sleeve by the installed folder-picture helper over this listing, found ahead by
    // a reader or now; empty when there is none or no helper is installed.
    QString picture();

    // Makes the folder's fresh album ahead (freshAlbum) and, with sampleHoles, the door's sample
    // of its tracks for a hole.
    void makeFresh(const QString &folder, const QString &root, const QString &word, const QString &fallbackGenre,
                   bool sampleHoles);
    // The album made ahead for exactly this root, word and fallback genre; one not made otherwise.
    FreshAlbum takeFresh(const QString &root, const QString &word, const QString &fallbackGenre);

private:
    QString m_folder;
    QStringList m_subfolders; // from the listing that makes m_files (so made before it), for picture folders
    QFileInfoList m_files;
    bool m_pictureMade = false;
    QString m_picture;
    bool m_tracksMade = false;
    QVariantList m_tracks;
    FolderTally m_tally;
    std::unordered_map<QString, FileRead> m_reads;
    QHash<QString, QByteArray> m_cues;
    QSet<QString> m_unopened;
    FreshAlbum m_fresh;
};

// Whether a look that reuses stored records would take this album folder from the library rather
// than from its files (the plain signature, or a disc set whose stored signature stands). Only a
// guess of what is worth reading ahead: the look decides for itself.
// rows and stored are the reuse index's rows and the stored signatures, formats the walk's.
bool likelyReused(const QString &folder, const QHash<QString, StoredRow> &rows, const QHash<QString, qint64> &stored,
                  const QHash<QString, QString> &formats);

class LookReaders
{
public:
    // The folders to read ahead, in the order the look thread will ask for them; reused() (may be
    // empty) tells, on a reader thread, which of them the look will probably not read; prepare()
    // (may be empty) goes on with a folder's reading on the reader thread once its files are read.
    // listings (may be empty) are the walk's listings of the folders, which a reader takes instead
    // of listing a folder again.
    LookReaders(int threads, const QStringList &folders, std::function<bool(const QString &)> reused,
                std::function<void(const QString &, FolderReading &)> prepare = {},
                QHash<QString, WalkedListing> listings = {});
    // Ends the readers at once: none starts another file. One that hangs inside a file is left to
    // end on its own; nothing it read is used.
    ~LookReaders();
    LookReaders(const LookReaders &) = delete;
    LookReaders &operator=(const LookReaders &) = delete;

    // The reading of folder. Folders planned before it are dropped. Until a reader has read it,
    // waits as long as keepWaiting() holds (asked every 50 ms); null when it was not planned, when
    // waiting was given up, or when its reading was cut short by the end of the readers.
    std::unique_ptr<FolderReading> take(const QString &folder, const std::function<bool()> &keepWaiting);

    // The readers pause before their next file while the look waits for the music's read-ahead.
    void hold(bool on);
    // A reading the look is done with is freed on a thread of its own: freeing a folder's tags and
    // tracks costs the look thread, which everything waits for, about as much as assembling them.
    void letGo(std::unique_ptr<FolderReading> spent);

    // Reader threads of all looks that have not ended yet, those left inside a file included.
    static int running();
    // Waits up to ms for every reader thread to end; false when one still runs.
    static bool waitUntilNoneRuns(int ms);

    // As many as the machine's cores the look may run on.
    static int coreCount();

    struct State;
    struct Spent;

private:
    std::shared_ptr<State> m_state;
    std::vector<std::thread> m_threads;
    std::shared_ptr<Spent> m_spent; // null until the first letGo
};

} // namespace velmora::scan
