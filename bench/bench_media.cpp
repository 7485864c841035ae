// How fast the transcoder makes a phone's streams, in seconds of audio per second of processor
// time on one core: FLAC at 24 bits from a 24/96 source, Ogg Opus, and the exact FLAC of 16/44.1
// and 24/96 sources. The files are made here with sox; the bytes go to a sink that only counts.
// Then HLS: six-second segments of ALAC (and AAC) asked for as fast as the session makes them,
// the first one's time from the session's start, and the memory one session takes.
#include "audio/transcoder.h"
#include "media/hlssession.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

constexpr double seconds = 60;
constexpr int rounds = 3;

struct Case
{
    const char *label;
    const char *source;
    double goal; // times real time per core
    bool exact;
    bool opus;
};

// The session works on a thread of its own while this one waits: the process's time is the
// session's.
double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
    }
    return 0;
}

struct HlsFigures
{
    double firstMs = 0;      // from the session's start to its first segment
    double perSegmentMs = 0; // wall time per segment after the first
    double cpuPerSegmentMs = 0; // processor time of the whole process per segment
    double memoryMiB = 0;    // peak resident growth while the session ran
};

// One session over the whole track, every segment asked for at once after the one before.
bool hlsRun(const QString &path, int segments, bool aac, HlsFigures *figures)
{
    const double before = residentMiB();
    const bool peakKnown = velmora::bench::resetPeakMemory();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = processCpuMs();
    auto maker = [path](velmora::Transcoder::Job *job, QString *, const std::atomic<bool> *, int64_t offsetMs) {
        job->path = path;
        job->startMs = offsetMs;
        return 0;
    };
    auto session = std::make_shared<velmora::hls::Session>(maker, segments, 0, aac);
    qint64 firstAt = 0;
    for (int k = 0; k < segments; ++k) {
        for (const velmora::hls::Kind kind : {velmora::hls::Alac, velmora::hls::Aac}) {
            if (kind == velmora::hls::Aac && !aac)
                continue;
            QByteArray bytes;
            QString error;
            if (session->waitSegment(k, &bytes, &error, 45000, kind) != velmora::hls::WaitResult::Ready) {
                std::fprintf(stderr, "bench_media: HLS segment %d failed: %s\n", k, qPrintable(error));
                return false;
            }
        }
        if (k == 0)
            firstAt = clock.elapsed();
    }
    const qint64 total = clock.elapsed();
    const double cpu = processCpuMs() - cpuStart;
    session.reset();
    figures->cpuPerSegmentMs = cpu / segments;
    figures->firstMs = double(firstAt);
    figures->perSegmentMs = double(total - firstAt) / (segments - 1);
    figures->memoryMiB = (peakKnown ? velmora::bench::peakMemoryMiB() : residentMiB()) - before;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    struct Source
    {
        const char *name;
        int rate;
        int bits;
    };
    for (const Source s : {Source{"cd.flac", 44100, 16}, Source{"hi.flac", 96000, 24}}) {
        // Noise under a tone keeps the encoders as busy as recorded music does.
        if (!velmora::bench::runTool(QStringLiteral("sox"),
                                     {"-n", "-r", QString::number(s.rate), "-b", QString::number(s.bits), "-c", "2",
                                      dir.filePath(QString::fromLatin1(s.name)), "synth", QString::number(seconds),
                                      "pinknoise", "sine", "440", "vol", "0.4"})) {
            std::fprintf(stderr, "bench_media: could not make the FLAC files (sox needed)\n");
            return 1;
        }
    }
    std::printf("bench_media: one %.0f s track transcoded on one core, best of %d\n", seconds, rounds);
    const Case cases[] = {
        {"FLAC 24-bit 48 kHz from 24/96", "hi.flac", 40, false, false},
        {"Opus 160 kb/s from 16/44.1", "cd.flac", 60, false, true},
        {"Opus 160 kb/s from 24/96", "hi.flac", 60, false, true},
        {"exact FLAC of 16/44.1", "cd.flac", 100, true, false},
        {"exact FLAC of 24/96", "hi.flac", 100, true, false},
    };
    bool failed = false;
    for (const Case &c : cases) {
        double best = 0;
        qint64 bytes = 0;
        for (int i = 0; i < rounds; ++i) {
            velmora::Transcoder::Job job;
            job.path = dir.filePath(QString::fromLatin1(c.source));
            job.exact = c.exact;
            if (c.opus)
                job.codec = QStringLiteral("opus");
            bytes = 0;
            const double start = velmora::bench::threadCpuMs() / 1e3;
            const QString why = velmora::Transcoder::run(job, [&bytes](const char *, int size) {
                bytes += size;
                return true;
            });
            const double spent = velmora::bench::threadCpuMs() / 1e3 - start;
            if (!why.isEmpty() || bytes == 0) {
                std::fprintf(stderr, "bench_media: %s failed: %s\n", c.label, qPrintable(why));
                failed = true;
                break;
            }
            best = std::max(best, seconds / spent);
        }
        if (best > 0)
            std::printf("  %-32s %6.0fx real time per core, %7.1f KiB (goal >= %.0fx: %s)\n", c.label, best,
                        bytes / 1024.0, c.goal, best >= c.goal ? "met" : "missed");
    }

    // A 60 s track is ten segments; the best of the rounds is kept for each figure.
    std::printf("bench_media: HLS of a %.0f s 16/44.1 track, segments of 6 s asked for as they come, best of %d\n",
                seconds, rounds);
    for (const bool aac : {false, true}) {
        HlsFigures best{1e9, 1e9, 1e9, 0};
        for (int i = 0; i < rounds; ++i) {
            HlsFigures f;
            if (!hlsRun(dir.filePath(QStringLiteral("cd.flac")), int(seconds / 6), aac, &f)) {
                failed = true;
                break;
            }
            best.firstMs = std::min(best.firstMs, f.firstMs);
            best.perSegmentMs = std::min(best.perSegmentMs, f.perSegmentMs);
            best.cpuPerSegmentMs = std::min(best.cpuPerSegmentMs, f.cpuPerSegmentMs);
            best.memoryMiB = std::max(best.memoryMiB, f.memoryMiB);
        }
        if (failed)
            break;
        const char *label = aac ? "ALAC and AAC" : "ALAC alone";
        const double times = 6000 / best.perSegmentMs;
        std::printf("  %-14s %6.0f ms a segment (goal < 250: %s), %5.0fx real time (goal >= 24x: %s); "
                    "%.0f ms of processor time a segment\n",
                    label, best.perSegmentMs, best.perSegmentMs < 250 ? "met" : "missed", times,
                    times >= 24 ? "met" : "missed", best.cpuPerSegmentMs);
        std::printf("  %-14s first segment %4.0f ms after the start (goal < 600: %s), memory %5.1f MiB "
                    "(goal < 40: %s)\n",
                    label, best.firstMs, best.firstMs < 600 ? "met" : "missed", best.memoryMiB,
                    best.memoryMiB < 40 ? "met" : "missed");
    }
    return failed ? 1 : 0;
}
