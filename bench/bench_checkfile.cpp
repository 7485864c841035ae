// How fast checkFile decodes a 16-bit 44.1 kHz stereo FLAC through, in seconds of audio per
// second of wall time on one core. The file is made here with sox and flac.
#include "library/checkfile.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr double audioSeconds = 600;
constexpr double goal = 200; // times real time
constexpr int rounds = 3;

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("bench.wav"));
    const QString flac = dir.filePath(QStringLiteral("bench.flac"));
    // Noise under a chord keeps the frames as busy as recorded music's.
    if (!velmora::bench::runTool(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("44100"),
                                     QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                     QStringLiteral("2"), wave, QStringLiteral("synth"),
                                     QString::number(audioSeconds), QStringLiteral("pinknoise"),
                                     QStringLiteral("sine"), QStringLiteral("440"), QStringLiteral("vol"),
                                     QStringLiteral("0.4")})
        || !velmora::bench::runTool(QStringLiteral("flac"), {QStringLiteral("--totally-silent"), QStringLiteral("-f"),
                                          QStringLiteral("-o"), flac, wave})) {
        std::fprintf(stderr, "bench_checkfile: could not make the FLAC file (sox and flac needed)\n");
        return 1;
    }
    QFile::remove(wave);

    double best = 0;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        const velmora::FileCheck check = velmora::checkFile(flac);
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        if (check.broken || check.inconclusive || check.heldSeconds < audioSeconds - 1) {
            std::fprintf(stderr, "bench_checkfile: unexpected verdict: %s\n", qPrintable(check.why));
            return 1;
        }
        best = std::max(best, check.heldSeconds / seconds);
    }
    std::printf("checkFile, FLAC 16-bit 44.1 kHz stereo, %g s of audio: %.0fx real time (best of %d)"
                "   goal: at least %.0fx   %s\n",
                audioSeconds, best, rounds, goal, best >= goal ? "met" : "NOT MET");
    return 0;
}
