// How fast the transcoder makes a phone's streams, in seconds of audio per second of processor
// time on one core: FLAC at 24 bits from a 24/96 source, Ogg Opus, and the exact FLAC of 16/44.1
// and 24/96 sources. The files are made here with sox; the bytes go to a sink that only counts.
#include "audio/transcoder.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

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
    return failed ? 1 : 0;
}
