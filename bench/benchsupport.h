// What the benchmarks share: a home of their own in a temporary folder, the shape of a generated
// library, a figure printed beside its goal, and the process's peak memory.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QVariant>

#include "librarian/librarian.h"
#include "library/places/musicfolders.h"
#include "records/recordsfolder.h"
#include "library/scan/look.h"

#include <algorithm>
#include <functional>

#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace velmora::bench {

// HOME and the XDG folders in a fresh temporary folder, set before the application object exists.
class BenchHome
{
public:
    BenchHome()
        : m_dir(QDir::tempPath() + QStringLiteral("/velmora-bench-XXXXXX"))
    {
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
        qputenv("XDG_DATA_HOME", (m_dir.path() + QStringLiteral("/.local/share")).toLocal8Bit());
        qputenv("XDG_CACHE_HOME", (m_dir.path() + QStringLiteral("/.cache")).toLocal8Bit());
        mb::setDataDir(m_dir.path() + QStringLiteral("/.local/share/velmora"));
        // The libraries the benchmark opens organise as the program's do.
        Librarian::install();
    }
    QString path() const { return m_dir.path(); }
    bool isValid() const { return m_dir.isValid(); }

private:
    QTemporaryDir m_dir;
};

// The generated libraries: album i of artist i / 10, under the music folder.
inline QString albumFolder(const QString &music, int album)
{
    return music + QStringLiteral("/Artist %1/Album %2").arg(album / 10).arg(album);
}

// Every "hw:C,D" becomes ALSA's null device, through a configuration written into dir.
inline bool useAlsaNull(const QString &dir)
{
    const QString conf = dir + QStringLiteral("/alsa-bench.conf");
    QFile f(conf);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("pcm.!hw {\n  @args [ CARD DEV SUBDEV ]\n  @args.CARD { type string default \"0\" }\n"
            "  @args.DEV { type integer default 0 }\n  @args.SUBDEV { type integer default -1 }\n"
            "  type null\n}\n");
    f.close();
    qputenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf).toUtf8());
    return true;
}

// The middle one of the values (the upper of the two middle ones), 0 for none.
inline double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

inline void figure(const char *what, double value, const char *unit, const char *goal)
{
    // A ratio is shown to the hundredth: 0.52 against a goal of 0.5 must not read as met.
    const bool ratio = unit[0] == 'x' && unit[1] == '\0';
    std::printf(ratio ? "%-52s %9.2f %-4s  goal %s\n" : "%-52s %9.1f %-4s  goal %s\n", what, value, unit, goal);
}

// Runs a tool that makes a benchmark's files; true when it ended well.
inline bool runTool(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, arguments);
    return p.waitForFinished(600000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// CPU time of the calling thread in ms: on a busy machine it moves far less than the wall clock.
inline double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// CPU time of the whole process, every thread, in ms.
inline double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The peak resident memory in MiB since the last resetPeakMemory (VmHWM), or since the process
// began (ru_maxrss) where the kernel does not offer the first.
inline double peakMemoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Starts the peak over from the memory in use now; false where the kernel cannot.
inline bool resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

// Runs the event loop until `done` holds, for at most 30 s; false when it never did.
inline bool spinUntil(const std::function<bool()> &done)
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

inline void spinFor(int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// What a Loader holds, or null.
inline QObject *loadedItem(QObject *loader)
{
    return loader ? loader->property("item").value<QObject *>() : nullptr;
}

// Runs the benchmark again as a child process with `arguments` (its errors shown) and gives the
// words of its last line of output, which must begin with "figures" and hold at least `count`
// words; empty when the child failed or said something else.
inline QList<QByteArray> childFigures(const QString &program, const QStringList &arguments, int count)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(program, arguments);
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        return {};
    const QList<QByteArray> words = child.readAllStandardOutput().trimmed().split('\n').last().split(' ');
    if (words.size() < count || words.at(0) != "figures")
        return {};
    return words;
}

// The command line before any application object exists (a benchmark's child is told by it).
inline QStringList argumentList(int argc, char **argv)
{
    QStringList a;
    for (int i = 0; i < argc; ++i)
        a << QString::fromLocal8Bit(argv[i]);
    return a;
}

// Runs the event loop until the library's busy flag falls (a look and the count that follows it)
// and no look waits for a drive check or its turn, for at most ten minutes. The flag is looked at
// between events: within the event that ends a look it falls and rises again when the count starts.
template<typename Library>
void waitWhileBusy(Library &lib)
{
    QElapsedTimer waited;
    waited.start();
    const auto busy = [&lib]() {
        return lib.scanning() || lib.musicFolders().driveCheckRunning() || lib.look().lookQueued();
    };
    while (busy() && waited.elapsed() < 600000) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

} // namespace velmora::bench
