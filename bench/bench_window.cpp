// The window on libraries of 2,000 and 10,000 albums: process start to the first frame (a child
// process that builds the window as the program does) and the window's resident memory once it
// has settled after that frame, warm (the library's window opened before) and on a first start
// with an empty home; then the scene graph's time per frame while a record plays through the
// queue into ALSA's null device, the transport bar's position moving and the queue handing over
// from track to track. Run it under Xvfb, as scripts/bench.sh does: the memory children draw on
// the X display when there is one (their platform is printed), the start children offscreen.
// --start-only measures the start children alone. VELMORA_BENCH_SMAPS=FILE has each memory child
// copy its /proc/self/smaps there;
// VELMORA_BENCH_WRAP="TOOL ARGS" starts each memory child under a tool (heaptrack -o FILE).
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

#include <QtCore/QProcessEnvironment>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

using namespace velmora;

namespace {

// How long a memory child waits after its first frame: the wall's pages and pictures settle.
constexpr int settleMs = 4000;

// The fields of /proc/self/status and /proc/self/smaps_rollup that say what the memory is, in kB.
QByteArray memoryLine()
{
    QByteArray line("memory");
    auto field = [&line](const QByteArray &text, const char *name) {
        for (const QByteArray &l : text.split('\n')) {
            if (l.startsWith(name)) {
                line += ' ' + l.mid(qstrlen(name)).trimmed().split(' ').value(0);
                return;
            }
        }
        line += " 0";
    };
    QFile status(QStringLiteral("/proc/self/status"));
    QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
    const QByteArray st = status.open(QIODevice::ReadOnly) ? status.readAll() : QByteArray();
    const QByteArray ro = rollup.open(QIODevice::ReadOnly) ? rollup.readAll() : QByteArray();
    field(st, "VmRSS:");
    field(st, "VmHWM:");
    field(st, "RssAnon:");
    field(st, "RssFile:");
    field(st, "RssShmem:");
    field(ro, "Pss:");
    return line;
}

double cpuMs(int who)
{
    rusage u{};
    getrusage(who, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Builds the window over the library as main does, and reports the first frame on stdout; mode
// "memory" reports the memory a while after it instead.
int runChild(const QString &mode, const QString &albumFolder)
{
    const bool play = mode == QLatin1String("play");
    QElapsedTimer sinceMain;
    sinceMain.start();
    bench::ProgramWindow program;
    Library &library = program.library;
    AudioEngine &engine = program.engine;
    QQuickWindow *window = program.load();
    if (!window)
        return 1;

    if (mode == QLatin1String("memory")) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, &library] {
            static bool once = false;
            if (once)
                return;
            once = true;
            QTimer::singleShot(settleMs, window, [&library] {
                const QString copy = qEnvironmentVariable("VELMORA_BENCH_SMAPS");
                if (!copy.isEmpty()) {
                    QFile smaps(QStringLiteral("/proc/self/smaps"));
                    QFile out(copy);
                    if (smaps.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly))
                        out.write(smaps.readAll());
                }
                std::printf("%s albums %d\n", memoryLine().constData(), library.albumCount());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }, Qt::QueuedConnection);
        return QCoreApplication::exec();
    }
    if (!play) {
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&sinceMain] {
            // The processor time spent to get here: what a loaded machine must find for the start.
            std::printf("frame %.1f cpu %.1f gui %.1f\n", sinceMain.nsecsElapsed() / 1e6, cpuMs(RUSAGE_SELF),
                        cpuMs(RUSAGE_THREAD));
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

struct Memory
{
    double rss = -1; // MB
    double hwm = -1;
    double anon = -1;
    double file = -1;
    double shmem = -1;
    int albums = -1; // as the child's library counted them
};

// One memory child in env; its figures in MB (10^6 bytes), rss -1 when it failed.
Memory measureMemory(const QString &program, const QProcessEnvironment &env)
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QStringList wrap = qEnvironmentVariable("VELMORA_BENCH_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (wrap.isEmpty())
        child.start(program, {QStringLiteral("--child"), QStringLiteral("memory")});
    else
        child.start(wrap.first(), wrap.mid(1) + QStringList{program, QStringLiteral("--child"), QStringLiteral("memory")});
    Memory m;
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return m;
    // A tool the child runs under may write lines of its own around the child's.
    QList<QByteArray> words;
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (line.startsWith("memory "))
            words = line.trimmed().split(' ');
    }
    if (words.size() < 9 || words.at(0) != "memory")
        return m;
    auto mb = [&words](int i) { return words.at(i).toDouble() * 1024 / 1e6; };
    m = {mb(1), mb(2), mb(3), mb(4), mb(5), words.at(8).toInt()};
    return m;
}

// The median (by resident size) of three memory children, each in the environment made for it.
Memory medianMemory(const QString &program, const std::function<QProcessEnvironment()> &makeEnv)
{
    QList<Memory> runs;
    for (int run = 0; run < 3; ++run) {
        const Memory m = measureMemory(program, makeEnv());
        if (m.rss < 0)
            return m;
        runs << m;
    }
    std::sort(runs.begin(), runs.end(), [](const Memory &a, const Memory &b) { return a.rss < b.rss; });
    return runs.at(1);
}

void printMemory(const char *what, const Memory &m, const char *goal)
{
    velmora::bench::figure(what, m.rss, "MB", goal);
    std::printf("  anonymous %.1f, files %.1f, shared %.1f, peak %.1f MB; the child saw %d albums\n", m.anon,
                m.file, m.shmem, m.hwm, m.albums);
}

struct Start
{
    double wallMs = -1;
    double cpuMs = 0; // the child's processor time by its first frame, every thread
    double guiMs = 0; // of it, the GUI thread's
};

// The median of five children from their start to their line about the first frame, in ms, with
// their processor time; -1 when one failed.
Start medianStart(const QString &program, const QProcessEnvironment &env)
{
    QList<double> starts, cpus, guis;
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer clock;
        clock.start();
        child.start(program, {QStringLiteral("--child"), QStringLiteral("start")});
        QByteArray out;
        double framed = -1;
        while (framed < 0 && child.waitForReadyRead(60000)) {
            out += child.readAllStandardOutput();
            if (out.startsWith("frame ") && out.contains('\n'))
                framed = clock.nsecsElapsed() / 1e6;
        }
        if (framed < 0 || !child.waitForFinished(60000))
            return {};
        starts << framed;
        const QList<QByteArray> words = out.left(out.indexOf('\n')).split(' ');
        cpus << words.value(3).toDouble();
        guis << words.value(5).toDouble();
    }
    return {velmora::bench::median(starts), velmora::bench::median(cpus), velmora::bench::median(guis)};
}

QString loadNow()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().split(' ').value(0)) : QStringLiteral("?");
}

} // namespace

