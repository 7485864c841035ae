// The window on a library of 10,000 albums: process start to the first frame (a child process
// that builds the window as the program does), and the scene graph's time per frame while a
// record plays through the queue into ALSA's null device, the transport bar's position moving
// and the queue handing over from track to track.
#include "app/startup/startup.h"
#include "app/window/invokebyname.h"
#include "audio/audioengine.h"
#include "library/library.h"

#include "benchlibrary.h"
#include "benchsupport.h"
#include "programwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

// Builds the window over the library as main does, and reports the first frame on stdout.
int runChild(bool play, const QString &albumFolder)
{
    QElapsedTimer sinceMain;
    sinceMain.start();
    bench::ProgramWindow program;
    Library &library = program.library;
    AudioEngine &engine = program.engine;
    QQuickWindow *window = program.load();
    if (!window)
        return 1;

    if (!play) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&sinceMain] {
            std::printf("frame %.1f\n", sinceMain.nsecsElapsed() / 1e6);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }, Qt::QueuedConnection);
        return QCoreApplication::exec();
    }

    // Time of each frame from the start of its synchronisation to its swap.
    QList<double> frames;
    QElapsedTimer frameClock;
    QObject::connect(window, &QQuickWindow::beforeSynchronizing, window, [&frameClock] { frameClock.start(); },
                     Qt::DirectConnection);
    // Frames count from a second into the play: the page and the first track have settled.
    bool measuring = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&frames, &frameClock, &measuring] {
        if (measuring && frameClock.isValid())
            frames << frameClock.nsecsElapsed() / 1e6;
    }, Qt::DirectConnection);
    int handovers = 0;
    QObject::connect(&engine, &AudioEngine::segmentAdvanced, window, [&handovers] { ++handovers; });
    invokeByName(window, "openAlbum", {library.albumByDir(albumFolder), 0, false});
    invokeByName(window, "playTrack", {0});
    QTimer::singleShot(1000, window, [&measuring] { measuring = true; });
    QTimer::singleShot(8000, window, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    std::sort(frames.begin(), frames.end());
    const double worst = frames.isEmpty() ? 0 : frames.last();
    const double p99 = frames.isEmpty() ? 0 : frames.at(qMin(frames.size() - 1, int(frames.size() * 0.99)));
    std::printf("frames %lld worst %.2f p99 %.2f handovers %d\n", qlonglong(frames.size()), worst, p99, handovers);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = velmora::bench::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        return runChild(args.value(2) == QLatin1String("play"), args.value(3));
    }

    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    velmora::bench::quietLibrary();

    if (!velmora::bench::useAlsaNull(home.path()))
        return 1;

    const QString music = home.path() + QStringLiteral("/Music");
    const QString record = music + QStringLiteral("/Now/Playing");
    QDir().mkpath(record);
    for (int n = 1; n <= 4; ++n) {
        QProcess sox;
        sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                          QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                          QStringLiteral("2"), record + QStringLiteral("/0%1.flac").arg(n),
                                          QStringLiteral("synth"), QStringLiteral("1.5"), QStringLiteral("sine"),
                                          QString::number(300 + 100 * n)});
        if (!sox.waitForFinished(60000) || sox.exitCode() != 0)
            return 1;
    }
    {
        Library lib;
        lib.waitForTidy();
        lib.addFolder(music);
        velmora::bench::waitWhileBusy(lib);
        velmora::bench::fill(lib);
        lib.recountAlbums();
        std::printf("library: %d albums\n", lib.albumCount());
    }

    // The clock stops when the child's line about its first frame arrives; its exit is timed apart.
    QList<double> starts, exits;
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        child.start(args.value(0), {QStringLiteral("--child"), QStringLiteral("start")});
        QByteArray out;
        double framed = -1;
        while (framed < 0 && child.waitForReadyRead(60000)) {
            out += child.readAllStandardOutput();
            if (out.startsWith("frame ") && out.contains('\n'))
                framed = clock.nsecsElapsed() / 1e6;
        }
        if (framed < 0 || !child.waitForFinished(60000))
            return 1;
        starts << framed;
        exits << clock.nsecsElapsed() / 1e6;
    }
    std::sort(starts.begin(), starts.end());
    std::sort(exits.begin(), exits.end());
    velmora::bench::figure("process start to first frame (median of 5)", starts.at(2), "ms", "< 600 ms");
    velmora::bench::figure("— process start to its exit after that frame", exits.at(2), "ms", "—");

    QProcess child;
    child.start(args.value(0), {QStringLiteral("--child"), QStringLiteral("play"), record});
    if (!child.waitForFinished(60000))
        return 1;
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() < 8)
        return 1;
    std::printf("frames while playing: %s, handovers %s\n", words.at(1).constData(), words.at(7).constData());
    velmora::bench::figure("worst frame while playing (sync to swap)", words.at(3).toDouble(), "ms", "<= 16 ms");
    velmora::bench::figure("99th percentile frame", words.at(5).toDouble(), "ms", "—");
    return 0;
}
