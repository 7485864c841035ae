// The settings screen in the program's own window over libraries of 1,000 and 10,000 albums kept
// in 20 music folders: from the rail's tap to the simple page's first frame; from
// openGroup("music") to the music group's first frame, with the frames while the group builds
// (synchronise to swap) and the longest the GUI thread was held meanwhile, seen by a timer that
// ticks every 2 ms (the window draws only when something changed, so frame intervals say little). Each
// size runs in a child process of its own home. Run it under Xvfb or offscreen, as
// scripts/bench.sh does; the software renderer's figures are reported as they are.
#include "app/startup/startup.h"
#include "app/window/invokebyname.h"
#include "library/library.h"

#include "benchlibrary.h"
#include "benchsupport.h"
#include "programwindow.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace velmora;

namespace {

constexpr int folderCount = 20;
constexpr int visits = 9;

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

// Runs the event loop until `done` holds, for at most 30 s; false when it never did.
bool spinUntil(const std::function<bool()> &done)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > 30000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void spinFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QObject *loadedItem(QObject *loader)
{
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

// Frames counted by the window: their number and each one's work; and the gaps between the
// ticks of a fast timer on the GUI thread.
struct FrameLog
{
    qint64 swaps = 0;
    QList<double> work, gaps;
    QElapsedTimer syncClock, tickClock;
    QTimer ticker;
    bool recording = false;

    void attach(QQuickWindow *w)
    {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, w, [this] {
            if (recording && tickClock.isValid())
                gaps << tickClock.nsecsElapsed() / 1e6;
            tickClock.start();
        });
        ticker.start();
        QObject::connect(w, &QQuickWindow::beforeSynchronizing, w, [this] { syncClock.start(); },
                         Qt::DirectConnection);
        QObject::connect(w, &QQuickWindow::frameSwapped, w, [this] {
            ++swaps;
            if (recording) {
                if (syncClock.isValid())
                    work << syncClock.nsecsElapsed() / 1e6;
            }
        }, Qt::DirectConnection);
    }
    bool swappedSince(qint64 n) const { return swaps > n; }
};

int runChild(int albums)
{
    bench::ProgramWindow program;
    QQuickWindow *window = program.load();
    if (!window)
        return 1;
    window->resize(1400, 900);
    FrameLog frames;
    frames.attach(window);
    QObject *settingsLoader = window->findChild<QObject *>(QStringLiteral("settingsLoader"));
    if (!settingsLoader || !spinUntil([&] { return frames.swaps > 0; }))
        return 1;
    spinFor(1500);

    // The simple page: the rail's tap sets the window's screen; the clock stops at the first frame
    // swapped once the screen's item exists.
    QList<double> entries;
    const auto enter = [&]() -> QObject * {
        QElapsedTimer clock;
        clock.start();
        window->setProperty("screen", QStringLiteral("settings"));
        if (!spinUntil([&] { return loadedItem(settingsLoader) != nullptr; }))
            return nullptr;
        const qint64 at = frames.swaps;
        if (!spinUntil([&] { return frames.swappedSince(at); }))
            return nullptr;
        entries << clock.nsecsElapsed() / 1e6;
        return loadedItem(settingsLoader);
    };
    const auto leave = [&] {
        window->setProperty("screen", QStringLiteral("wall"));
        spinFor(300);
    };

    QList<double> groupOpen;
    for (int visit = 0; visit < visits; ++visit) {
        QObject *view = enter();
        if (!view)
            return 1;
        spinFor(200);
        QElapsedTimer clock;
        frames.tickClock.invalidate();
        frames.recording = true;
        clock.start();
        invokeByName(view, "openGroup", {QStringLiteral("music")});
        QObject *musicLoader = nullptr;
        if (!spinUntil([&] {
                if (!musicLoader)
                    musicLoader = view->findChild<QObject *>(QStringLiteral("musicLoader"));
                return loadedItem(musicLoader) != nullptr;
            }))
            return 1;
        const qint64 at = frames.swaps;
        if (!spinUntil([&] { return frames.swappedSince(at); }))
            return 1;
        groupOpen << clock.nsecsElapsed() / 1e6;
        spinFor(100);
        frames.recording = false;
        leave();
    }
    std::sort(frames.work.begin(), frames.work.end());
    std::sort(frames.gaps.begin(), frames.gaps.end());
    std::printf("figures %d %.2f %.2f %.2f %.2f\n", albums, median(entries), median(groupOpen),
                frames.work.isEmpty() ? -1.0 : frames.work.last(), frames.gaps.isEmpty() ? -1.0 : frames.gaps.last());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = velmora::bench::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        velmora::bench::quietLibrary();
        return runChild(args.value(2).toInt());
    }
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qgetenv("QT_QPA_PLATFORM") != "offscreen") {
        std::fprintf(stderr, "bench_settings needs a display: xvfb-run -a -s '-screen 0 1920x1080x24' bench_settings\n");
        return 1;
    }
    for (const int albums : {1000, 10000}) {
        velmora::bench::BenchHome home;
        velmora::bench::quietLibrary();
        if (!velmora::bench::useAlsaNull(home.path()))
            return 1;
        const bool made = velmora::bench::makeLibrary(home.path(), [&home, albums](Library &lib) {
            for (int f = 1; f < folderCount; ++f) {
                const QString more = home.path() + QStringLiteral("/Music %1").arg(f);
                QDir().mkpath(more);
                lib.addFolder(more);
                velmora::bench::waitWhileBusy(lib);
            }
            QSqlQuery(QSqlDatabase::database(QStringLiteral("velmora"))).exec(QStringLiteral("DELETE FROM albums"));
            velmora::bench::fill(lib, albums);
            lib.recountAlbums();
            std::printf("library: %d albums in %lld folders\n", lib.albumCount(), qlonglong(lib.folderKeys().size()));
            return lib.folderKeys().size() == folderCount;
        });
        if (!made)
            return 1;
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(args.value(0), {QStringLiteral("--child"), QString::number(albums)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the window's child failed at %d albums\n", albums);
            return 1;
        }
        const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
        if (words.size() < 6 || words.at(0) != "figures")
            return 1;
        const QByteArray size = QByteArray::number(albums);
        std::printf("%s albums:\n", size.constData());
        velmora::bench::figure("rail tap to the simple page's first frame (median of 9)", words.at(2).toDouble(), "ms", "< 100 ms");
        velmora::bench::figure("openGroup(\"music\") to the group's first frame (median of 9)", words.at(3).toDouble(), "ms", "< 150 ms");
        velmora::bench::figure("worst frame while the group builds (sync to swap)", words.at(4).toDouble(), "ms", "<= 16 ms");
        velmora::bench::figure("longest hold of the GUI thread meanwhile", words.at(5).toDouble(), "ms", "—");
    }
    return 0;
}
