// Members the window calls whose real work lives elsewhere: in the art objects the program
// installs, or in parts not built yet. Without them each answers as the real one would when it
// finds nothing, so the window's state stays honest, and says so once.
#include "library.h"

#include "common/sayonce.h"
#include "library/scan/lookneighbours.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaObject>

#include <atomic>
#include <type_traits>

namespace {

using velmora::sayOnce;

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
    missing();
    if constexpr (!std::is_void_v<Result>)
        return Result{};
}

} // namespace

void Library::folderArtLater(const QString &dir)
{
    if (folderArtAsk_) {
        folderArtAsk_(dir);
        return;
    }
    sayOnce(g_folderArtSaid, "[art] stand-in: the record page's back, booklet and disc pictures are not looked for "
                             "in this build; records show their front alone");
    // Answered later, as the real search answers from its thread.
    QMetaObject::invokeMethod(this, [this, dir] { emit folderArtReady(dir, QVariantMap()); }, Qt::QueuedConnection);
}

void Library::fetchArtNow(const QString &gid, const QStringList &names, const QString &dir)
{
    if (gid.isEmpty())
        return;
    if (fetchArtNowAsk_) {
        fetchArtNowAsk_(gid, names, dir);
        return;
    }
    sayOnce(g_fetchSaid, "[art] stand-in: fetching a release's missing pictures on demand is not in this build");
}

QString Library::artistFace(const QString &name)
{
    return answerOr(faceAnswers_.face, facesMissing, name);
}

QVariantMap Library::artistFaceCredit(const QString &name)
{
    return answerOr(faceAnswers_.credit, facesMissing, name);
}

void Library::fetchFaces(const QString &folder, int limit)
{
    answerOr(faceAnswers_.fetchFaces, facesMissing, folder, limit);
}

void Library::fetchArtistFaces()
{
    answerOr(faceAnswers_.fetchArtistFaces, facesMissing);
}

void Library::dropArtistKeys()
{
    if (faceAnswers_.dropArtistKeys)
        faceAnswers_.dropArtistKeys();
}

void Library::startCoverFetch()
{
    velmora::scan::lookNeighbours().startCoverFetch(this);
}

QVariantList Library::crateFront(const QString &key)
{
    return answerOr(crateAnswers_.front, cratesMissing, key);
}

QStringList Library::artistCrate(const QString &name)
{
    return answerOr(crateAnswers_.artistCrate, cratesMissing, name);
}

QStringList Library::artistCrateFront(const QString &name)
{
    return answerOr(crateAnswers_.artistCrateFront, cratesMissing, name);
}

