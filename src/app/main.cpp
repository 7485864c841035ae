// The program's entry: prepares the process, answers the one-shot modes, takes the single-instance
// lock, builds the long-lived objects and the window, runs the event loop and tears everything down
// in a fixed order. Every long-lived object is a local of main without a QObject parent, so it is
// destroyed after the loop in exactly the reverse order of construction.

#include "common/crashrecord.h"
#include "common/ffmpeglog.h"
#include "common/pathsforqml.h"
#include "common/platform.h"
#include "common/runlog.h"
#include "common/settings.h"
#include "app/startup/albumdbstart.h"
#include "desktop/appservice.h"
#include "app/startup/commandline.h"
#include "app/startup/localhands.h"
#include "app/startup/objectgraph.h"
#include "app/startup/oneshot.h"
#include "desktop/problemreport.h"
#include "app/startup/quitsignal.h"
#include "app/startup/scannerseams.h"
#include "app/startup/selftest.h"
#include "app/startup/singleinstance.h"
#include "app/startup/spacepauses.h"
#include "app/startup/startoptions.h"
#include "app/startup/startup.h"
#include "app/startup/remotestart.h"
#include "app/startup/uiwatchdog.h"
#include "app/startup/windowhandoffs.h"
#include "art/artprovider.h"
#include "art/coverstore.h"
#include "art/thumbprovider.h"
#include "audio/audioengine.h"
#include "desktop/folderportal.h"
#include "desktop/setupwatch.h"
#include "librarian/librarian.h"
#include "library/details/defaultversion.h"
#include "library/library.h"
#include "common/loc.h"
#include "library/scan/lookreaders.h"
#include "models/modeltypes.h"
#include "records/currentdatabase.h"
#include "records/mbdownload.h"
#include "records/recordsfolder.h"
#include "records/recordsfiles.h"
#include "records/recordstidy.h"
#include "remote/pairingcodeimage.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImageReader>
#include <QtNetwork/QLocalServer>
#include <QtQml/QQmlApplicationEngine>
#include <QtQml/QQmlContext>
#include <QtQuick/QQuickWindow>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

using namespace velmora;

