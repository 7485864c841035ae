// What the details worker carries between a record's versions and the loudness queue: the
// versions' stored loudness read into an answer, the measurements still owed, and the queue that
// measures them on a thread and connection of its own.
#pragma once
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::loud {

struct Result;

// One version (a folder and one of its sounds) whose loudness is still owed.
struct Target
{
    QString dir;
    QString sound;       // "" for one sound, "a0"/"a1" for an SACD area, else the way's key
    QVariantList tracks; // the album's track entries with full paths
    int area = -1;       // the SACD area to decode
    int first = 0;       // the track measured first: the same song in every version
    qint64 stamp = 0;    // the album's mtime × 16 + 4; rows under another stamp are stale
    bool firstDone = false;
    bool albumDone = false;
};

// The stamp a row must carry to count for an album of that mtime.
inline qint64 stampOf(qint64 mtime)
{
    return mtime * 16 + 4;
}

class Queue
{
public:
    using Changed = std::function<void(const QString &dir, const QString &sound)>;
    using Progress = std::function<void(const QString &dir, const QString &sound, double fraction)>;
    // Starts the thread at once.
    Queue(const QString &libraryPath, Changed changed, Progress progress);
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // GUI thread: what waits becomes these targets of this page.
    void ask(const QString &page, const QList<Target> &targets);
    // GUI thread: nothing waits and the running job stops.
    void clearAsked();
    // Stops the thread and joins it; the destructor does the same.
    void stop();

private:
    void run();
    bool runFirst(Target &target);
    bool runAlbum(Target &target);
    bool write(const Target &target, int track, const Result &result, int channels);
    void report(const Target &target, double fraction);

    QString m_dbPath;
    Changed m_changed;
    Progress m_progress;
    std::mutex m_mutex; // guards the members down to m_done
    std::condition_variable m_wake;
    QString m_page;
    std::deque<Target> m_firsts;
    std::deque<Target> m_albums;
    bool m_stopping = false;
    QString m_current;
    QSet<QString> m_done;
    std::atomic<bool> m_interrupt{false};
    std::atomic<bool> m_wantedMissing{false}; // queue thread
    QSqlDatabase m_db;                        // queue thread
    qint64 m_lastProgress = 0;                // queue thread
    std::thread m_thread;
};

} // namespace velmora::loud

namespace velmora {

// Adds the stored loudness of the record's versions, and the mastering notes against the first
// version, to a versions answer; with a list, fills it with the measurements still owed.
void loudnessGroups(QVariantMap &answer, const QString &dir, QSqlDatabase &db, QList<loud::Target> *targets = nullptr);

} // namespace velmora
