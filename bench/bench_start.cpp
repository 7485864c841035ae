// The first look as the listener meets it: the built program, `velmora --scan`, started as a child
// with a fresh home whose settings name the generated tree (2,000 album folders, 20,000 small
// tagged FLAC files) as the music folder, timed from its start until it says that the records are
// on the shelf, until it says that the look (the sleeve pass and the search tables with it) was
// saved, and until it has ended; beside the bare single-thread TagLib loop over the same tree,
// run before each of the program's runs (their median), so that the ratios hold from one machine
// to the next. The child inherits the cores this benchmark may run on (taskset narrows both).
// Each run starts from a new library.
// VELMORA_BENCH_RUNS sets the number of runs (5), VELMORA_BENCH_LOG=1 prints every line of the
// last run with the child's own clock beside the one of this benchmark, VELMORA_BENCH_TREE=DIR keeps
// the generated tree in DIR between runs.
#include "benchsupport.h"
#include "benchtree.h"
#include "machineload.h"

#include "library/scan/lookreaders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QRegularExpression>
#include <QtCore/QSettings>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

using namespace velmora;

namespace {

constexpr int childLimitMs = 300000;
const QString shelfLine = QStringLiteral("records are on the shelf after");
// The look's own summary, its last line: written once the search tables and the sleeve pass are done.
const QRegularExpression summaryLine(QStringLiteral("\\[scan(-full)?\\] dirs="));
const QRegularExpression lookMs(QStringLiteral("on the shelf after (\\d+) ms"));

struct Line
{
    double seenMs = 0; // this benchmark's clock, from just before the child was started
    QString text;      // as the child wrote it: its own time since it began, a blank, the message
};

struct Run
{
    bool ended = false;
    int status = -1;
    double shelfMs = -1; // -1: the line never came
    double startupMs = -1; // when the start-up said the window could answer
    double lookBeganMs = -1; // the shelf line's time less the look's own time in it
    double lookEndedMs = -1; // when the program said the look, with all it does after the shelf, is done
    double exitMs = 0;
    double childCpuMs = 0;
    double shelfCpuMs = -1; // the child's time on the processor when its shelf line was read
    QList<Line> lines;
};

QString programPath()
{
    const QString fromEnv = qEnvironmentVariable("VELMORA_PROGRAM");
    return fromEnv.isEmpty() ? QStringLiteral(VELMORA_PROGRAM_PATH) : fromEnv;
}

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_utime.tv_sec * 1e3 + usage.ru_utime.tv_usec / 1e3 + usage.ru_stime.tv_sec * 1e3
           + usage.ru_stime.tv_usec / 1e3;
}

// A running child's time on the processor, all its threads, from /proc (in the kernel's ticks of
// 10 ms); -1 when it cannot be read.
double processCpuMs(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = f.readAll();
    // The fields after the name, which may hold blanks and brackets itself.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * tick;
}

