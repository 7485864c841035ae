/*
 * Measures the picture cache and sweeps it down to a share of its disk, on background threads that
 * post their outcome back to the keeper's own thread. A sweep groups the stores by volume, totals
 * them, works out a cap and deletes the oldest unreferenced pictures until the excess is gone. A
 * table from library to keeper lets the static hooks find their object; both lead to
 * maybeSweepCache, which lets one sweep through and another only if that one was cut short. The
 * threads use the keeper and its library directly, so the destructor joins them before it returns.
 */
#include "art/cachekeeper.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/schema/dbutil.h"
#include "library/library.h"
#include "library/listener/uiholdtimer.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStorageInfo>
#include <QtCore/QUrl>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <memory>
#include <mutex>
#include <queue>

namespace velmora::art {

namespace {

std::mutex keepersMutex;
QHash<Library *, CacheKeeper *> keepers; // guarded by keepersMutex

CacheKeeper *keeperOf(Library *library)
{
    std::lock_guard<std::mutex> lock(keepersMutex);
    return keepers.value(library);
}

// Ordered by age so that the top of a max-heap is the newest file kept, the one to give up when an
// older file turns up. The path settles ties, which makes the choice independent of the order of
// the walk.
struct Candidate
{
    QString path;
    qint64 size = 0;
    qint64 mtimeMs = 0;
    bool operator<(const Candidate &other) const // older first, then by path
    {
        return mtimeMs != other.mtimeMs ? mtimeMs < other.mtimeMs : path < other.path;
    }
};

// Negative means the amount is unknown, as with free space that could not be read.
QString megabytes(qint64 bytes)
{
    return bytes < 0 ? QStringLiteral("?") : QString::number(double(bytes) / 1e6, 'f', 1);
}

} // namespace

// Adding the divisor less one before dividing rounds up: 1,001 bytes give (1001 + 999) / 1000 = 2
// KB. The unit is chosen before rounding, so 999,999 bytes read 1000 KB and not 1 MB.
QString sizeTextUp(qint64 b)
{
    if (b <= 999)
        return QStringLiteral("%1 B").arg(b);
    if (b <= 999999)
        return QStringLiteral("%1 KB").arg((b + 999) / 1000);
    if (b <= 999999999)
        return QStringLiteral("%1 MB").arg((b + 999999) / 1000000);
    if (b <= 999999999999LL) {
        // Counts in tenths of a GB, rounded up: 1,000,000,001 bytes make 11 tenths, shown as 1.1
        // GB.
        const qint64 t = (b + 99999999) / 100000000;
        return QStringLiteral("%1.%2 GB").arg(t / 10).arg(t % 10);
    }
    const qint64 t = (b + 99999999999LL) / 100000000000LL;
    return QStringLiteral("%1.%2 TB").arg(t / 10).arg(t % 10);
}

// Plain integer division drops the remainder: 1,999 bytes give 1 KB, and 1,990,000,000 give 1 and
// 9 tenths, shown as 1.9 GB.
QString sizeTextDown(qint64 b)
{
    if (b <= 999)
        return QStringLiteral("%1 B").arg(b);
    if (b <= 999999)
        return QStringLiteral("%1 KB").arg(b / 1000);
    if (b <= 999999999)
        return QStringLiteral("%1 MB").arg(b / 1000000);
    if (b <= 999999999999LL)
        return QStringLiteral("%1.%2 GB").arg(b / 1000000000).arg((b % 1000000000) / 100000000);
    return QStringLiteral("%1.%2 TB").arg(b / 1000000000000LL).arg((b % 1000000000000LL) / 100000000000LL);
}

// Adds to the report instead of resetting it, so the stores of one volume sum up in one report. A
// partial download untouched for more than two minutes is removed and left out of the totals; a
// younger one, or one that cannot be removed, counts as cached. The caller takes false as a walk
// cut short.
bool measureStoreForSweep(const CoverStore &store, const std::function<bool()> &shouldStop, qint64 now, CacheSweepReport &report)
{
    return forEachCacheFile(store, shouldStop, [&](const QString &path, qint64 size, qint64 mtime, bool partial) {
        if (partial && now - mtime > 120000 && QFile::remove(path)) {
            ++report.partialsRemoved;
            return;
        }
        report.cachedBytes += size;
        ++report.cachedFiles;
    });
}

QList<CacheSweepReport> sweepCache(const QList<CoverStore> &stores, const std::function<bool(const QString &)> &isReferenced,
                                   const std::function<bool()> &shouldStop,
                                   const std::function<qint64(const QString &)> &freeBytesOf, qint64 nowMs)
{
    const qint64 now = nowMs < 0 ? QDateTime::currentMSecsSinceEpoch() : nowMs;
    // Stores on one volume share its free space, so they must be measured and capped together. A
    // store whose volume cannot be told forms a group under its own path.
    QList<QPair<QString, QList<CoverStore>>> volumes;
    for (const CoverStore &store : stores) {
        if (store.path.isEmpty() || !QFileInfo(store.path).isDir())
            continue;
        const QStorageInfo info(store.path);
        const QString root = info.isValid() ? info.rootPath() : store.path;
        auto it = std::find_if(volumes.begin(), volumes.end(), [&root](const auto &v) { return v.first == root; });
        if (it == volumes.end())
            volumes.append({root, {store}});
        else
            it->second.append(store);
    }

    QList<CacheSweepReport> reports;
    for (const auto &volume : volumes) {
        CacheSweepReport report;
        report.rootPath = volume.first;
        for (const CoverStore &store : volume.second) {
            // Half a total would give a wrong cap, so a cut here ends the whole sweep before
            // anything is deleted for this volume. Its report keeps capBytes at -1, and later
            // volumes get no report.
            if (!measureStoreForSweep(store, shouldStop, now, report)) {
                report.cut = true;
                reports.append(report);
                return reports;
            }
        }
        const QString first = volume.second.constFirst().path;
        if (freeBytesOf) {
            report.freeBytes = freeBytesOf(first);
        } else {
            const QStorageInfo info(first);
            report.freeBytes = info.isValid() && info.isReady() ? info.bytesAvailable() : -1;
        }
        // A fifth of the room the volume would have with the cache empty: 60 GB free and 40 GB
        // cached give a cap of 20 GB and an excess of 20 GB. Counting the cached bytes keeps the
        // cap from depending on how much was deleted before. Where the free space is unknown, a
        // fixed 2 GiB applies.
        report.capBytes = report.freeBytes < 0 ? 2147483648LL : qint64(double(report.freeBytes + report.cachedBytes) * 0.2);
        qint64 excess = report.cachedBytes - report.capBytes;
        // A pass handles at most 20,000 files, which bounds the memory used however large the
        // cache is; further passes walk the folders again for the next oldest.
        for (int pass = 0; excess > 0 && pass < 64; ++pass) {
            // A max-heap of the oldest 20,000 candidates.
            std::priority_queue<Candidate> heap;
            bool walked = true;
            for (const CoverStore &store : volume.second) {
                walked = forEachCacheFile(store, shouldStop, [&](const QString &path, qint64 size, qint64 mtime, bool partial) {
                    // Files changed within the last hour are spared, since a picture just written
                    // may not be referred to yet. isReferenced is asked last, so a test that loads
                    // its data on first use does no work until an old enough file turns up.
                    if (partial || now - mtime <= 3599999 || isReferenced(path))
                        return;
                    Candidate c{path, size, mtime};
                    if (heap.size() < 20000)
                        heap.push(c);
                    else if (c < heap.top()) {
                        // The heap is full and this file is older than the newest one in it, so
                        // they change places; at the end of the walk the oldest 20,000 remain.
                        heap.pop();
                        heap.push(c);
                    }
                });
                if (!walked)
                    break;
            }
            if (!walked) {
                report.cut = true;
                break;
            }
            if (heap.empty())
                break;
            // Must be read before the loop below empties the heap.
            const bool full = heap.size() >= 20000;
            std::vector<Candidate> ordered;
            ordered.reserve(heap.size());
            while (!heap.empty()) {
                ordered.push_back(heap.top());
                heap.pop();
            }
            // The heap hands out the newest first; deletion has to start with the oldest.
            std::reverse(ordered.begin(), ordered.end());
            const qint64 deletedBefore = report.deletedFiles;
            for (const Candidate &c : ordered) {
                if (shouldStop && shouldStop()) {
                    report.cut = true;
                    break;
                }
                // Only the very file that was listed: a picture rewritten meanwhile stays.
                const QFileInfo info(c.path);
                if (!info.exists() || info.size() != c.size || info.lastModified().toMSecsSinceEpoch() != c.mtimeMs)
                    continue;
                if (QFile::remove(c.path)) {
                    excess -= c.size;
                    ++report.deletedFiles;
                    report.deletedBytes += c.size;
                }
                if (excess <= 0)
                    break;
            }
            // Another pass helps only if the heap was full, as otherwise every candidate has been
            // tried. If nothing could be deleted, the next pass would most likely pick the same
            // files again.
            if (!full || report.deletedFiles == deletedBefore || report.cut)
                break;
        }
        reports.append(report);
        if (report.cut)
            return reports;
    }
    return reports;
}

// Chained arg calls fill the lowest markers left, so the chain has to follow the order %1 to %10.
// The word for a cut sweep appears only when the report says so.
QString sweepLogLine(const CacheSweepReport &r, qint64 elapsedMs)
{
    return QStringLiteral("[cache] %1: %2 MB σε %3 αρχεία · ταβάνι %4 MB · ελεύθερα %5 MB · σβήστηκαν %6 (%7 MB) · .part %8%9 · %10 ms")
        .arg(r.rootPath, megabytes(r.cachedBytes))
        .arg(r.cachedFiles)
        .arg(megabytes(r.capBytes), megabytes(r.freeBytes))
        .arg(r.deletedFiles)
        .arg(megabytes(r.deletedBytes))
        .arg(r.partialsRemoved)
        .arg(r.cut ? QStringLiteral(" · ΚΟΠΗΚΕ") : QString())
        .arg(elapsedMs);
}

// The returned test reads the library on its first call and keeps the result in a set that its
// copies share. Nothing guards that set, so calls must come from one thread at a time, and library
// and closing must outlive the test.
std::function<bool(const QString &)> referencedPictures(Library *library, const std::atomic<bool> *closing)
{
    struct Set
    {
        // loaded is set before the attempt, so a failed read is not repeated for each file.
        // answered says whether the set may be believed.
        bool loaded = false;
        bool answered = false;
        QSet<size_t> hashes;
    };
    auto set = std::make_shared<Set>();
    return [set, library, closing](const QString &path) {
        if (!set->loaded) {
            set->loaded = true;
            const QString name = QStringLiteral("velmora_cachesweep");
            {
                // The inner block ends db and q before removeDatabase runs; Qt requires that no
                // handle to a connection is left when it is removed.
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(libraryDbPath());
                if (openSqlite(db, 8000)) {
                    QSqlQuery q(db);
                    q.setForwardOnly(true);
                    // The second, shorter query is the fallback when the first fails, as it would
                    // on an albums table without family_cover.
                    if (q.exec(QStringLiteral("SELECT cover FROM albums WHERE cover LIKE 'file:%' OR cover LIKE 'cache:%' UNION ALL "
                                              "SELECT family_cover FROM albums WHERE family_cover LIKE 'file:%' OR family_cover LIKE 'cache:%'"))
                        || q.exec(QStringLiteral("SELECT cover FROM albums WHERE cover LIKE 'file:%' OR cover LIKE 'cache:%'"))) {
                        set->answered = true;
                        while (q.next()) {
                            if (closing && closing->load()) {
                                // A set read halfway would make pictures still in use look
                                // unreferenced, so a cut counts as no answer and keeps them.
                                set->answered = false;
                                break;
                            }
                            // Keeping hashes instead of paths saves memory. Two paths with the
                            // same hash can at worst spare a picture nobody needs, not delete one
                            // in use. Insertion and lookup must use the same seed, here 0.
                            set->hashes.insert(qHash(QDir::cleanPath(coverRefToLocalPath(q.value(0).toString())), 0));
                        }
                    }
                    q.finish();
                }
                db.close();
            }
            QSqlDatabase::removeDatabase(name);
            // Playlist entries keep the picture they were added with; it must outlive its album.
            if (set->answered && library) {
                for (const QVariant &playlist : library->playlists()) {
                    for (const QVariant &track : playlist.toMap().value(QStringLiteral("tracks")).toList()) {
                        const QString cover = track.toMap().value(QStringLiteral("cover")).toString();
                        const QString local = cover.isEmpty() ? QString() : coverRefToLocalPath(cover);
                        if (!local.isEmpty())
                            set->hashes.insert(qHash(QDir::cleanPath(local), 0));
                    }
                }
            }
        }
        if (!set->answered)
            return true;
        if (set->hashes.isEmpty())
            return false;
        return set->hashes.contains(qHash(path, 0));
    };
}

CacheKeeper::CacheKeeper(Library *library) : m_library(library)
{
    std::lock_guard<std::mutex> lock(keepersMutex);
    keepers.insert(library, this);
}

// Leaves the table first, so the static hooks no longer find this keeper, then raises m_closing,
// which the threads poll, and waits for them. Destroying a std::thread that is still joinable
// would end the program.
CacheKeeper::~CacheKeeper()
{
    {
        std::lock_guard<std::mutex> lock(keepersMutex);
        keepers.remove(m_library);
    }
    m_closing = true;
    if (m_moveThread.joinable())
        m_moveThread.join();
    if (m_measureThread.joinable())
        m_measureThread.join();
    if (m_sweepThread.joinable())
        m_sweepThread.join();
}

// The settled flag stays up for the keeper's life, so a sweep that music prevents now can still
// start from listeningStopped later.
void CacheKeeper::afterLookSettled(Library *library)
{
    if (CacheKeeper *keeper = keeperOf(library)) {
        keeper->m_lookSettled = true;
        keeper->maybeSweepCache();
    }
}

void CacheKeeper::listeningStopped(Library *library)
{
    if (CacheKeeper *keeper = keeperOf(library))
        keeper->maybeSweepCache();
}

// Runs one measurement at a time. A request during a running one is remembered in m_measureAgain
// and served when that one reports back, so the totals catch up with changes made meanwhile.
void CacheKeeper::measureCache()
{
    UiHoldTimer hold("measureCache");
    // A move that has reported its end leaves its thread joinable; by then it has no work left, so
    // the wait is short.
    if (m_moveThread.joinable() && !m_moving.load())
        m_moveThread.join();
    if (m_moving.load())
        return; // no measurement while pictures move
    bool expected = false;
    if (!m_measuring.compare_exchange_strong(expected, true)) {
        m_measureAgain = true;
        return;
    }
    // The earlier thread has posted its result already. It still must be joined, because assigning
    // to a joinable std::thread ends the program.
    if (m_measureThread.joinable())
        m_measureThread.join();
    const QString folder = coversFolder();
    const QString from = coversMovingFrom();
    m_measureThread = std::thread([this, folder, from] { measureThread(folder, from); });
}

// Counts every file, hidden ones included, below both the current folder and the one a move is
// leaving, since an unfinished move has pictures in both. An empty from means no move is pending.
void CacheKeeper::measureThread(const QString &folder, const QString &from)
{
    platform::ensureAltSignalStack();
    qint64 count = 0;
    qint64 bytes = 0;
    bool stopped = false;
    for (const QString &root : {folder, from}) {
        if (root.isEmpty() || stopped)
            continue;
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (m_library->stopRequested() || m_closing.load()) {
                stopped = true;
                break;
            }
            it.next();
            ++count;
            bytes += it.fileInfo().size();
        }
    }
    if (!stopped) {
        m_fileCount.exchange(count);
        m_byteCount.exchange(bytes);
    }
    // m_closing is raised by the destructor, which is waiting to join this thread, so there is no
    // one left to report to.
    if (m_closing.load())
        return;
    QPointer<CacheKeeper> self(this);
    // A measurement cut short stores nothing, but no longer counts as running.
    QMetaObject::invokeMethod(this, [self, stopped] {
        if (!self)
            return;
        if (!stopped)
            Q_EMIT self->cacheChanged();
        self->m_measuring = false;
        // m_measuring has to be false by now, or measureCache would just set the flag again
        // instead of starting.
        if (std::exchange(self->m_measureAgain, false))
            self->measureCache();
    }, Qt::QueuedConnection);
}

