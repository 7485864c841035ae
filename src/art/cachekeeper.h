// Looking after the picture cache: measuring it for the settings page, and once per run, after
// the first settled look and while no music plays, sweeping it: stale partial downloads go, and
// where the cache takes more than a fifth of the room it could have, the oldest pictures nothing
// refers to (no album, no playlist entry) are deleted until it fits again.
#pragma once
#include "art/coverstore.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <atomic>
#include <functional>
#include <thread>

class Library;

namespace velmora::art {

// A byte count for people in powers of 1000: rounded up (never understates) or down.
QString sizeTextUp(qint64 bytes);
QString sizeTextDown(qint64 bytes);

struct CacheSweepReport
{
    QString rootPath;
    qint64 cachedBytes = 0;
    qint64 cachedFiles = 0;
    qint64 freeBytes = -1;
    qint64 capBytes = -1;
    qint64 deletedFiles = 0;
    qint64 deletedBytes = 0;
    qint64 partialsRemoved = 0;
    bool cut = false;
};

// The sweep over the given folders; one report per volume worked on. nowMs < 0: the clock.
QList<CacheSweepReport> sweepCache(const QList<CoverStore> &stores, const std::function<bool(const QString &)> &isReferenced,
                                   const std::function<bool()> &shouldStop,
                                   const std::function<qint64(const QString &)> &freeBytesOf, qint64 nowMs);
bool measureStoreForSweep(const CoverStore &store, const std::function<bool()> &shouldStop, qint64 nowMs,
                          CacheSweepReport &report);
QString sweepLogLine(const CacheSweepReport &report, qint64 elapsedMs);

// The files below a covers folder that the cache itself wrote: pictures and side files in its
// bucket folders, cassette sleeves in its root. Anything else there is the listener's.
QStringList ownCacheFiles(const QString &coversFolder);

// Why a folder is no place for the cache, whatever room it has: the top of the disk, the home
// folder itself, or a music folder or a folder inside one. Empty when it may hold the pictures;
// the default covers folder always may.
QString cacheTargetRefusal(const QString &target, const QString &home, const QStringList &musicFolders,
                           const QString &defaultFolder);

// The pictures the library refers to, as a test of cleaned local paths: album covers and box
// fronts, and the covers of playlist entries. Answers true for every path when the database
// cannot be read, so that nothing is deleted then.
std::function<bool(const QString &)> referencedPictures(Library *library, const std::atomic<bool> *closing);

class CacheKeeper : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool cacheMeasuring READ cacheMeasuring NOTIFY cacheChanged)
    Q_PROPERTY(bool cacheMoving READ cacheMoving NOTIFY cacheChanged)
    Q_PROPERTY(int cacheMoveDone READ cacheMoveDone NOTIFY cacheChanged)
    Q_PROPERTY(int cacheMoveTotal READ cacheMoveTotal NOTIFY cacheChanged)
    Q_PROPERTY(int cacheMoveEta READ cacheMoveEta NOTIFY cacheChanged)

public:
    explicit CacheKeeper(Library *library);
    ~CacheKeeper() override;

    Q_INVOKABLE void measureCache();
    Q_INVOKABLE QVariantMap cacheInfo() const;
    bool cacheMeasuring() const { return m_measuring.load(); }
    // Moving the covers folder to another place: empty text when the move started, else why not.
    // Only the cache's own pictures move; the listener's files and the folders that still hold
    // anything stay where they are.
    Q_INVOKABLE QString moveCache(const QString &target);
    Q_INVOKABLE void continueMove();
    Q_INVOKABLE QVariantList storageVolumes() const;
    bool cacheMoving() const { return m_moving.load(); }
    int cacheMoveDone() const { return m_moveDone.load(); }
    int cacheMoveTotal() const { return m_moveTotal.load(); }
    int cacheMoveEta() const { return m_moveEta.load(); }
    // The fetch that must not run while pictures move (set by main).
    void setFetchRunning(std::function<bool()> fetching) { m_fetching = std::move(fetching); }

    // Starts the sweep when the way is clear (a look settled, no music, no stop, no move).
    void maybeSweepCache();
    bool sweepRunning() const { return m_sweepRunning.load(); }
    // The keeper of the library that just settled a look or stopped playing.
    static void afterLookSettled(Library *library);
    static void listeningStopped(Library *library);

Q_SIGNALS:
    void cacheChanged();
    void sweepEnded();
    void moveEnded(int moved, bool finished);

private:
    void measureThread(const QString &folder, const QString &from);
    void sweepThread(const QList<CoverStore> &stores);
    bool sweepShouldStop() const;
    void moveThread(const QString &from, const QString &to);

    Library *m_library;
    std::atomic<bool> m_closing{false};
    std::atomic<bool> m_measuring{false};
    bool m_measureAgain = false;           // GUI thread
    std::thread m_measureThread;           // GUI thread starts and joins it
    std::atomic<qint64> m_fileCount{0};
    std::atomic<qint64> m_byteCount{0};
    std::atomic<bool> m_sweepStarted{false};
    std::atomic<bool> m_sweepRunning{false};
    std::atomic<bool> m_lookSettled{false};
    std::thread m_sweepThread;             // GUI thread starts and joins it
    std::atomic<bool> m_moving{false};
    std::atomic<int> m_moveDone{0};
    std::atomic<int> m_moveTotal{0};
    std::atomic<int> m_moveEta{-1};
    std::thread m_moveThread;              // GUI thread starts and joins it
    std::function<bool()> m_fetching;      // GUI thread
};

} // namespace velmora::art