namespace {

int runProgram(int argc, char **argv)
{
    prepareProcess();
    installLogHandler();
    setEnvironmentDefaults();
    // Before anything (Qt's accessibility bridge first) asks for the session bus.
    platform::refuseBusAutolaunch();
    installFfmpegLogRouting();

    // The version report, the list of switches and a removal without its result window need no
    // window: without this a machine with no display would abort in the platform plugin.
    if (needsNoWindow(argc, argv) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    QGuiApplication app(argc, argv);
    installQuitPipe(app);
    QImageReader::setAllocationLimit(256);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    QCoreApplication::setApplicationVersion(versionText());
    QGuiApplication::setDesktopFileName(QStringLiteral("velmora"));
    prepareSettingsFolder();

    // The only reading of the arguments; every switch test below reads this list.
    const QStringList line = plainSwitches(QCoreApplication::arguments());

    // Before the removal: asking what a switch does never removes anything.
    if (hasSwitch(line, QStringLiteral("--help")) || hasSwitch(line, QStringLiteral("-h")))
        return oneshot::runHelp();
    if (hasSwitch(line, QStringLiteral("--remove-data")))
        return oneshot::runRemoveData(line);
    if (hasSwitch(line, QStringLiteral("--version")) || hasSwitch(line, QStringLiteral("-v")))
        return oneshot::runVersion();

    // A self-test mode this build does not carry would otherwise open the window as if asked
    // for nothing.
    if (const QString mode = selftest::missingMode(line); !mode.isEmpty()) {
        std::fprintf(stderr, "%s: this self-test mode is not in this build.\n", qPrintable(mode));
        std::fflush(stderr);
        return selftest::cannotRun;
    }

    const QString lockPath = settingsDir() + QStringLiteral("/.lock");
    QDir().mkpath(QFileInfo(lockPath).absolutePath());
    const int lockState = platform::takeLibraryLock(lockPath);
    if (lockState == 1) {
        std::fputs("Velmora is already open on this library.\n"
                   "Two at once cannot share it: each undoes the other's work without saying so.\n"
                   "Use the window that is already there, or close it first.\n",
                   stderr);
        std::fflush(stderr);
        qWarning().noquote()
            << QStringLiteral("[lock] another Velmora holds %1 — refusing to start a second on the same library")
                   .arg(lockPath);
        if (!isOffscreen())
            sendToRunningInstance("raise");
        return 0;
    }
    if (lockState == 2) {
        qWarning().noquote() << QStringLiteral("[lock] cannot open %1 — starting without the single-instance lock")
                                    .arg(lockPath);
    }
    // Only the copy of the program that holds the library keeps the crash record.
    if (lockState == 0) {
        installCrashRecorder(settingsDir() + QStringLiteral("/logs"), startBanner().toUtf8());
        tidySettingsLeftovers();
    }

    const EarlyStartOptions early = readEarlyStartOptions(line);

    // Album database: the records folder is put in order once, before anything asks for it, and
    // only by the copy of the program that holds the library.
    mb::setDataDir(dataFolder());
    if (lockState == 0) {
        const mb::TidyReport tidy = mb::tidyRecordsFolder(5000, mb::targetDatabaseName());
        for (const QString &line : tidy.lines)
            qInfo().noquote() << QStringLiteral("[records] ") + line;
        qInfo().noquote() << QStringLiteral("[records] current: %1")
                                 .arg(tidy.currentPath.isEmpty() ? QStringLiteral("none") : tidy.currentPath);
    } else
        qInfo().noquote() << QStringLiteral("[records] current (no adoption or cleaning without the library lock): %1")
                                 .arg(mb::currentDatabasePath());

    // Before the library is opened: a launch that finds this library's program running leaves
    // without opening, let alone upgrading, the library file.
    QLocalServer localServer;
    if (startLocalServer(localServer) == LocalServerStart::AnotherRunning)
        return 0;

    installScannerSeams();
    // Every library made from here on has its librarian.
    Librarian::install();
    // The room check totals these folders when a volume will not tell its free space.
    setPictureFoldersSource(&pictureFolders);
    // Its constructor opens library.db on the connection "velmora".
    Library library;

    int status = 0;
    if (selftest::runGroup(selftest::firstGroup(), line, &library, nullptr, &status))
        return status;

    AudioEngine engine;

    if (selftest::runGroup(selftest::secondGroup(), line, &library, &engine, &status))
        return status;

    setupUiWatchdog(app);
    scheduleStartupTiming(app);

    if (selftest::runGroup(selftest::thirdGroup(), line, &library, &engine, &status))
        return status;

    // Left out, but not without a word: a mistyped switch must not pass for one that did nothing.
    for (const QString &unknown : unknownStartOptions(QCoreApplication::arguments()))
        std::fprintf(stderr, "velmora: %s is not a start option of this build, so it was left out (velmora --help "
                             "lists them).\n",
                     qPrintable(unknown));

    // Only a window shows it: decoding its eight sizes is no part of a mode without one.
    QGuiApplication::setWindowIcon(windowIcon());

    // QML types of module "Velmora" 1.0, in this order: FolderPortal, then the list models.
    registerVelmoraTypes();
    registerModelTypes();

    // The cover palette, the application service, the drive watch and their connections to the
    // library and the engine.
    ObjectGraph graph(library, engine, line);
    graph.appService.attach(&graph.remoteServing, &graph.servingShares);
    applyRemoteSwitches(graph.remote, line);
    applyLendSwitches(graph.shares, graph.remote, line);

    // The album database's one download object; made before the QML engine, so it outlives the
    // bindings that read it.
    MbDownload mbdl;
    main::wireFirstRunAwake(graph.appService, library, mbdl);

    QQmlApplicationEngine qml;
    removeUrlInterceptors(qml);
    // Image providers "pairing"; "art" (release fronts and backs from the archive); "thumb" with
    // thumbnails beside library.db in "/thumbs".
    qml.addImageProvider(QStringLiteral("pairing"), new PairingCodeImage);
    qml.addImageProvider(QStringLiteral("art"), new ArtImageProvider);
    qml.addImageProvider(QStringLiteral("thumb"), new ThumbProvider(thumbsFolder()));
    // A sleeve that does not decode goes to the repair, which checks it again.
    setUnreadableCoverHook([&graph](const QString &path) { graph.coverRepair.coverUnreadable(path); });
    engine.setDevice(engine.preferredDevice());

    // mb/manifest with schema 11 and the fold stamp, a finished download starts the librarian, the
    // weekly look 60 s after start once "first/done", and the album-database decision now and at
    // every change of the music folders.
    main::wireAlbumDatabase(mbdl, library);
    // The first-run estimate; destroyed first, right after the loop.
    auto setupWatch = std::make_unique<velmora::SetupWatch>(&mbdl, &library);
    qml.rootContext()->setContextProperty(QStringLiteral("setupWatch"), setupWatch.get());
    qml.rootContext()->setContextProperty(QStringLiteral("mbdl"), &mbdl);
    graph.publish(*qml.rootContext());
    // The default version of a family asks the output what it plays natively; the probe goes
    // before the engine does.
    velmora::family::setOutputProbe([&engine](bool dsd, int rate, int bits, int channels, bool *known) {
        return engine.outputPlaysNatively(dsd, rate, bits, channels, known);
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { velmora::family::setOutputProbe({}); },
                     Qt::DirectConnection);

    static ProblemReport problemReport;
#if VELMORA_DEVELOPER_SWITCHES
    // Before the pending report of an earlier run is sent again.
    QString reportEndpoint;
    QString reportCa;
    switchValue(line, QStringLiteral("--report-endpoint"), &reportEndpoint);
    switchValue(line, QStringLiteral("--report-ca"), &reportCa);
    problemReport.useEndpoint(reportEndpoint, reportCa);
#endif
    if (!isOffscreen())
        checkPreviousSession(problemReport);
    problemReport.describeOutput = [&engine] {
        const QString format = engine.getFormatInfo();
        return format.isEmpty() ? engine.currentDevice() : engine.currentDevice() + QStringLiteral(" · ") + format;
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { problemReport.removeRunningMarker(); },
                     Qt::DirectConnection);
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [] { problemReport.removeRunningMarker(); }, Qt::DirectConnection);
    qml.rootContext()->setContextProperty(QStringLiteral("problemReport"), &problemReport);
    wireRemoteReports(graph.remote, problemReport);

    setAnchorLookups({velmora::loc::resolveKey, velmora::loc::keyOrEmpty});
    static PathsForQml paths;
    qml.rootContext()->setContextProperty(QStringLiteral("paths"), &paths);

    // The visualiser scenes are not in this build: the record page offers no visualiser face.
    qml.rootContext()->setContextProperty(QStringLiteral("vizAvailable"), false);
    qInfo().noquote() << QStringLiteral("[ui] stand-in: the visualiser is not in this build; no visualiser face is offered");
    qml.rootContext()->setContextProperty(QStringLiteral("appVersion"), versionText());
    // The run log lives in memory only, so there is no log folder to show.
    qml.rootContext()->setContextProperty(QStringLiteral("logFolder"), QString());
    qml.rootContext()->setContextProperty(QStringLiteral("licenceFolder"), licenceFolder());

    qml.load(QUrl(QStringLiteral("qrc:/VelmoraUi/main.qml")));
    removeUrlInterceptors(qml);
    logUrlInterceptorCount();
    if (qml.rootObjects().isEmpty())
        return -1;

    QObject *root = qml.rootObjects().constFirst();
    if (auto *window = qobject_cast<QQuickWindow *>(root)) {
        window->installEventFilter(new main::SpacePauses(window));
        window->installEventFilter(new main::LocalHands(window, &engine.startedFromRemote));
        // Swapped on the render thread; the library's first look waits for the first frame.
        QObject::connect(window, &QQuickWindow::frameSwapped, &library, &Library::scanOnceAfterFirstFrame,
                         Qt::QueuedConnection);
        releaseStartMemory(window);
        QQmlApplicationEngine *qmlEngine = &qml;
        QObject::connect(window, &QQuickWindow::sceneGraphInitialized, window,
                         [window, qmlEngine] { onSceneGraphReady(window, qmlEngine); }, Qt::QueuedConnection);
    }
    connectLocalSocket(localServer, root, &graph.appService);
    applyUiStartOptions(root, line, early);
    applyWindowHandOffs(qobject_cast<QQuickWindow *>(root), &library, line, early);

    const int code = QGuiApplication::exec();
    setupWatch.reset();
    qInfo().noquote() << QStringLiteral("[quit] ο βρόχος τελείωσε — κλείνω");
    // The tear-down joins the library's threads; one stuck on a disk must not keep the process.
    startQuitWatchdog();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    const int code = runProgram(argc, argv);
    // Every object of the program is gone. A look's reader left inside a file that never answered
    // may still run: returning would destroy the statics it uses under it, so the process ends
    // here instead, with the same status, once the wait is over.
    if (!scan::LookReaders::waitUntilNoneRuns(3000)) {
        static const char line[] = "[quit] a reader of the look is still inside a file — ending without it\n";
        [[maybe_unused]] const ssize_t n = ::write(2, line, sizeof line - 1);
        std::fflush(stdout);
        std::_Exit(code);
    }
    return code;
}
