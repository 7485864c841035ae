// The program's work on the desktop and its platform, one case a function that prints its figures
// beside their goals. A new case is one more function and one more line in `cases`; a case name
// given on the command line runs that case alone.
#include "benchsupport.h"
#include "common/crashrecord.h"
#include "common/platform.h"
#include "common/runlog.h"
#include "common/settings.h"
#include "desktop/datalocations.h"
#include "desktop/dataremoval.h"
#include "desktop/reporttext.h"
#include "desktop/setupwatch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

using velmora::bench::figure;

// The benchmark's own home folder, made before the cases run.
QString benchHome;

// The median and the slowest of the nanosecond times, in ms.
struct Spread
{
    double median = 0;
    double slowest = 0;
};

Spread spreadOf(std::vector<qint64> ns)
{
    std::sort(ns.begin(), ns.end());
    return {double(ns[ns.size() / 2]) / 1e6, double(ns.back()) / 1e6};
}

bool writeFile(const QString &path, const QByteArray &contents)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(contents) == contents.size();
}

// mounts() over a desktop's table of 60 lines: a third pseudo file systems, the disks' partitions
// and their bind mounts with udev records and by-uuid links (on the machine's own block devices
// where it has them), tmpfs, FUSE and a network share.
bool mountTable()
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    QStringList devices;
    const QStringList names = QDir(QStringLiteral("/dev")).entryList(QDir::System | QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (devices.size() == 12)
            break;
        struct stat st;
        if (::lstat(QFile::encodeName(QStringLiteral("/dev/") + name).constData(), &st) == 0 && S_ISBLK(st.st_mode)) {
            devices << QStringLiteral("/dev/") + name;
            const QString record = dir.filePath(QStringLiteral("udev/b%1:%2").arg(major(st.st_rdev)).arg(minor(st.st_rdev)));
            // Every other device has no UUID in its record and is found through its link.
            const QByteArray uuid = devices.size() % 2 ? "E:ID_FS_UUID=" + QByteArray::number(devices.size()) + "-uuid\n"
                                                       : QByteArray();
            if (!writeFile(record, "S:disk/by-id/x\nE:ID_FS_TYPE=ext4\n" + uuid + "E:ID_FS_LABEL=x\n"))
                return false;
            QDir().mkpath(dir.filePath(QStringLiteral("by-uuid")));
            QFile::link(QStringLiteral("/dev/") + name, dir.filePath(QStringLiteral("by-uuid/link-%1").arg(devices.size())));
        }
    }
    const qsizetype ownDevices = devices.size();
    // Sources the machine lacks still cost their lookups; a dangling link beside them.
    for (int i = devices.size(); i < 12; ++i)
        devices << QStringLiteral("/dev/nvme0n1p%1").arg(i);
    QFile::link(QStringLiteral("/dev/velmora-no-such-node"), dir.filePath(QStringLiteral("by-uuid/dangling")));

    static const char *const pseudo[] = {"proc", "sysfs", "cgroup2", "devpts", "mqueue", "debugfs", "tracefs",
                                         "securityfs", "pstore", "bpf", "configfs", "fusectl", "hugetlbfs",
                                         "autofs", "binfmt_misc", "efivarfs", "nsfs", "devtmpfs", "rpc_pipefs",
                                         "squashfs"};
    QByteArray table;
    int id = 21;
    const auto line = [&table, &id](const QByteArray &root, const QByteArray &at, const QByteArray &type,
                                    const QByteArray &source) {
        const QByteArray n = QByteArray::number(id++);
        table += n + " 1 0:" + n + ' ' + root + ' ' + at + " rw,nosuid,nodev,relatime shared:" + n + " - " + type + ' '
                 + source + " rw,seclabel\n";
    };
    for (const char *type : pseudo)
        line("/", "/sys/pseudo/" + QByteArray(type), type, type);
    for (int i = 0; i < devices.size(); ++i)
        line("/", i == 0 ? "/" : "/media/u/Disk\\040" + QByteArray::number(i), "ext4", devices.at(i).toUtf8());
    for (int i = 0; i < 12; ++i)
        line("/music/" + QByteArray::number(i), "/srv/music/" + QByteArray::number(i), "ext4",
             devices.at(i % devices.size()).toUtf8());
    for (int i = 0; i < 10; ++i)
        line("/", "/run/user/1000/tmp" + QByteArray::number(i), "tmpfs", "tmpfs");
    line("/", "/run/user/1000/doc", "fuse.portal", "portal");
    line("/", "/mnt/nas", "nfs4", "nas.local:/export/music");
    while (table.count('\n') < 60)
        line("/", "/mnt/extra" + QByteArray::number(id), "tmpfs", "tmpfs");
    if (!writeFile(dir.filePath(QStringLiteral("mountinfo")), table))
        return false;
    velmora::platform::setMountSources(dir.filePath(QStringLiteral("mountinfo")), dir.filePath(QStringLiteral("udev")),
                                       dir.filePath(QStringLiteral("by-uuid")));

    constexpr int calls = 400;
    std::vector<qint64> ns;
    ns.reserve(calls);
    qsizetype kept = 0;
    for (int i = 0; i < calls + 20; ++i) {
        QElapsedTimer timer;
        timer.start();
        kept = velmora::platform::mounts().size();
        // The first calls warm the caches, as the program's have by the time it looks again.
        if (i >= 20)
            ns.push_back(timer.nsecsElapsed());
    }
    velmora::platform::setMountSources(QStringLiteral("/proc/self/mountinfo"), QStringLiteral("/run/udev/data"),
                                       QStringLiteral("/dev/disk/by-uuid"));
    const Spread spread = spreadOf(ns);
    std::printf("mounts(): 60 lines, %lld kept, %lld of them on block devices of this machine\n", qint64(kept),
                qint64(ownDevices * 2));
    figure("mounts(), 60-line table: median", spread.median, "ms", "< 2 ms");
    figure("mounts(), 60-line table: slowest", spread.slowest, "ms", "< 2 ms");
    return kept == 40;
}

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A full ring (6000 lines, 2 MiB) naming the home folder, the user and the host here and there,
// and a 1.5 MiB journal text: the report's log and previous part, anonymised and cut.
bool reportText()
{
    const QString home = benchHome;
    const QString user = qEnvironmentVariable("USER").isEmpty() ? QStringLiteral("listener") : qEnvironmentVariable("USER");
    appendLogLine(QString(runLogMaxChars + 1, QLatin1Char('x')));
    const QString filler(300, QLatin1Char('r'));
    for (int i = 0; i < runLogMaxLines; ++i) {
        appendLogLine(QStringLiteral("info [look] read %1/Music/Artist %2/Album/%3.flac on /media/%4/disk %5 ")
                          .arg(home)
                          .arg(i)
                          .arg(filler)
                          .arg(user)
                          .arg(QSysInfo::machineHostName()));
    }
    QString journal;
    while (journal.toUtf8().size() < 1572864)
        journal += QStringLiteral("2031-04-05T06:07:08+0000 velmora[4242]: [scan] %1/Music/%2 looked at\n").arg(home, filler);

    std::vector<double> ms;
    qsizetype kept = 0;
    for (int round = 0; round < 7; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString log = logTail(anonymise(sessionLogText()), 2097152);
        const QString previous = logTail(anonymise(journal), 1572864);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        kept = log.size() + previous.size();
    }
    std::sort(ms.begin(), ms.end());
    std::printf("(%lld characters kept of the log and the journal)\n", static_cast<long long>(kept));
    bench::figure("anonymise + logTail, full log and 1.5 MiB journal: median", ms[ms.size() / 2], "ms", "< 150 ms");
    bench::figure("anonymise + logTail, full log and 1.5 MiB journal: slowest", ms.back(), "ms", "< 150 ms");
    return true;
}

