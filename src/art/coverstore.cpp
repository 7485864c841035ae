/*
 * Names the picture cache's folders and files, recognises the cache's own files, and decides
 * whether there is room for another picture. The room check looks at a short-lived memo of free
 * space per folder and measures the volume when the entry is old. If free space is unknown, it
 * falls back on the cache's total size, which a task on the global pool adds up by walking the
 * folders. The memo and the folder source have a mutex each; the other shared values are atomics.
 */
#include "art/coverstore.h"

#include "common/crashrecord.h"
#include "common/settings.h"
#include "library/schema/dbutil.h"
#include "common/loc.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QStorageInfo>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>

#include <atomic>
#include <mutex>

namespace velmora {

QString thumbsFolder()
{
    return QFileInfo(libraryDbPath()).absolutePath() + QStringLiteral("/thumbs");
}

// The closing slash keeps a prefix test from matching a sibling folder whose name merely begins
// the same way.
QString coversFolderUrl()
{
    return QUrl::fromLocalFile(coversFolder()).toString() + QLatin1Char('/');
}

// The new place wins when the file is there. During a move the old place is returned without a
// look at the disk, so the caller may still get a path that does not exist. The bucket is the two
// characters after the three-character prefix: mb-1A2b... lies in 1a.
QString existingCoverPath(const QString &name, const QString &suffix)
{
    const QString path = coverFilePath(name, suffix);
    if (QFileInfo::exists(path))
        return path;
    const QString old = coversMovingFrom();
    if (old.isEmpty())
        return path;
    return old + QLatin1Char('/') + name.mid(3, 2).toLower() + QLatin1Char('/') + name + suffix;
}

bool isCacheCoverRef(const QString &ref)
{
    if (ref.startsWith(QLatin1String("cache:")))
        return true;
    if (!ref.startsWith(QLatin1String("file:")))
        return false;
    return toCoverRef(ref).startsWith(QLatin1String("cache:"));
}

QList<CoverStore> pictureFolders()
{
    return {{coversFolder(), 0}, {facesFolder(), 1}, {thumbsFolder(), 2}};
}

bool isCacheFileName(int kind, const QString &fileName, bool *isPartial)
{
    // The index is the kind: 0 for files directly in the covers folder, 3 for its buckets. Capture
    // 1 of each pattern is the .part ending, so a name that ends in .jpg.part-3f matches and
    // counts as partial.
    static const QRegularExpression patterns[4] = {
        QRegularExpression(QStringLiteral("^cassette-[0-9a-f]{16}-v[0-9]+\\.png(\\.part(?:-[0-9a-f]+)?)?$")),
        QRegularExpression(QStringLiteral("^f-[0-9a-f]{40}\\.[a-z0-9]{1,5}(\\.part(?:-[0-9a-f]+)?)?$")),
        QRegularExpression(QStringLiteral("^[0-9a-f]{40}\\.(?:jpg|png)(\\.part(?:-[0-9a-f]+)?)?$")),
        QRegularExpression(QStringLiteral("^(?:mb-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}|em-[0-9a-f]{40})"
                                          "(?:-(?:back|disc|p[0-9]{2,3}))?\\.[a-z0-9]{2,5}(\\.part(?:-[0-9a-f]+)?)?$")),
    };
    const int index = kind >= 0 && kind <= 3 ? kind : 2;
    const QRegularExpressionMatch m = patterns[index].match(fileName);
    if (!m.hasMatch())
        return false;
    if (isPartial)
        *isPartial = !m.captured(1).isEmpty();
    return true;
}

// ---- room check ----

namespace {

struct FreeSpaceEntry
{
    qint64 measuredAtMs = 0;
    qint64 freeBytes = -1;
};

std::mutex memoMutex;
QHash<QString, FreeSpaceEntry> memo; // guarded by memoMutex

std::atomic<qint64> cacheBytes{-1};
std::atomic<bool> measuring{false};
// Half of the minimum makes the first request pass the spacing test, while now minus this value
// still fits in 64 bits.
std::atomic<qint64> lastStartMs{std::numeric_limits<qint64>::min() / 2};

std::mutex sourceMutex;
std::function<QList<CoverStore>()> foldersSource; // guarded by sourceMutex

std::atomic<FreeSpaceProbe> freeSpaceProbe{nullptr};
std::atomic<RoomClock> roomClock{nullptr};

qint64 nowMs()
{
    const RoomClock clock = roomClock.load();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

// Climbs to the nearest folder that exists, because a cache folder may not have been created yet:
// for /data/covers/ab with only /data present, /data is measured. The climb stops at the root,
// which is its own parent. The result is -1 when the volume cannot be read.
qint64 measureFreeSpace(const QString &folder)
{
    QString p = folder;
    while (!p.isEmpty() && !QFileInfo(p).isDir()) {
        const QString parent = QFileInfo(p).absolutePath();
        if (parent == p)
            break;
        p = parent;
    }
    if (folder.isEmpty() || p.isEmpty())
        p = QDir::homePath();
    if (const FreeSpaceProbe probe = freeSpaceProbe.load())
        return probe(p);
    const QStorageInfo info(p);
    return info.isValid() && info.isReady() ? info.bytesAvailable() : -1;
}

void measureCacheFiles(const std::function<QList<CoverStore>()> &source)
{
    velmora::platform::ensureAltSignalStack();
    qint64 total = 0;
    for (const CoverStore &store : source()) {
        if (store.path.isEmpty() || !QFileInfo(store.path).isDir())
            continue;
        forEachCacheFile(store, {}, [&total](const QString &, qint64 size, qint64, bool) { total += size; });
    }
    // The total is stored before the flag is cleared, so whoever sees the measuring ended also
    // sees its result.
    cacheBytes.exchange(total);
    measuring.exchange(false);
}

} // namespace

bool hasRoomFor(qint64 freeBytes, qint64 bytes)
{
    if (freeBytes >= 0)
        return freeBytes >= 524288000;
    // The limit is 2 GiB less one byte, inclusive. A total of -1, not yet measured, passes too, so
    // writers are not held up while both figures are unknown.
    return bytes <= 2147483647LL;
}

void setFreeSpaceProbe(FreeSpaceProbe probe)
{
    freeSpaceProbe = probe;
}

void setRoomClock(RoomClock clock)
{
    roomClock = clock;
}

void forgetFreeSpaceMemo()
{
    std::lock_guard<std::mutex> lock(memoMutex);
    memo.clear();
}

qint64 measuredCacheBytes()
{
    return cacheBytes.load();
}

void setMeasuredCacheBytes(qint64 bytes)
{
    cacheBytes = bytes;
}

bool cacheMeasuring()
{
    return measuring.load();
}

void setPictureFoldersSource(std::function<QList<CoverStore>()> source)
{
    std::lock_guard<std::mutex> lock(sourceMutex);
    foldersSource = std::move(source);
}

void requestCacheMeasure(qint64 now)
{
    // A start at 0 ms blocks requests up to 9999 ms; the one at 10000 ms goes through.
    if (now - lastStartMs.load() <= 9999)
        return;
    bool expected = false;
    // Of several threads that get this far, one turns the flag from false to true and the others
    // leave.
    if (!measuring.compare_exchange_strong(expected, true))
        return;
    lastStartMs = now;
    std::function<QList<CoverStore>()> source;
    {
        // The task works on its own copy, so the source can be replaced while a measurement runs.
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = foldersSource;
    }
    if (!source) {
        measuring = false;
        return;
    }
    QThreadPool::globalInstance()->start([source] { measureCacheFiles(source); });
}

bool coverCacheHasRoom(const QString &folder)
{
    const qint64 now = nowMs();
    {
        std::lock_guard<std::mutex> lock(memoMutex);
        const auto it = memo.constFind(folder);
        if (it != memo.cend() && now - it->measuredAtMs <= 9999) {
            // An unknown result depends on the cache total, so that total is kept fresh even when
            // the memo answers.
            if (it->freeBytes < 0)
                requestCacheMeasure(now);
            return hasRoomFor(it->freeBytes, cacheBytes.load());
        }
        if (memo.size() > 256)
            memo.clear();
    }
    // Measured without the lock, since a slow volume would hold up the other writers. Two threads
    // may measure the same folder; the later insert stays.
    const qint64 freeBytes = measureFreeSpace(folder);
    {
        std::lock_guard<std::mutex> lock(memoMutex);
        memo.insert(folder, {now, freeBytes});
    }
    if (freeBytes < 0)
        requestCacheMeasure(now);
    return hasRoomFor(freeBytes, cacheBytes.load());
}

bool forEachCacheFile(const CoverStore &store, const std::function<bool()> &shouldStop,
                      const std::function<void(const QString &, qint64, qint64, bool)> &visit)
{
    static const QRegularExpression bucket(QStringLiteral("^[0-9a-f]{2}$"));
    QStringList folders{store.path};
    if (store.kind == 0) {
        const QStringList subs = QDir(store.path).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Unsorted);
        for (const QString &name : subs) {
            if (bucket.match(name).hasMatch())
                folders << store.path + QLatin1Char('/') + name;
        }
    }
    int counter = 0;
    for (const QString &folder : folders) {
        if (shouldStop && shouldStop())
            return false;
        // Files directly in a covers folder keep kind 0; those in a two-digit hex bucket are
        // judged by the patterns of kind 3.
        const int kind = folder == store.path ? store.kind : 3;
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            ++counter;
            // counter runs on across the folders, so shouldStop is asked at each new folder and at
            // each 256th file.
            if (counter % 256 == 0 && shouldStop && shouldStop())
                return false;
            bool partial = false;
            if (isCacheFileName(kind, entry.fileName(), &partial))
                visit(QDir::cleanPath(entry.absoluteFilePath()), entry.size(),
                      entry.lastModified().toMSecsSinceEpoch(), partial);
        }
    }
    return true;
}

} // namespace velmora
