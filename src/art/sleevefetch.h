// Identified albums still without a sleeve get their front from the public cover-art archive: a
// background thread works in batches of up to 20 albums (those the wall shows first), up to four
// workers fetch the fronts, and each batch writes its answers in one transaction. Afterwards the
// fronts of box sets are looked for. Built by main beside the Library and shown to QML.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <mutex>
#include <thread>

class Library;
class QNetworkAccessManager;
class QSqlDatabase;

namespace velmora::art {

// One album of a batch, and its answer slot (filled by the worker that took it).
struct SleeveJob
{
    QString dir;
    QString releaseId;
    int trackCount = 0;
};
struct SleeveAnswer
{
    QString status;        // "OK", "NONE", or empty for no verdict this time
    QString coverUrl;      // file URL of the picture
    QString artReleaseId;  // the release whose picture is used
    bool noneInArchive = false;
    bool frontUnusable = false;
};

class SleeveFetch;
// The fetch of each library (one in the program; tests may make more), under its mutex.
std::mutex &instancesMutex();
QHash<Library *, SleeveFetch *> &instancesOf();

class SleeveFetch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool coversFetching READ coversFetching NOTIFY coverFetchChanged)
    Q_PROPERTY(int coverFetchDone READ coverFetchDone NOTIFY coverFetchChanged)
    Q_PROPERTY(int coverFetchTotal READ coverFetchTotal NOTIFY coverFetchChanged)
    // Albums without a sleeve and why, for the settings page.
    Q_PROPERTY(int coversMissing READ coversMissing NOTIFY coversPendingChanged)
    Q_PROPERTY(int coversNoArt READ coversNoArt NOTIFY coversPendingChanged)
    Q_PROPERTY(int coversUnknown READ coversUnknown NOTIFY coversPendingChanged)
    Q_PROPERTY(int coversPending READ coversPending NOTIFY coversPendingChanged)
    Q_PROPERTY(int uncertainCount READ uncertainCount NOTIFY coversPendingChanged)

public:
    explicit SleeveFetch(Library *library);
    ~SleeveFetch() override;

    bool coversFetching() const { return m_fetching.load(); }
    int coverFetchDone() const { return m_done.load(); }
    int coverFetchTotal() const { return m_total.load(); }

    int coversMissing() const { return m_counts[0]; }
    int coversNoArt() const { return m_counts[1]; }
    int coversUnknown() const { return m_counts[2]; }
    int coversPending() const { return m_counts[3]; }
    int uncertainCount() const { return m_uncertain; }
    int notLookedAtCount() const { return m_notLookedAt; }
    // Counts again on a thread of its own (GUI thread); asked while counting, it counts once more.
    Q_INVOKABLE void refreshCoversPending();
    // The refresher the scanner calls when a look's records are on the shelf.
    static void refreshCoversPendingOf(QObject *library);

    // Starts a run unless one runs (GUI or organise thread).
    void start();
    Q_INVOKABLE void findMissingCovers() { start(); }
    // Starts a run and answers the albums taken so far; the window learns the rest through
    // coverFetchChanged, since waiting here would hold the window.
    Q_INVOKABLE int fillCoversFromMusicBrainz(int seconds = 240);
    // Up to limit folders the wall showed, newest first, none taken twice within 300 s.
    QStringList takeWallRequests(int limit);
    // The sleeve fetch of the library that just settled a look (installed as a look neighbour).
    static void afterLookSettled(Library *library);

    // Worker body: takes jobs by index until none is left or a stop is up.
    void runWorker(std::atomic<int> &next, const QList<SleeveJob> &jobs, QList<SleeveAnswer> &answers);

Q_SIGNALS:
    void coverFetchChanged();
    void artArrived(const QString &dir, const QString &cover);
    // GUI thread, at the end of every run.
    void fetchEnded(int found, int notInArchive);
    void coversPendingChanged();

private:
    void run();
    bool stopped() const;
    void refreshFetchTotal(QSqlDatabase &db, bool force, qint64 &lastCount, const QSet<QString> &setAside);
    int boxFronts(QSqlDatabase &db, QNetworkAccessManager &manager);
    void finish(int found, int notInArchive);
    void countThread();

    Library *m_library;
    std::atomic<bool> m_fetching{false};
    std::atomic<int> m_done{0};
    std::atomic<int> m_total{0};
    std::thread m_thread;                 // GUI/organise thread starts and joins it
    std::mutex m_wallMutex;
    QHash<QString, qint64> m_wallTaken;   // guarded by m_wallMutex
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_countsRunning{false};
    std::atomic<bool> m_countsAgain{false};
    std::thread m_countsThread;           // GUI thread starts and joins it
    int m_counts[4] = {0, 0, 0, 0};       // GUI thread: missing, no art, not identified, not looked up
    int m_uncertain = 0;                  // GUI thread
    int m_notLookedAt = 0;                // GUI thread
};

} // namespace velmora::art