// The file figures come from the last complete measurement and are zero before the first. Sizes
// are rounded up and room is rounded down, so the two texts together never promise more space than
// there is.
QVariantMap CacheKeeper::cacheInfo() const
{
    const QString dir = coversFolder();
    // Before the covers folder exists, its parent is asked which volume it will be on.
    const QStorageInfo storage(QFileInfo(dir).exists() ? dir : QFileInfo(dir).absolutePath());
    const qint64 bytes = m_byteCount.load();
    QVariantMap info{{QStringLiteral("dir"), dir},
                     {QStringLiteral("files"), m_fileCount.load()},
                     {QStringLiteral("bytes"), bytes},
                     {QStringLiteral("size"), sizeTextUp(bytes)},
                     {QStringLiteral("movingFrom"), coversMovingFrom()},
                     {QStringLiteral("volume"), storage.displayName()}};
    const bool valid = storage.isValid();
    info.insert(QStringLiteral("free"), valid ? storage.bytesAvailable() : qint64(0));
    info.insert(QStringLiteral("freeText"), valid ? sizeTextDown(storage.bytesAvailable()) : QString());
    info.insert(QStringLiteral("totalText"), valid ? sizeTextDown(storage.bytesTotal()) : QString());
    return info;
}

// Polled during the walks and before each deletion, so music starting or a move beginning cuts a
// sweep that is under way.
bool CacheKeeper::sweepShouldStop() const
{
    return m_closing.load() || m_library->stopRequested() || m_library->isListening() || m_library->closing() || m_moving.load();
}

