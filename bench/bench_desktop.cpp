// The desktop side's figures: a problem report's text (anonymising and cutting a full session log
// and a journal's lines), and the crash handler from the fatal signal to the record's rename.
#include "common/crashrecord.h"
#include "common/runlog.h"
#include "desktop/reporttext.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSysInfo>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include <csignal>
#include <ctime>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {

qint64 monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// A full ring (6000 lines, 2 MiB) naming the home folder, the user and the host here and there,
// and a 1.5 MiB journal text: the report's log and previous part, anonymised and cut.
void reportText(const QString &home)
{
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
}

// A child installs the recorder, notes the time and reads through a null pointer; the parent
// sees the record's rename through inotify and notes its own time.
void crashHandler(const QString &folder)
{
    const QString logs = folder + QStringLiteral("/logs");
    QDir().mkpath(logs);
    auto *startedNs = static_cast<std::atomic<qint64> *>(
        mmap(nullptr, sizeof(std::atomic<qint64>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    if (startedNs == MAP_FAILED) {
        std::fprintf(stderr, "bench_desktop: no shared page\n");
        return;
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
        return;
    }
    std::sort(ms.begin(), ms.end());
    bench::figure("crash handler, signal to rename: median", ms[ms.size() / 2], "ms", "< 20 ms");
    bench::figure("crash handler, signal to rename: slowest", ms.back(), "ms", "< 20 ms");
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    reportText(home.path());
    crashHandler(home.path());
    return 0;
}
