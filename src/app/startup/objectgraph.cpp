#include "objectgraph.h"

#include "app/startup/commandline.h"
#include "app/startup/mediastart.h"
#include "app/startup/reachstart.h"
#include "audio/audioengine.h"
#include "audio/compare/preparation.h"
#include "common/buildswitches.h"
#include "common/loc.h"
#include "library/families/comparepreparation.h"
#include "library/library.h"
#include "library/marks/notallhere.h"
#include "library/pictures/windowpictures.h"
#include "library/places/musicfolders.h"
#include "radio/profilecache.h"

#include <QtCore/QDebug>
#include <QtQml/QQmlContext>

namespace velmora {

ObjectGraph::ObjectGraph(Library &library_, AudioEngine &engine_, const QStringList &line)
    : library(library_)
    , engine(engine_)
    , appService(hasSwitch(line, QStringLiteral("--hidden")))
    // The folder list is copied under the library's folder-list lock, never with the disk.
    , drives([lib = &library_] { return lib->folders(); })
    , sleeves(&library_)
    , pictureCache(&library_)
    , coverRepair(&library_, &sleeves)
    , artNow(&library_)
    , crates(&library_)
    , faces(&library_)
    , folderArt(&library_)
    , remote(&library_, &engine_)
    , remoteServing(remote)
    , servingShares(shares)
    , compare(engine_)
    , spectrum(&engine_.analysisTap())
    , queue(&engine_, &library_)
{
    // Before any of the remote's workers answers a question.
    installShareStore();
    connectPictureSide(library_, crates, faces);
    connectCompareSide(library_, compare);
    // The record page asks the library for a record's other pictures; the art objects answer.
    library_.pictures().setFolderArtLater([this](const QString &dir) { folderArt.folderArtLater(dir); });
    // A comparison's versions are measured and lined up by the audio side.
    library_.comparePreparation().setComparePreparer(&cmp::prepare);
    QObject::connect(&folderArt, &art::FolderArt::folderArtReady, &library_, &Library::folderArtReady);
    library_.pictures().setFetchArtNow([this](const QString &gid, const QStringList &names, const QString &dir) {
        artNow.fetchArtNow(gid, names, dir);
    });
    QObject::connect(&artNow, &art::ArtNow::oneArtArrived, &library_, &Library::oneArtArrived);
    pictureCache.setFetchRunning([this] { return sleeves.coversFetching(); });
    queue.setKeyOf([](const QString &path) { return loc::key(path); });
    queue.setStation(&station);
    // The guests' shared library profile goes when the library changes; running stations keep theirs.
    QObject::connect(&library, &Library::scanSettled, &station, [](bool saved, bool) {
        if (saved)
            radio::dropProfile();
    });
    QObject::connect(&library, &Library::shelvesChanged, &station, [] { radio::dropProfile(); });
    queue.setRemote(&remote);
    remote.setCompareSession(&compare);
    remote.setDesktopSpectrum(&spectrum);
    wireMediaServer(remote, library_);
    wireOutsideReach(remote);
    wireShareManager(shares, remote, library_, sharingEnabled);
    queue.readRadioSwitches();
    appService.restartArguments = line.mid(1);
    QObject::connect(&appService, &AppService::quitting, &library, &Library::stopForNow);
    QObject::connect(&drives, &DriveWatch::drivesChanged, &library,
                     [lib = &library] { lib->musicFolders().refreshDrives(); });
    QObject::connect(&drives, &DriveWatch::folderBack, &library, [lib = &library] { onFolderBack(*lib); });
    // The engine emits these on its own thread; the library writes on the GUI thread.
    QObject::connect(&engine, &AudioEngine::fileBlamed, &library,
                     [lib = &library](const QString &path, const QString &why) {
                         lib->marks().onFileBlamed(path, why);
                     }, Qt::QueuedConnection);
    QObject::connect(&engine, &AudioEngine::filePlayedOut, &library,
                     [lib = &library](const QString &path, double played, double length) {
                         lib->marks().onFilePlayedOut(path, played, length);
                     }, Qt::QueuedConnection);
}

RemoteServing::RemoteServing(RemoteServer &remote) : m_remote(remote)
{
    QObject::connect(&remote, &RemoteServer::enabledChanged, this, &ServingRemote::enabledChanged);
    QObject::connect(&remote, &RemoteServer::pairedChanged, this, &ServingRemote::pairedChanged);
}

ObjectGraph::~ObjectGraph()
{
    // The library may outlive the graph: its calls must not reach objects that are gone.
    library.pictures().setFolderArtLater({});
    library.pictures().setFetchArtNow({});
    library.comparePreparation().setComparePreparer({});
    disconnectPictureSide(library);
}

void ObjectGraph::publish(QQmlContext &context)
{
    context.setContextProperty(QStringLiteral("library"), &library);
    context.setContextProperty(QStringLiteral("drives"), &drives);
    context.setContextProperty(QStringLiteral("engine"), &engine);
    context.setContextProperty(QStringLiteral("appService"), &appService);
    context.setContextProperty(QStringLiteral("sleeves"), &sleeves);
    context.setContextProperty(QStringLiteral("pictureCache"), &pictureCache);
    context.setContextProperty(QStringLiteral("coverRepair"), &coverRepair);
    context.setContextProperty(QStringLiteral("artNow"), &artNow);
    context.setContextProperty(QStringLiteral("crates"), &crates);
    context.setContextProperty(QStringLiteral("faces"), &faces);
    context.setContextProperty(QStringLiteral("station"), &station);
    context.setContextProperty(QStringLiteral("remote"), &remote);
    context.setContextProperty(QStringLiteral("compare"), &compare);
    context.setContextProperty(QStringLiteral("spectrum"), &spectrum);
    context.setContextProperty(QStringLiteral("queue"), &queue);
    context.setContextProperty(QStringLiteral("coverPalette"), &coverPalette);
    context.setContextProperty(QStringLiteral("folderArt"), &folderArt);
    context.setContextProperty(QStringLiteral("shares"), &shares);
}

void connectPictureSide(Library &library, art::Crates &crates, art::Faces &faces)
{
    WindowPictures::FaceAnswers faceAnswers;
    faceAnswers.face = [&faces](const QString &name) { return faces.artistFace(name); };
    faceAnswers.credit = [&faces](const QString &name) { return faces.artistFaceCredit(name); };
    faceAnswers.fetchFaces = [&faces](const QString &folder, int limit) { faces.fetchFaces(folder, limit); };
    faceAnswers.fetchArtistFaces = [&faces] { faces.fetchArtistFaces(); };
    faceAnswers.dropArtistKeys = [&faces] { faces.dropArtistKeys(); };
    library.pictures().setFaceAnswers(std::move(faceAnswers));
    WindowPictures::CrateAnswers crateAnswers;
    crateAnswers.front = [&crates](const QString &key) { return crates.crateFront(key); };
    crateAnswers.artistCrate = [&crates](const QString &name) { return crates.artistCrate(name); };
    crateAnswers.artistCrateFront = [&crates](const QString &name) { return crates.artistCrateFront(name); };
    crateAnswers.tick = [&crates] { return crates.cratesTick(); };
    library.pictures().setCrateAnswers(std::move(crateAnswers));
    // A compilation artist's crate tells the artist tiles as a batch of photographs does.
    QObject::connect(&crates, &art::Crates::facesReady, &faces, &art::Faces::facesReady);
    QObject::connect(&faces, &art::Faces::facesReady, &library, &Library::facesReady);
    QObject::connect(&crates, &art::Crates::cratesChanged, &library, &Library::cratesChanged);
}

void disconnectPictureSide(Library &library)
{
    library.pictures().setFaceAnswers({});
    library.pictures().setCrateAnswers({});
}

void connectCompareSide(Library &library, CompareSession &compare)
{
    CompareSession::Preparation preparation;
    preparation.later = [&library](const QVariantList &requests, const QString &pageDir, int track, qint64 atMs,
                                   const QVariantList &rates) {
        library.compareLater(requests, pageDir, track, atMs, rates);
    };
    preparation.cancel = [&library] { library.compareCancel(); };
    compare.setPreparation(std::move(preparation));
    QObject::connect(&library, &Library::compareProgress, &compare, &CompareSession::preparationProgress);
    QObject::connect(&library, &Library::compareReady, &compare, &CompareSession::preparationReady);
}

void onFolderBack(Library &library)
{
    qInfo().noquote() << QStringLiteral("[scan] a music folder came back — looking again");
    library.incrementalScan();
}

} // namespace velmora