// A child installs the recorder, notes the time and reads through a null pointer; the parent
// sees the record's rename through inotify and notes its own time.
bool crashHandler()
{
    const QString folder = benchHome;
    const QString logs = folder + QStringLiteral("/logs");
    QDir().mkpath(logs);
    auto *startedNs = static_cast<std::atomic<qint64> *>(
        mmap(nullptr, sizeof(std::atomic<qint64>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (startedNs == MAP_FAILED) {
        std::fprintf(stderr, "bench_desktop: no shared page\n");
        return false;
    }
    std::vector<double> ms;
    for (int round = 0; round < 20; ++round) {
        QFile::remove(logs + QStringLiteral("/crash.txt"));
        const int watch = inotify_init1(IN_CLOEXEC);
        inotify_add_watch(watch, QFile::encodeName(logs).constData(), IN_MOVED_TO);
        startedNs->store(0);
        const pid_t pid = fork();
        if (pid == 0) {
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            installCrashRecorder(logs, QByteArrayLiteral("Velmora bench"));
            startedNs->store(monotonicNs());
            static int *volatile nothing = nullptr;
            _exit(*nothing);
        }
        pollfd ready{watch, POLLIN, 0};
        qint64 seenNs = 0;
        if (poll(&ready, 1, 10000) == 1)
            seenNs = monotonicNs();
        waitpid(pid, nullptr, 0);
        close(watch);
        if (seenNs > 0 && startedNs->load() > 0)
            ms.push_back(double(seenNs - startedNs->load()) / 1e6);
    }
    munmap(startedNs, sizeof(std::atomic<qint64>));
    if (ms.empty()) {
        std::fprintf(stderr, "bench_desktop: no crash record was seen\n");
        return false;
    }
    std::sort(ms.begin(), ms.end());
    bench::figure("crash handler, signal to rename: median", ms[ms.size() / 2], "ms", "< 20 ms");
    bench::figure("crash handler, signal to rename: slowest", ms.back(), "ms", "< 20 ms");
    return true;
}

// A first-run estimate's tick over a download and a library read by property name, and this
// machine's speed sample, which the first frame never waits for (it runs on its own thread).
bool setupWatchTick()
{
    QObject download;
    QObject library;
    download.setProperty("active", true);
    download.setProperty("phase", QStringLiteral("download"));
    download.setProperty("bytesTotal", qint64(4000000000));
    download.setProperty("offerPlainBytes", qint64(9000000000));
    library.setProperty("settingUp", true);
    library.setProperty("scanPhase", QStringLiteral("albums"));
    library.setProperty("scanTotal", 2000);
    qint64 clock = 0;
    SetupWatch::Sources sources;
    sources.download = &download;
    sources.library = &library;
    sources.structuresReady = [] { return false; };
    sources.finalCheckMode = [] { return 0; };
    sources.clockMs = [&clock] { return clock; };
    sources.ownTimer = false;
    SetupWatch watch(sources);
    // The first tick starts the real sample; the next ones take its answer and carry on.
    QElapsedTimer sample;
    sample.start();
    watch.tick();
    watch.waitForSample();
    const double sampleMs = double(sample.nsecsElapsed()) / 1e6;
    std::vector<qint64> ns;
    for (int i = 0; i < 2000; ++i) {
        clock += 2000;
        download.setProperty("bytesHave", qint64(i) * 2000000);
        library.setProperty("scanDone", i);
        QElapsedTimer timer;
        timer.start();
        watch.tick();
        ns.push_back(timer.nsecsElapsed());
    }
    const Spread spread = spreadOf(ns);
    std::printf("(speed range %.2f-%.2f s a unit; the line reads \"%s\")\n", watch.speedRange().low,
                watch.speedRange().high, qPrintable(watch.text()));
    figure("first-run estimate, one tick: median", spread.median * 1000, "us", "< 100 us");
    figure("first-run estimate, one tick: slowest", spread.slowest * 1000, "us", "< 100 us");
    figure("first-run estimate, the machine's speed sample", sampleMs, "ms", "reported");
    return !watch.text().isEmpty();
}

// count empty sleeves named as the picture cache names them, spread over 256 shard folders.
bool makeSleeves(const QString &covers, int count)
{
    for (int shard = 0; shard < 256; ++shard) {
        if (!QDir().mkpath(covers + QStringLiteral("/%1").arg(shard, 2, 16, QLatin1Char('0'))))
            return false;
    }
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("%1/em-%2.jpg")
                                 .arg(i % 256, 2, 16, QLatin1Char('0'))
                                 .arg(QString::number(i, 16).rightJustified(40, QLatin1Char('0')));
        const int fd = ::open(QFile::encodeName(covers + QLatin1Char('/') + name).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
    }
    return true;
}

double dryRunMs(const DataLocations &locations, qint64 *bytes)
{
    QElapsedTimer t;
    t.start();
    const RemovalReport report = removeDataDryRun(locations, {});
    *bytes = report.totalBytes;
    return t.nsecsElapsed() / 1e6;
}

// The median of three warm runs, after one that warms the caches.
double warmDryRunMs(const DataLocations &locations)
{
    qint64 bytes = 0;
    dryRunMs(locations, &bytes);
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i)
        runs.push_back(dryRunMs(locations, &bytes));
    std::sort(runs.begin(), runs.end());
    return runs[1];
}

// The worst time from setting the flag to the dry run's return, over ten runs stopped midway.
double worstCancelMs(const DataLocations &locations)
{
    double worst = 0;
    for (int i = 0; i < 10; ++i) {
        std::atomic<bool> stop{false};
        std::atomic<qint64> returnedNs{0};
        QElapsedTimer clock;
        clock.start();
        std::thread walker([&]() {
            removeDataDryRun(locations, [&stop]() { return stop.load(); });
            returnedNs = clock.nsecsElapsed();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 7 * i));
        const qint64 setNs = clock.nsecsElapsed();
        stop = true;
        walker.join();
        worst = std::max(worst, (returnedNs - setNs) / 1e6);
    }
    return worst;
}

// The dry run over 20,000 and 200,000 sleeves, with the covers where the program keeps them and
// moved elsewhere, and how soon a measurement stops once its flag is set.
bool removalDryRun()
{
    const struct
    {
        int files;
        const char *goal;
    } sizes[] = {{20000, "< 1000 ms"}, {200000, "< 5000 ms"}};
    const QString elsewhere = benchHome + QStringLiteral("/pictures/covers");
    for (const auto &size : sizes) {
        QDir(settingsDir()).removeRecursively();
        QDir(elsewhere).removeRecursively();
        // Where the program keeps its sleeves unless told otherwise.
        if (!makeSleeves(settingsDir() + QStringLiteral("/covers"), size.files))
            return false;
        const DataLocations inside = collectDataLocations(false);
        const QByteArray what = QStringLiteral("dry run, %1 sleeves in the settings folder, warm").arg(size.files).toUtf8();
        bench::figure(what.constData(), warmDryRunMs(inside), "ms", size.goal);
        if (size.files == 200000)
            bench::figure("  stopped: flag to the end of the walk, worst of 10", worstCancelMs(inside), "ms", "<= 20 ms");

        QDir(settingsDir() + QStringLiteral("/covers")).removeRecursively();
        if (!makeSleeves(elsewhere, size.files))
            return false;
        {
            Settings s;
            s.setValue(QStringLiteral("storage/coversDir"), elsewhere);
        }
        const DataLocations moved = collectDataLocations(false);
        const QByteArray whatMoved = QStringLiteral("dry run, %1 sleeves in a covers folder elsewhere, warm").arg(size.files).toUtf8();
        bench::figure(whatMoved.constData(), warmDryRunMs(moved), "ms", size.goal);
        if (size.files == 200000)
            bench::figure("  stopped: flag to the end of the walk, worst of 10", worstCancelMs(moved), "ms", "<= 20 ms");
        Settings().remove(QStringLiteral("storage/coversDir"));
    }
    return true;
}

struct Case
{
    const char *name;
    bool (*run)();
};

const Case cases[] = {
    {"mounts", mountTable},
    {"report-text", reportText},
    {"crash-handler", crashHandler},
    {"setup-watch", setupWatchTick},
    {"removal-dry-run", removalDryRun},
};

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    benchHome = home.path();
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    if (qEnvironmentVariableIsEmpty("VELMORA_BENCH_VERBOSE"))
        qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    const QStringList wanted = app.arguments().mid(1);
    int failed = 0;
    for (const Case &c : cases) {
        if (!wanted.isEmpty() && !wanted.contains(QLatin1String(c.name)))
            continue;
        if (!c.run()) {
            std::fprintf(stderr, "bench_desktop: %s could not run as set up\n", c.name);
            ++failed;
        }
    }
    return failed ? 1 : 0;
}
