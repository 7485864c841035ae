// Scanner figures on a library of 2,000 album folders holding 20,000 small tagged FLAC files: the
// first look (files a second, its walk, reading and commit, peak memory), a second look over the
// unchanged library, and a bare single-thread TagLib loop that only opens each file and reads its
// tags, as the yardstick of the first look. The look reads with as many threads as the cores it
// may run on (taskset narrows them).
// The files are read from the page cache: they were just written. The looks go through the
// library's own entry: adding the music folder, then an incremental look.
#include "app/startup/scannerseams.h"
#include "art/embeddedpass.h"
#include "library/library.h"
#include "library/scan/filetags.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/look.h"
#include "library/scan/lookreaders.h"
#include "records/currentdatabase.h"

#include "benchsupport.h"
#include "benchtree.h"
#include "machineload.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <taglib/fileref.h>
#include <taglib/tag.h>
#include <taglib/tpropertymap.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

using namespace velmora;

namespace {

constexpr int lookTimeoutMs = 600000; // a look that never ends shows as NOT SAVED

struct LookResult
{
    double ms = 0;
    double cpuMs = 0; // the whole process's, every reader with the look thread
    bool saved = false;
};

// One look through the library's own entry, timed from the request until the look has settled
// (its records committed); the count of owed work that follows is waited for, not timed.
template<typename Ask>
LookResult look(Library &lib, Ask ask)
{
    LookResult result;
    QEventLoop loop;
    QObject::connect(&lib, &Library::scanSettled, &loop, [&loop, &result](bool saved, bool) {
        result.saved = saved;
        loop.quit();
    });
    QTimer::singleShot(lookTimeoutMs, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    const double cpuBefore = bench::processCpuMs();
    ask();
    loop.exec();
    result.ms = timer.nsecsElapsed() / 1e6;
    result.cpuMs = bench::processCpuMs() - cpuBefore;
    velmora::bench::waitWhileBusy(lib);
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchHome home;
    QCoreApplication app(argc, argv);
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));

    const QString music = home.path() + QStringLiteral("/Music");
    QElapsedTimer made;
    made.start();
    if (!bench::tree::generate(music, home.path()))
        return 1;
    const QStringList files = bench::tree::files(music);
    std::printf("generated %lld files in %d album folders in %.1f s (not measured)\n", qint64(files.size()), bench::tree::albumCount,
                made.nsecsElapsed() / 1e9);

    QElapsedTimer t;
    t.start();
    const double bareCpu = bench::threadCpuMs();
    const int tagged = bench::tree::bareTagLoop(files);
    const double bareMs = t.nsecsElapsed() / 1e6;
    const double bareCpuMs = bench::threadCpuMs() - bareCpu;
    // What a reader of the look spends on one file (its tags, track, length and pictures), on the
    // processor, beside the bare loop.
    const double readerCpu = bench::threadCpuMs();
    int readerTagged = 0;
    for (const QString &path : std::as_const(files))
        readerTagged += scan::readFile(path).tags.album.isEmpty() ? 0 : 1;
    const double readerCpuMs = bench::threadCpuMs() - readerCpu;
    if (readerTagged != files.size())
        std::printf("the readers read an album tag from only %d of %lld files\n", readerTagged, qint64(files.size()));
    if (tagged != files.size())
        std::printf("the bare loop read tags from only %d of %lld files\n", tagged, qint64(files.size()));

    // VELMORA_LOOK_READERS=0 shows the look as the look thread alone reads it, for comparison.
    if (qEnvironmentVariableIsSet("VELMORA_LOOK_READERS"))
        velmora::scan::Look::setLookReaderThreads(qEnvironmentVariableIntValue("VELMORA_LOOK_READERS"));
    // VELMORA_BENCH_ALBUMDB=<album database>: the look hands the folders it found to the librarian,
    // as the program does, so its figures show what that costs.
    const QString albumDb = qEnvironmentVariable("VELMORA_BENCH_ALBUMDB");
    // VELMORA_BENCH_SLEEVES=1: after the saved look, albums without a sleeve take the one their
    // files hold, as the program does; the pass is timed on its own as well. =2: the pass without
    // what the look's readers noted, so it opens every album's first file again.
    const int sleeveMode = qEnvironmentVariableIntValue("VELMORA_BENCH_SLEEVES");
    const bool sleeves = sleeveMode > 0;
    std::atomic<qint64> sleeveNs{0};
    std::atomic<qint64> sleeveCpuUs{0};
    std::atomic<int> sleeveProbed{-1};
    if (!albumDb.isEmpty() || sleeves) {
        scan::LookNeighbours neighbours;
        if (!albumDb.isEmpty()) {
            mb::noteCurrentDatabasePath(albumDb);
            neighbours.organiseFound = &organiseFoundOnOwnConnection;
        }
        if (sleeves) {
            neighbours.extractEmbeddedCovers = [&](Library *library, QSqlDatabase &db, bool full, int *probed,
                                                   const QSet<QString> *withoutPicture) {
                QElapsedTimer wall;
                wall.start();
                const double cpu = bench::threadCpuMs();
                const int filled = extractEmbeddedCovers(library, db, full, probed, sleeveMode == 2 ? nullptr : withoutPicture);
                // The pass of the look over the music is kept: the launch's look before it and
                // the second look after it find nothing to probe.
                if (probed && *probed > sleeveProbed.load()) {
                    sleeveNs = wall.nsecsElapsed();
                    sleeveCpuUs = qint64((bench::threadCpuMs() - cpu) * 1000);
                    sleeveProbed = probed ? *probed : 0;
                }
                return filled;
            };
        }
        scan::setLookNeighbours(neighbours);
    }
    Library lib;
    lib.waitForTidy();
    // The launch's own first look, over no music folder yet, so that it does not fold into ours.
    lib.scanOnceAfterFirstFrame();
    velmora::bench::waitWhileBusy(lib);

