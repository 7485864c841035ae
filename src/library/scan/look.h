// The look over the music folders: its requests and their queue, its thread, its pacing and the
// slow-folder question, the walk's counters and the scanner's lists. Owned by the Library, whose
// properties it feeds and whose signals it emits; its parts are scan/look_*.cpp.
#pragma once
#include "library/scan/scanpace.h"
#include "library/scan/walked.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <memory>
#include <thread>

class Library;

namespace velmora::scan {

class LookReaders;
struct StoredAlbums;

class Look
{
public:
    explicit Look(Library &library);
    Look(const Look &) = delete;
    Look &operator=(const Look &) = delete;

    // Look requests (look_requests.cpp), GUI thread only. An incremental look first lifts a
    // stop of the background work; a full look reads every folder again.
    void incrementalScan();
    void rescan();
    // Forgets the librarian's verdicts in the next look, which is full; nothing while a look runs.
    void startOver();
    void askForLook(bool full);
    void startScanWhenTidy(bool full);
    bool runQueuedLook();
    // The launch tidy's end reached the GUI thread: the look that waited for it starts.
    void tidyEnded();
    // The drive check ended: whether a look was asked for while it ran; the wish is used up.
    bool takePutOffLook();
    // How one look ended, sent from the look thread to the GUI thread.
    struct LookEnd
    {
        bool opened = false;
        bool saved = false;
        bool stopped = false;
        bool recordsChanged = false;
        QHash<QString, bool> reachable;        // music folder (key, or path without one) -> reachable
        QHash<QString, QString> driveLabels;   // location key -> volume label
        qint64 walkMs = -1, readMs = -1, commitMs = -1; // where the look's time went; -1 when not reached
        qint64 commitCpuMs = -1;                         // the commit's time on the processor
    };
    // The figures of the last look that ended (GUI thread).
    struct LookTimes
    {
        qint64 walkMs = -1;
        qint64 readMs = -1;
        qint64 commitMs = -1;
        qint64 commitCpuMs = -1;
    };
    LookTimes lastLookTimes() const { return m_lastLookTimes; }
    void lookFinished(const LookEnd &end);
    bool lookRunning() const { return m_lookRunning.load(); }
    // How far the last look started has come with its records, as its thread tells it: what a
    // quit that comes before the look has settled may say of them.
    enum class LookRecords { Reading, Writing, Saved, NotSaved, NotWritten };
    LookRecords lookRecords() const { return LookRecords(m_lookRecords.load()); }
    bool lookQueued() const { return m_lookQueued.load(); }
    bool lookFinishedOnce() const { return m_lookFinishedOnce.load(); }
    bool startOverPending() const { return m_startOverPending.load(); }
    int scanTick() const { return m_scanTick; }
    // Every request that reached askForLook, refused or not.
    int lookRequests() const { return m_lookRequests; }
    // GUI thread: waits for the look thread, if one ran (the Library's destructor, before what
    // the look uses goes).
    void join();

    // How many threads read a look's files ahead of the look thread: below 0 as many as the
    // machine has cores, one core in eight left to the look thread that takes their readings
    // (the default), 0 none (the look thread reads every file itself).
    static void setLookReaderThreads(int threads);
    static int lookReaderThreads();

    // Pacing of a look, called on the look thread with its own connection (look_pacing.cpp).
    void resetPacing();
    void beginRootPass(QSqlDatabase &db, const QString &root, int index, int count, bool reading);
    void noteBeat(bool walked);
    void endRootPass(QSqlDatabase &db, const QString &root);
    bool leaveOrStopRequested() const;
    qint64 waitForReadAhead();
    // waitForReadAhead with the waited time kept out of the pace meters.
    void waitForMusic();
    void samplePace(PaceMeter &meter, qint64 now);
    void reportSlowRoot(qint64 pace, qint64 reference);
    const PaceMeter &walkMeter() const { return m_walkMeter; }
    const PaceMeter &readMeter() const { return m_readMeter; }
    int rootPass() const { return m_rootPass.load(); }
    // The tag reader adds one beat per audio file it reads.
    std::atomic<int> *scanBeatCounter() { return &m_scanBeat; }
    // The request to leave a pass is used up: cleared by the look thread.
    void clearLeaving() { m_leaving.exchange(false); }
    // Look thread: the scan's records read afresh, and whether the look is full (scanRead is -1).
    void countFreshRecords(int n) { m_scanReadCount.fetch_add(n); }
    void setFullLookMark(bool full) { m_fullLook = full; }
    // One more folder read in the look's read phase; answers the new count.
    int countScanDone();
    int scanBeat() const { return m_scanBeat.load(); }
    int scanRead() const { return m_fullLook.load() ? -1 : m_scanReadCount.load(); }

    // The slow-folder question (GUI thread): the stall watchdog asks it, the listener answers it.
    void thisRootLooksStuck();
    void dismissSlowRoot();
    void skipSlowRootForNow();
    QStringList lastScanSkipped() const { return m_leftRoots; }
    int beatsWhileLeaving() const { return m_leavingBeats.load(); }
    int readBeatsThisScan() const { return m_readBeats.load(); }
    QString slowRoot() const { return m_slowRoot; }
    bool slowRootAlone() const { return m_slowRootAlone; }
    bool slowRootLast() const { return m_slowRootLast; }
    QString leavingRoot() const { return m_leavingRoot; }

