// The program on the desktop: the dry run of data removal (what the data-removal dialog measures)
// over 20,000 and 200,000 sleeves in 256 shard folders, warm, with the covers folder where the
// program keeps it (inside the settings folder, walked whole) and moved elsewhere (only the
// program's own names taken); and how soon a measurement stops once its flag is set.
#include "common/settings.h"
#include "desktop/datalocations.h"
#include "desktop/dataremoval.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

using namespace velmora;

namespace {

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

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
    if (qEnvironmentVariableIsEmpty("VELMORA_BENCH_VERBOSE"))
        qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    const struct
    {
        int files;
        const char *goal;
    } sizes[] = {{20000, "< 1000 ms"}, {200000, "< 5000 ms"}};
    const QString elsewhere = home.path() + QStringLiteral("/pictures/covers");
    for (const auto &size : sizes) {
        QDir(settingsDir()).removeRecursively();
        QDir(elsewhere).removeRecursively();
        // Where the program keeps its sleeves unless told otherwise.
        if (!makeSleeves(settingsDir() + QStringLiteral("/covers"), size.files))
            return 1;
        const DataLocations inside = collectDataLocations(false);
        const QByteArray what = QStringLiteral("dry run, %1 sleeves in the settings folder, warm").arg(size.files).toUtf8();
        bench::figure(what.constData(), warmDryRunMs(inside), "ms", size.goal);
        if (size.files == 200000)
            bench::figure("  stopped: flag to the end of the walk, worst of 10", worstCancelMs(inside), "ms", "<= 20 ms");

        QDir(settingsDir() + QStringLiteral("/covers")).removeRecursively();
        if (!makeSleeves(elsewhere, size.files))
            return 1;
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
    return 0;
}
