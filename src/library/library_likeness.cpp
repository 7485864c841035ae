// The first-run mosaic: whether a sleeve is like one the mosaic shows already (the sixteen equal
// folder pictures of a box set should not stand side by side). Pictures are compared by 64-bit
// difference hashes, made one at a time on the likeness store's low-priority thread and kept for
// the run.
#include "library.h"

#include "library/commit/tracklistsig.h"

#include <QtCore/QDateTime>
#include <QtCore/QMutexLocker>
#include <QtCore/QtAlgorithms>
#include <QtCore/QThreadPool>

#include <atomic>

namespace {

std::atomic<Library::SleeveHasher> sleeveHasher{nullptr};

constexpr int kMostHashes = 20000;
constexpr int kHashesAfterTrim = 10000;
constexpr int kAlikeBits = 6;

} // namespace

void Library::setSleeveHasher(SleeveHasher hasher)
{
    sleeveHasher = hasher;
}

int Library::coverOnWall(const QString &url, const QStringList &shown)
{
    if (url.isEmpty())
        return 0;
    if (shown.contains(url))
        return 1;
    velmora::CoverOnWallState &store = velmora::coverOnWallPool();
    QMutexLocker lock(&store.mutex);
    const auto known = store.measured.constFind(url);
    if (known != store.measured.cend()) {
        const qint64 h = *known;
        if (h == -1)
            return 0;
        for (const QString &s : shown) {
            const auto other = store.measured.constFind(s);
            if (other == store.measured.cend() || *other == -1)
                continue;
            if (qPopulationCount(quint64(h ^ *other)) <= kAlikeBits)
                return 1;
        }
        return 0;
    }
    if (store.waiting.contains(url))
        return 2;
    store.waiting.insert(url);
    store.pool->start([url, &store] {
        const SleeveHasher hasher = sleeveHasher.load();
        const qint64 h = hasher ? hasher(url) : -1;
        QMutexLocker done(&store.mutex);
        if (store.measured.size() > kMostHashes) {
            for (auto it = store.measured.begin(); it != store.measured.end() && store.measured.size() > kHashesAfterTrim;)
                it = store.measured.erase(it);
        }
        store.measured.insert(url, h);
        store.waiting.remove(url);
    });
    return 2;
}