    // The scanner's lists (look_doorlists.cpp): the door and not-all-here read the tables on
    // every access; the skipped list and both counts are what the last look published (GUI thread).
    QVariantList arrivingFolders() const;
    int arrivingCount() const { return m_arrivingCount.load(); }
    QVariantList skippedFolders() const;
    int skippedCount() const { return m_skippedCount.load(); }
    QVariantList notAllHereRecords() const;
    void publishDoorLists(int skippedCount, const QList<QPair<QString, QString>> &skipped, int arrivingCount,
                          const QList<QPair<QString, QString>> &arriving);

    // Queued from the look thread to the GUI thread, run there in the order posted.
    void postLeavingWithdrawn();
    void postLeftRoots(const QStringList &left);
    void postRecordsOnShelf(qint64 elapsedMs);
    void postWholeDisk(const QString &folder);
    void postFolderNotHere(const QString &folder);
    // Their GUI-thread sides.
    void setLastScanSkipped(const QStringList &left);
    void showScannedShelf(qint64 elapsedMs);
    void refuseWholeDisk(const QString &folder);
    void tellFolderNotHere(const QString &folder);

    // The walk's shared counters; the scanning thread alone touches them during a look.
    int walkedFolderCount() const { return m_walkedFolderCount; }
    void setWalkedFolderCount(int n) { m_walkedFolderCount = n; }
    int countWalkedFolder() { return ++m_walkedFolderCount; }
    QStringList unreadableFolders() const { return m_unreadableFolders; }
    void addUnreadableFolder(const QString &folder) { m_unreadableFolders.append(folder); }
    QStringList takeUnreadableFolders();
    // A disc met by a read on the window's thread: the look reads it instead.
    void leaveDiscForLook(const QString &path);

    // Reads one folder at once on the calling thread and writes it with the main connection
    // (look_addroot.cpp).
    void addRoot(const QString &path, const QString &fallbackGenre);
    void scanTransient(const QString &path);

private:
    void lookBody(const QStringList &paths, const QStringList &keys, bool full);
    std::unique_ptr<LookReaders> startReaders(const QList<Walked> &walks, const QList<bool> &walkedOk,
                                              const StoredAlbums *stored);

    Library &m_library;

    // GUI thread only.
    int m_scanTick = 0;
    int m_lookRequests = 0;
    bool m_lookPutOff = false;        // a look was asked for while the drive check ran
    bool m_lookWaitsForTidy = false;  // a look starts as soon as the launch tidy's end reaches this thread
    bool m_tidyWaitFull = false;      // ...and it is a full one

    // Looks. Set on the GUI thread by exchange; read by the look thread and the librarian.
    std::atomic<bool> m_lookRunning{false};
    std::atomic<bool> m_lookQueued{false};
    std::atomic<bool> m_queuedLookFull{false};
    std::atomic<bool> m_lookFinishedOnce{false};
    std::atomic<bool> m_startOverPending{false}; // cleared by the look thread once the wipe is committed
    std::atomic<int> m_lookRecords{int(LookRecords::NotWritten)}; // written by the look thread
    std::thread m_lookThread; // GUI thread; joined before the next look and in the Library's destructor

    // Pacing of the look. Written by the look thread unless said otherwise.
    PaceMeter m_walkMeter;
    PaceMeter m_readMeter;
    QString m_passRoot; // look thread only
    std::atomic<int> m_rootIndex{0};
    std::atomic<int> m_rootCount{0};
    std::atomic<bool> m_readingPhase{false};
    std::atomic<int> m_rootPass{0};
    int m_lookPassBase = 0; // look thread: the last pass of the looks before this one
    std::atomic<bool> m_slowReported{false};
    std::atomic<bool> m_leaving{false};     // set on the GUI thread, cleared by the look thread
    std::atomic<int> m_leavePass{-1};       // set on the GUI thread
    std::atomic<qint64> m_readAheadWaitedMs{0};
    std::atomic<int> m_leavingBeats{0};
    std::atomic<int> m_readBeats{0};
    LookReaders *m_lookReaders = nullptr; // look thread: the readers of the read phase
    LookTimes m_lastLookTimes;
    std::atomic<int> m_scanBeat{0};
    std::atomic<int> m_scanReadCount{0};
    std::atomic<bool> m_fullLook{false};
    // GUI thread only.
    QString m_slowRoot;
    int m_slowRootPass = 0;
    int m_shownRootPass = 0; // the pass of the root the progress shows
    bool m_slowRootAlone = false;
    bool m_slowRootLast = false;
    QString m_leavingRoot;
    QStringList m_leftRoots;
    // The last look's skipped folders (GUI thread) and counts (written there by exchange).
    QList<QPair<QString, QString>> m_skippedList;
    std::atomic<int> m_skippedCount{0};
    std::atomic<int> m_arrivingCount{0};
    // The scanning thread only, during a look.
    int m_walkedFolderCount = 0;
    QStringList m_unreadableFolders;
    std::atomic<bool> m_discsLeftForLook{false};
};

} // namespace velmora::scan
