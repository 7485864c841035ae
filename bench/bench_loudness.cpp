// How fast one track's loudness, range, true peak and DR are measured, in seconds of audio per
// second of processor time on one core, for 16/44.1 and 24/96 stereo FLAC at two lengths. The
// files are made here with sox and flac.
#include "audio/loudness/meter.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double goal = 60; // times real time per core
constexpr int rounds = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    struct Format
    {
        int rate;
        int bits;
    };
    std::printf("bench_loudness: one track measured on one core (loudness, range, true peak, DR), best of %d\n", rounds);
    for (const Format f : {Format{44100, 16}, Format{96000, 24}}) {
        for (const double seconds : {60.0, 600.0}) {
            const QString wave = dir.filePath(QStringLiteral("t.wav"));
            const QString flac = dir.filePath(QStringLiteral("t%1-%2-%3.flac").arg(f.rate).arg(f.bits).arg(seconds));
            // Noise under a chord keeps the frames as busy as recorded music's.
            if (!velmora::bench::runTool(QStringLiteral("sox"), {"-n", "-r", QString::number(f.rate), "-b", QString::number(f.bits), "-c", "2",
                                             wave, "synth", QString::number(seconds), "pinknoise", "sine", "440", "vol", "0.4"})
                || !velmora::bench::runTool(QStringLiteral("flac"), {"--totally-silent", "-f", "-o", flac, wave})) {
                std::fprintf(stderr, "bench_loudness: could not make the FLAC file (sox and flac needed)\n");
                return 1;
            }
            QFile::remove(wave);
            double best = 0;
            for (int i = 0; i < rounds; ++i) {
                velmora::Transcoder::Job job;
                job.path = flac;
                velmora::loud::Result r;
                const double start = velmora::bench::threadCpuMs() / 1e3;
                const QString why = velmora::loud::measureBoth(job, &r, nullptr, nullptr, nullptr, nullptr, {}, 0);
                const double spent = velmora::bench::threadCpuMs() / 1e3 - start;
                if (!why.isEmpty() || r.secs < seconds - 1) {
                    std::fprintf(stderr, "bench_loudness: the measurement failed: %s\n", qPrintable(why));
                    return 1;
                }
                best = std::max(best, r.secs / spent);
            }
            std::printf("  %d/%.1f FLAC, %4.0f s: %.0fx real time per core (goal >= %.0fx: %s)\n", f.bits, f.rate / 1000.0,
                        seconds, best, goal, best >= goal ? "met" : "missed");
        }
    }
    return 0;
}
