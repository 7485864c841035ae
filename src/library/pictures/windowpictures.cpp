/*
 * Passes the window's picture requests on to installed function objects and gives an empty result
 * where none is installed. answerOr holds that choice for faces and crates, while folder art and
 * on-demand fetching make it themselves. coverOnWall is separate from the installed answers: it
 * compares sleeve hashes kept in a process-wide store, whose mutex guards both the finished hashes
 * and the set of URLs still waiting. A question about an unmeasured sleeve queues a job, and a
 * later call finds its result.
 */
#include "windowpictures.h"

#include "common/crashrecord.h"
#include "common/sayonce.h"
#include "library/library.h"
#include "library/commit/tracklistsig.h"

#include <QtCore/QMetaObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QThreadPool>
#include <QtCore/QtAlgorithms>

#include <atomic>
#include <type_traits>

namespace {

using velmora::sayOnce;

// One flag for each kind of missing answer, so a line about faces does not silence the one about
// crates. They are process-wide, so a second WindowPictures does not repeat the lines.
std::atomic<bool> g_folderArtSaid{false};
std::atomic<bool> g_fetchSaid{false};
std::atomic<bool> g_facesSaid{false};
std::atomic<bool> g_cratesSaid{false};

void facesMissing()
{
    sayOnce(g_facesSaid, "[art] stand-in: no artist photographs in this library; the wall shows monograms");
}

void cratesMissing()
{
    sayOnce(g_cratesSaid, "[art] stand-in: no crate fronts in this library; crates and compilation artists show no "
                          "sleeves");
}

// The installed answer, or, with none installed, the stand-in's line and an empty answer.
template<typename Answer, typename... Args>
auto answerOr(const Answer &answer, void (*missing)(), const Args &...args) -> decltype(answer(args...))
{
    using Result = decltype(answer(args...));
    if (answer)
        return answer(args...);
    // For a void answer such as fetchFaces the return below is compiled out; for artistFace it
    // gives an empty QString.
    missing();
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

// Sleeves are compared by 64-bit difference hashes, made one at a time on the likeness store's
// low-priority thread and kept for the run.
std::atomic<velmora::WindowPictures::SleeveHasher> sleeveHasher{nullptr};

// Trimming to half leaves room for thousands of new hashes before the next trim, instead of
// erasing at each insert.
constexpr int kMostHashes = 20000;
constexpr int kHashesAfterTrim = 10000;
constexpr int kAlikeBits = 6;

} // namespace

namespace velmora {

WindowPictures::WindowPictures(Library &library)
    : m_library(library)
{
}

void WindowPictures::setSleeveHasher(SleeveHasher hasher)
{
    sleeveHasher = hasher;
}

void WindowPictures::folderArtLater(const QString &dir)
{
    if (m_folderArtAsk) {
        m_folderArtAsk(dir);
        return;
    }
    // The library is the context object of the queued call below, so the signal is emitted in the
    // library's thread, and not at all if the library is destroyed first.
    sayOnce(g_folderArtSaid, "[art] stand-in: the record page's back, booklet and disc pictures are not looked for "
                             "in this build; records show their front alone");
    // Answered later, as the real search answers from its thread.
    QMetaObject::invokeMethod(&m_library, [library = &m_library, dir] { emit library->folderArtReady(dir, QVariantMap()); },
                              Qt::QueuedConnection);
}

void WindowPictures::fetchArtNow(const QString &gid, const QStringList &names, const QString &dir)
{
    // Without a gid neither the installed fetch nor the log line is reached.
    if (gid.isEmpty())
        return;
    if (m_fetchArtNowAsk) {
        m_fetchArtNowAsk(gid, names, dir);
        return;
    }
    sayOnce(g_fetchSaid, "[art] stand-in: fetching a release's missing pictures on demand is not in this build");
}

QString WindowPictures::artistFace(const QString &name)
{
    return answerOr(m_faceAnswers.face, facesMissing, name);
}

QVariantMap WindowPictures::artistFaceCredit(const QString &name)
{
    return answerOr(m_faceAnswers.credit, facesMissing, name);
}

void WindowPictures::fetchFaces(const QString &folder, int limit)
{
    answerOr(m_faceAnswers.fetchFaces, facesMissing, folder, limit);
}

void WindowPictures::fetchArtistFaces()
{
    answerOr(m_faceAnswers.fetchArtistFaces, facesMissing);
}

void WindowPictures::dropArtistKeys()
{
    if (m_faceAnswers.dropArtistKeys)
        m_faceAnswers.dropArtistKeys();
}

QVariantList WindowPictures::crateFront(const QString &key)
{
    return answerOr(m_crateAnswers.front, cratesMissing, key);
}

QStringList WindowPictures::artistCrate(const QString &name)
{
    return answerOr(m_crateAnswers.artistCrate, cratesMissing, name);
}

QStringList WindowPictures::artistCrateFront(const QString &name)
{
    return answerOr(m_crateAnswers.artistCrateFront, cratesMissing, name);
}

int WindowPictures::coverOnWall(const QString &url, const QStringList &shown)
{
    if (url.isEmpty())
        return 0;
    if (shown.contains(url))
        return 1;
    CoverOnWallState &store = coverOnWallPool();
    QMutexLocker lock(&store.mutex);
    const auto known = store.measured.constFind(url);
    if (known != store.measured.cend()) {
        const qint64 h = *known;
        if (h == -1)
            return 0;
        // Shown sleeves with no hash yet, or with no picture, are passed over and not queued here,
        // so 0 means unlike those measured so far.
        for (const QString &s : shown) {
            const auto other = store.measured.constFind(s);
            if (other == store.measured.cend() || *other == -1)
                continue;
            // The XOR leaves a bit set wherever the hashes differ: 1011 and 1000 differ in two
            // bits and count as alike, while seven differing bits would not.
            if (qPopulationCount(quint64(h ^ *other)) <= kAlikeBits)
                return 1;
        }
        return 0;
    }
    if (store.waiting.contains(url))
        return 2;
    // Marked under the lock before the job starts, so repeated questions do not queue the same URL
    // twice.
    store.waiting.insert(url);
    store.pool->start([url, &store] {
        velmora::platform::ensureAltSignalStack();
        // The picture is hashed before the lock is taken, so callers are not held up. With no
        // hasher set, -1 is stored and later answers are 0 even once one is set, so set it before
        // the first question.
        const SleeveHasher hasher = sleeveHasher.load();
        const qint64 h = hasher ? hasher(url) : -1;
        QMutexLocker done(&store.mutex);
        // Entries go in the container's own order, not by age; an erased sleeve is measured again
        // when next asked about.
        if (store.measured.size() > kMostHashes) {
            for (auto it = store.measured.begin(); it != store.measured.end() && store.measured.size() > kHashesAfterTrim;)
                it = store.measured.erase(it);
        }
        // Both changes happen under one lock; otherwise a caller could find the URL neither
        // measured nor waiting and queue it again.
        store.measured.insert(url, h);
        store.waiting.remove(url);
    });
    return 2;
}

} // namespace velmora
