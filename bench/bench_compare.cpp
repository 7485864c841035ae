// How long a comparison takes to prepare: two 5-minute versions decoded, measured and lined up
// (the second 250 ms late, 3 dB down and drifting, so the whole-song path runs too), on all cores
// and on one; and the warp of two 10-minute performances with its memory. Files are made by sox.
#include "audio/compare/preparation.h"
#include "audio/perfwarp/perfwarp.h"

#include "benchsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cstdio>

#include <sched.h>

namespace {

bool oneCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(sched_getcpu(), &set);
    return sched_setaffinity(0, sizeof(set), &set) == 0;
}

QVariantList tracklist(const QString &path, int seconds)
{
    return {QVariantMap{{"title", "Lanterns"}, {"path", path}, {"time", QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'))}}};
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = velmora::bench::argumentList(argc, argv);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.flac"), b = dir.filePath("b.flac");
    // Noise in bursts under a slow tremolo, the second copy slower by 0.05 % (30 ms a minute).
    if (!velmora::bench::runTool("sox", {"-n", "-r", "44100", "-b", "16", "-c", "2", a, "synth", "300", "pinknoise",
                                         "tremolo", "2.3", "80", "gain", "-8"})
        || !velmora::bench::runTool("sox", {a, "-r", "96000", "-b", "24", b, "speed", "0.9995", "pad", "0.25", "0", "gain", "-3"})) {
        std::fprintf(stderr, "bench_compare: sox could not make the versions\n");
        return 1;
    }
    velmora::CompareRequest request;
    request.picks = {QVariantMap{{"dir", "/a"}}, QVariantMap{{"dir", "/b"}}};
    request.tracklistsRead = true;
    request.pageTracklist = tracklist(a, 300);
    request.tracklists = {tracklist(a, 300), tracklist(b, 300)};
    request.atMs = 30000;
    request.dacRates = {44100, 48000, 96000};
    const bool single = args.contains("--one-core");
    if (single && !oneCore())
        std::fprintf(stderr, "bench_compare: could not keep to one core\n");
    std::printf("bench_compare: two 5-minute versions prepared (%s), best of 3\n", single ? "one core" : "all cores");
    double best = 1e9;
    QVariantMap result;
    for (int round = 0; round < 3; ++round) {
        std::atomic<bool> stop{false};
        QElapsedTimer t;
        t.start();
        result = velmora::cmp::prepare(request, stop, {});
        best = std::min(best, double(t.elapsed()));
    }
    const QVariantMap vb = result.value("versions").toList().value(1).toMap();
    std::printf("  B: aligned %d, lag %lld frames at %d Hz, drift %.1f ms/min, beat %d, error '%s'\n", vb.value("aligned").toBool(),
                vb.value("lag").toLongLong(), result.value("rate").toInt(), vb.value("driftMsPerMin").toDouble(),
                vb.value("beat").toBool(), qPrintable(result.value("error").toString() + vb.value("alignError").toString()));
    velmora::bench::figure("prepare two 5-minute versions", best, "ms", single ? "< 8000 ms on one core" : "< 3000 ms on 8 cores");

    // Two 10-minute performances of one tune, the second 10 % slower.
    const QString p = dir.filePath("p.flac"), q = dir.filePath("q.flac");
    const char *tune[] = {"A3", "C4", "E4", "A4", "G4", "E4", "D4", "C4", "B3", "G3", "F3", "E3"};
    if (!velmora::bench::runTool("sox", {"-n", "-r", "22050", "-b", "16", "-c", "2", dir.filePath("bar.wav"), "synth", "0.4",
                                         "pluck", tune[0], ":", "synth", "0.4", "pluck", tune[2], ":", "synth", "0.4", "pluck", tune[4],
                                         ":", "synth", "0.4", "pluck", tune[8]})
        || !velmora::bench::runTool("sox", {dir.filePath("bar.wav"), p, "repeat", "374"})
        || !velmora::bench::runTool("sox", {p, q, "tempo", "0.91"})) {
        std::fprintf(stderr, "bench_compare: sox could not make the performances\n");
        return 1;
    }
    velmora::bench::resetPeakMemory();
    const double before = velmora::bench::peakMemoryMiB();
    velmora::Transcoder::Job jp, jq;
    jp.path = p;
    jq.path = q;
    velmora::perfwarp::Chroma cp, cq;
    QElapsedTimer t;
    t.start();
    const QString e1 = velmora::perfwarp::chroma(jp, cp, nullptr);
    const QString e2 = velmora::perfwarp::chroma(jq, cq, nullptr);
    const double chromaMs = double(t.elapsed());
    t.restart();
    const velmora::perfwarp::Warp w = velmora::perfwarp::warp(cp, cq);
    const double warpMs = double(t.elapsed());
    std::printf("  performances: %zu and %zu frames, %zu points, cost %.3f%s\n", cp.frames.size(), cq.frames.size(),
                w.points.size(), w.cost, qPrintable(e1 + e2 + w.error));
    velmora::bench::figure("chroma of both 10-minute performances", chromaMs, "ms", "-");
    velmora::bench::figure("warp of two 10-minute performances", warpMs, "ms", "< 5000 ms");
    velmora::bench::figure("warp's memory beyond the start", velmora::bench::peakMemoryMiB() - before, "MiB",
                           "about 31 MB of directions for 12,900 frames");
    return 0;
}