    // The listener adds the music folder: the look it asks for reads the whole library.
    const bool peakFromHere = bench::resetPeakMemory();
    const LookResult first = look(lib, [&lib, &music]() { lib.addFolder(music); });
    const double firstPeak = bench::peakMemoryMiB();
    if (lib.folderKeys().size() != 1) {
        std::printf("no anchor for the music folder — nothing measured\n");
        return 1;
    }
    const int albums = lib.albumCount();
    const velmora::scan::Look::LookTimes firstTimesSeen = lib.look().lastLookTimes();
    const LookResult second = look(lib, [&lib]() { lib.incrementalScan(); });

    const velmora::scan::Look::LookTimes firstTimes = firstTimesSeen;
    const int cores = scan::LookReaders::coreCount();
    const double filesPerSecond = files.size() / (first.ms / 1000.0);
    const double bareFilesPerSecond = files.size() / (bareMs / 1000.0);
    if (albumDb.isEmpty())
        std::printf("looks through the library's own entry (the look thread; librarian neighbour not installed)\n");
    else
        std::printf("looks through the library's own entry, the found folders identified against %s\n", qPrintable(albumDb));
    std::printf(!sleeves        ? "the sleeve pass out of the files is not installed (VELMORA_BENCH_SLEEVES=1 installs it)\n"
                : sleeveMode == 2 ? "the sleeve pass runs after the look, opening every album's first file again\n"
                                  : "the sleeve pass out of the files runs after the look, as in the program\n");
    std::printf("%-52s %9d\n", "cores the look may use", cores);
    std::printf("%-52s %9s\n", "load of the machine", qPrintable(bench::machineLoad()));
    std::printf("%-52s %9d\n", "reader threads of the look", velmora::scan::Look::lookReaderThreads());
    std::printf("%-52s %9.0f %-4s  (%.1f ms)\n", "bare TagLib loop, one thread (FileRef, tag(), properties())",
                bareFilesPerSecond, "f/s", bareMs);
    bench::figure("bare loop, time on the processor a file", bareCpuMs * 1000 / files.size(), "us", "-");
    bench::figure("a look's reader, time on the processor a file", readerCpuMs * 1000 / files.size(), "us",
                  "half of before");
    std::printf("%-52s %9.0f %-4s  (%.1f ms, %d albums, %s)\n", "first look", filesPerSecond, "f/s", first.ms, albums,
                first.saved ? "saved" : "NOT SAVED");
    bench::figure("first look against the bare loop", first.ms / bareMs, "x",
                  cores >= 8 ? "<= 0.5 x (8 cores)" : cores <= 2 ? "<= 1.0 x (2 cores)" : "<= 0.5 x on 8 cores, 1.0 x on 2");
    bench::figure("  its time on the processor, all threads", first.cpuMs, "ms", "-");
    bench::figure("  its walk", double(firstTimes.walkMs), "ms", "-");
    bench::figure("  its reading", double(firstTimes.readMs), "ms", "-");
    bench::figure("  its commit", double(firstTimes.commitMs), "ms", "< 250 ms");
    bench::figure("  its commit, time on the processor", double(firstTimes.commitCpuMs), "ms", "-");
    if (sleeves) {
        bench::figure("  its sleeve pass out of the files", sleeveNs.load() / 1e6, "ms", "-");
        bench::figure("  its sleeve pass, time on the processor", sleeveCpuUs.load() / 1e3, "ms", "-");
        bench::figure("  albums its sleeve pass probed", double(sleeveProbed.load()), "", "-");
    }
    bench::figure(second.saved ? "second look, nothing changed" : "second look NOT SAVED", second.ms, "ms", "< 150 ms");
    bench::figure(peakFromHere ? "peak memory during the first look (VmHWM)" : "peak memory of the process (ru_maxrss)",
                  firstPeak, "MiB", "< 150 MB");
    return 0;
}
