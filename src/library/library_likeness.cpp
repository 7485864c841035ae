// The first-run mosaic: the counters and sleeves of the albums a look assembles, and whether a
// sleeve is like one the mosaic shows already (the sixteen equal folder pictures of a box set
// should not stand side by side). Pictures are compared by 64-bit difference hashes, made one at
// a time on the likeness store's low-priority thread and kept for the run.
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

void Library::coverFoundDuringScan(const QString &cover, const QString &artist, const QString &title, int files,
                                   const QString &base, const QString &accent)
{
    // A look sets the counters back to 0 as it starts; its first album starts the artists anew.
    const bool firstOfLook = m_foundAlbums.fetch_add(1) == 0;
    if (files > 0)
        m_foundFiles.fetch_add(files);
    if (firstOfLook || !artist.isEmpty() || !cover.isEmpty()) {
        std::lock_guard<std::mutex> lock(m_foundMutex);
        if (firstOfLook)
            m_foundArtistSet.clear();
        if (!artist.isEmpty() && !m_foundArtistSet.contains(artist)) {
            m_foundArtistSet.insert(artist);
            m_foundArtists = int(m_foundArtistSet.size());
        }
        if (!cover.isEmpty()) {
            m_foundCovers.append(cover);
            if (m_foundCovers.size() > 400)
                m_foundCovers.removeFirst();
        }
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_foundAlbums.load() > 200 && now - m_lastFoundMs.load() <= 39)
        return;
    m_lastFoundMs = now;
    Q_EMIT foundChanged();
    Q_EMIT found(cover, artist, title, base, accent);
}