// Cheap to call whenever something may have cleared the way: it returns unless every condition
// holds. m_sweepStarted is what limits it to one sweep; sweepThread lowers it again after a cut.
void CacheKeeper::maybeSweepCache()
{
    if (m_sweepStarted.load() || !m_lookSettled.load() || m_moving.load() || m_library->isListening() || m_library->stopRequested()
        || m_library->closing() || m_closing.load())
        return;
    if (!coversMovingFrom().isEmpty())
        return;
    bool expected = false;
    if (!m_sweepStarted.compare_exchange_strong(expected, true))
        return;
    if (m_sweepThread.joinable())
        m_sweepThread.join();
    const QList<CoverStore> stores = pictureFolders();
    // Set before the thread exists, so that the thread's own clearing at the end cannot be
    // overwritten.
    m_sweepRunning = true;
    m_sweepThread = std::thread([this, stores] { sweepThread(stores); });
}

// The empty function and the -1 make sweepCache ask the real volume and the real clock.
void CacheKeeper::sweepThread(const QList<CoverStore> &stores)
{
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    QElapsedTimer clock;
    clock.start();
    const QList<CacheSweepReport> reports =
        sweepCache(stores, referencedPictures(m_library, &m_closing), [this] { return sweepShouldStop(); }, {}, -1);
    for (const CacheSweepReport &report : reports)
        qInfo().noquote() << sweepLogLine(report, clock.elapsed());
    const bool cut = std::any_of(reports.cbegin(), reports.cend(), [](const CacheSweepReport &r) { return r.cut; });
    const bool changed = std::any_of(reports.cbegin(), reports.cend(),
                                     [](const CacheSweepReport &r) { return r.deletedFiles > 0 || r.partialsRemoved > 0; });
    if (m_closing.load()) {
        m_sweepRunning = false;
        return;
    }
    // Lets the next settled look or end of playback try again. maybeSweepCache joins this thread
    // before it starts another, so two sweeps do not overlap.
    if (cut)
        m_sweepStarted.exchange(false);
    m_sweepRunning = false;
    QPointer<CacheKeeper> self(this);
    QMetaObject::invokeMethod(this, [self, changed] {
        if (!self)
            return;
        // Deletions make the stored totals out of date.
        if (changed)
            self->measureCache();
        Q_EMIT self->sweepEnded();
    }, Qt::QueuedConnection);
}

} // namespace velmora::art