Run runOnce(const QString &music, const QString &home)
{
    Run run;
    const QString config = home + QStringLiteral("/.config");
    {
        QSettings settings(config + QStringLiteral("/Velmora/Velmora.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("library/folders"), QStringList{music});
    }
    QDir().mkpath(home + QStringLiteral("/tmp"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR")); // the program's socket stays in this run's home
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{time process} %{message}"));

    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.setStandardOutputFile(QProcess::nullDevice());
    child.setReadChannel(QProcess::StandardError); // what waitForReadyRead waits on
    const double cpuBefore = childrenCpuMs();
    QElapsedTimer clock;
    clock.start();
    child.start(programPath(), {QStringLiteral("--scan")});
    QByteArray pending;
    const auto take = [&]() {
        pending += child.readAllStandardError();
        const double now = clock.nsecsElapsed() / 1e6;
        qsizetype end = 0;
        while ((end = pending.indexOf('\n')) >= 0) {
            Line line{now, QString::fromUtf8(pending.left(end))};
            pending.remove(0, end + 1);
            if (run.shelfMs < 0 && line.text.contains(shelfLine)) {
                run.shelfMs = now;
                run.shelfCpuMs = processCpuMs(child.processId());
                const QRegularExpressionMatch m = lookMs.match(line.text);
                if (m.hasMatch())
                    run.lookBeganMs = now - m.captured(1).toDouble();
            }
            if (run.lookEndedMs < 0 && line.text.contains(summaryLine))
                run.lookEndedMs = now;
            if (run.startupMs < 0 && line.text.contains(QLatin1String("[ui] startup:")))
                run.startupMs = now;
            run.lines << line;
        }
    };
    while (child.state() != QProcess::NotRunning && clock.elapsed() < childLimitMs) {
        child.waitForReadyRead(20);
        take();
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished(5000);
    } else {
        run.ended = child.exitStatus() == QProcess::NormalExit;
        run.status = child.exitCode();
    }
    run.exitMs = clock.nsecsElapsed() / 1e6;
    take();
    run.childCpuMs = childrenCpuMs() - cpuBefore;
    return run;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    if (!QFileInfo(programPath()).isExecutable()) {
        std::printf("no program at %s (build the target velmora, or set VELMORA_PROGRAM)\n", qPrintable(programPath()));
        return 1;
    }

    // `--scan` is a developer mode: a program built without those switches would open its window
    // and never end.
    QProcess version;
    version.start(programPath(), {QStringLiteral("--version")});
    version.waitForFinished(30000);
    if (!version.readAllStandardOutput().contains("switches: developer")) {
        std::printf("%s was built without the developer switches (configure with -DVELMORA_DEVELOPER_SWITCHES=ON, "
                    "or run scripts/bench-start.sh)\n", qPrintable(programPath()));
        return 1;
    }

    // VELMORA_BENCH_TREE keeps the tree between runs (made there when missing), for profiling the
    // program by hand over the same files.
    const QString kept = qEnvironmentVariable("VELMORA_BENCH_TREE");
    const QString music = kept.isEmpty() ? home.path() + QStringLiteral("/Music") : kept;
    QElapsedTimer made;
    made.start();
    if ((kept.isEmpty() || !QFileInfo::exists(music)) && !bench::tree::generate(music, home.path()))
        return 1;
    const QStringList files = bench::tree::files(music);
    std::printf("generated %lld files in %d album folders in %.1f s (not measured)\n", qint64(files.size()),
                bench::tree::albumCount, made.nsecsElapsed() / 1e9);

    // The bare loop runs before each of the program's runs: one loop alone moved by a third from
    // one minute to the next on a shared host, and the ratios with it.
    QList<double> bare;
    QList<double> bareCpu;
    const auto bareLoop = [&]() {
        QElapsedTimer t;
        t.start();
        const double cpuBefore = bench::threadCpuMs();
        const int tagged = bench::tree::bareTagLoop(files);
        bare << t.nsecsElapsed() / 1e6;
        bareCpu << bench::threadCpuMs() - cpuBefore;
        if (tagged != files.size())
            std::printf("the bare loop read tags from only %d of %lld files\n", tagged, qint64(files.size()));
    };

    const int runs = qMax(1, qEnvironmentVariableIsSet("VELMORA_BENCH_RUNS") ? qEnvironmentVariableIntValue("VELMORA_BENCH_RUNS") : 5);
    const int cores = scan::LookReaders::coreCount();
    std::printf("%-52s %9d\n", "cores the program may use", cores);
    std::printf("%-52s %9s\n", "load of the machine at the start", qPrintable(bench::machineLoad()));
    std::printf("program: %s --scan, %d runs, each over a new library and after a bare loop of its own\n",
                qPrintable(programPath()), runs);

    QList<double> shelf;
    QList<double> lookEnded;
    QList<double> exit;
    QList<double> cpu;
    QList<double> shelfCpu;
    QList<double> idle;
    Run last;
    for (int i = 0; i < runs; ++i) {
        const QString runHome = home.path() + QStringLiteral("/run%1").arg(i);
        bareLoop();
        last = runOnce(music, runHome);
        const bool good = last.ended && last.status == 0 && last.shelfMs >= 0;
        std::printf("  run %d: start-up %5.0f ms, look began %6.0f ms, records on the shelf %7.1f ms, look ended %7.1f ms, "
                    "program ended %7.1f ms, on the processor %5.0f ms by the shelf and %7.1f ms in all%s\n", i + 1,
                    last.startupMs, last.lookBeganMs, last.shelfMs, last.lookEndedMs, last.exitMs, last.shelfCpuMs, last.childCpuMs,
                    good ? "" : last.shelfMs < 0 ? "  (NO SHELF LINE)" : "  (DID NOT END WELL)");
        if (!good) {
            for (const Line &line : std::as_const(last.lines))
                std::printf("    %8.1f  %s\n", line.seenMs, qPrintable(line.text));
            return 1;
        }
        shelf << last.shelfMs;
        idle << last.lookBeganMs - last.startupMs;
        if (last.lookEndedMs >= 0)
            lookEnded << last.lookEndedMs;
        exit << last.exitMs;
        cpu << last.childCpuMs;
        if (last.shelfCpuMs >= 0)
            shelfCpu << last.shelfCpuMs;
        QDir(runHome).removeRecursively();
    }
    if (qEnvironmentVariableIntValue("VELMORA_BENCH_LOG") == 1) {
        std::printf("the last run's lines (this benchmark's ms, then the child's seconds since it began):\n");
        for (const Line &line : std::as_const(last.lines))
            std::printf("    %8.1f  %s\n", line.seenMs, qPrintable(line.text));
    }

    const auto range = [](const QList<double> &v) {
        return QStringLiteral("%1–%2").arg(*std::min_element(v.cbegin(), v.cend()), 0, 'f', 0).arg(*std::max_element(v.cbegin(), v.cend()), 0, 'f', 0);
    };
    std::printf("%-52s %9s\n", "load of the machine at the end", qPrintable(bench::machineLoad()));
    const double bareMs = median(bare);
    std::printf("%-52s %9.1f ms  (runs %s; %.1f ms on the processor)\n", "bare TagLib loop, one thread, median", bareMs,
                qPrintable(range(bare)), median(bareCpu));
    std::printf("%-52s %9.1f ms  (runs %s)\n", "start → records on the shelf, median", median(shelf), qPrintable(range(shelf)));
    // A program from before the look's own last line (VELMORA_PROGRAM) is timed to its end alone.
    const bool saysLookEnded = lookEnded.size() == exit.size();
    if (saysLookEnded)
        std::printf("%-52s %9.1f ms  (runs %s)\n", "start → the whole first look has ended, median", median(lookEnded),
                    qPrintable(range(lookEnded)));
    else
        std::printf("start → the whole first look has ended: this program does not say (its end is timed below)\n");
    std::printf("%-52s %9.1f ms  (runs %s)\n", "start → the program has ended, median", median(exit), qPrintable(range(exit)));
    std::printf("%-52s %9.1f ms  (runs %s)\n", "the program's time on the processor, median", median(cpu), qPrintable(range(cpu)));
    if (!shelfCpu.isEmpty())
        std::printf("%-52s %9.1f ms  (runs %s)\n", "— of it by the shelf line, median", median(shelfCpu), qPrintable(range(shelfCpu)));
    std::printf("%-52s %9.1f ms  (runs %s)\n", "start-up line → the look began, median", median(idle), qPrintable(range(idle)));
    bench::figure("records on the shelf against the bare loop", median(shelf) / bareMs, "x",
                  cores >= 8 ? "<= 0.28 x (8 cores), aim 0.14 x" : cores <= 2 ? "<= 0.6 x (2 cores)" : "<= 0.28 x on 8 cores, 0.6 x on 2");
    if (saysLookEnded)
        bench::figure("the whole first look, sleeves and search tables in, against the bare loop",
                      median(lookEnded) / bareMs, "x", cores >= 8 ? "<= 0.4 x (8 cores)" : "<= 0.4 x on 8 cores");
    bench::figure("the program's end (its own exit after the look) against the bare loop", median(exit) / bareMs, "x", "—");
    return 0;
}