int main(int argc, char **argv)
{
    const QStringList args = velmora::bench::argumentList(argc, argv);
    if (args.value(1) == QLatin1String("--child")) {
        velmora::prepareProcess();
        QGuiApplication app(argc, argv);
        // A look would find none of the generated records' folders and take them off the library.
        velmora::bench::quietLibrary();
        return runChild(args.value(2), args.value(3));
    }

    velmora::bench::BenchHome home;
    QCoreApplication app(argc, argv);
    velmora::bench::quietLibrary();

    if (!velmora::bench::useAlsaNull(home.path()))
        return 1;

    const QString program = args.value(0);
    QProcessEnvironment startEnv = QProcessEnvironment::systemEnvironment();
    startEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The window's memory is measured where it draws on a display, when there is one.
    const bool onX = !qEnvironmentVariableIsEmpty("DISPLAY");
    QProcessEnvironment memoryEnv = QProcessEnvironment::systemEnvironment();
    if (onX)
        memoryEnv.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    std::printf("memory children on %s, start children offscreen\n",
                qPrintable(memoryEnv.value(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("the default platform"))));

    // --start-only: the start children alone, for runs beside a loaded machine.
    const bool startOnly = args.contains(QStringLiteral("--start-only"));
    // A first start: each child in a home of its own that holds nothing yet.
    if (!startOnly) {
        QList<QSharedPointer<QTemporaryDir>> homes;
        const Memory first = medianMemory(program, [&homes, &memoryEnv] {
            auto dir = QSharedPointer<QTemporaryDir>::create(QDir::tempPath()
                                                             + QStringLiteral("/velmora-bench-first-XXXXXX"));
            homes << dir;
            QProcessEnvironment env = memoryEnv;
            env.insert(QStringLiteral("HOME"), dir->path());
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir->path() + QStringLiteral("/.config"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), dir->path() + QStringLiteral("/.local/share"));
            env.insert(QStringLiteral("XDG_CACHE_HOME"), dir->path() + QStringLiteral("/.cache"));
            return env;
        });
        if (first.rss < 0)
            return 1;
        std::printf("load %s\n", qPrintable(loadNow()));
        printMemory("window memory, first start with an empty home", first, "< 200 MB");
    }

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
    int filled = 0;
    for (const int size : {2000, velmora::bench::albumCount}) {
        {
            Library lib;
            lib.waitForTidy();
            if (filled == 0) {
                lib.addFolder(music);
                velmora::bench::waitWhileBusy(lib);
            }
            velmora::bench::fill(lib, size, filled);
            lib.recountAlbums();
            filled = size;
            std::printf("library: %d albums\n", lib.albumCount());
        }
        // The window opened once on this library before the measured ones: a warm start.
        if (measureMemory(program, memoryEnv).rss < 0)
            return 1;
        if (!startOnly) {
            const Memory warm = medianMemory(program, [&memoryEnv] { return memoryEnv; });
            if (warm.rss < 0)
                return 1;
            std::printf("load %s\n", qPrintable(loadNow()));
            printMemory(size == 2000 ? "window memory, warm, 2,000 albums" : "window memory, warm, 10,000 albums", warm,
                        "< 180 MB");
        }
        // The clock stops when the child's line about its first frame arrives.
        const Start start = medianStart(program, startEnv);
        if (start.wallMs < 0)
            return 1;
        std::printf("load %s\n", qPrintable(loadNow()));
        velmora::bench::figure(size == 2000 ? "process start to first frame, 2,000 (median of 5)"
                                            : "process start to first frame, 10,000 (median of 5)",
                               start.wallMs, "ms", "< 500 ms");
        std::printf("  the child's processor time by then: %.1f ms, %.1f ms of it on the GUI thread\n", start.cpuMs,
                    start.guiMs);
    }

    if (startOnly)
        return 0;
    QProcess child;
    child.setProcessEnvironment(startEnv);
    // Its warnings say why it failed when it does.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, {QStringLiteral("--child"), QStringLiteral("play"), record});
    if (!child.waitForFinished(60000)) {
        std::printf("the playing child did not end\n");
        return 1;
    }
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split(' ');
    if (words.size() < 8) {
        if (child.exitStatus() == QProcess::CrashExit)
            std::printf("the playing child was stopped by signal %d before reporting\n", child.exitCode());
        else
            std::printf("the playing child reported nothing (status %d)\n", child.exitCode());
        return 1;
    }
    std::printf("frames while playing: %s, handovers %s\n", words.at(1).constData(), words.at(7).constData());
    velmora::bench::figure("worst frame while playing (sync to swap)", words.at(3).toDouble(), "ms", "<= 16 ms");
    velmora::bench::figure("99th percentile frame", words.at(5).toDouble(), "ms", "—");
    return 0;
}
