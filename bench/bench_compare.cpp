// How long a comparison takes to prepare: two 5-minute versions decoded, measured and lined up
// (the second 250 ms late, 3 dB down and drifting, so the whole-song path runs too; then once more
// without the drift, where the waveform alone serves), on all cores
// and on one, wall and processor time, with the share of each stage (the decoding alone, the
// measuring, the lining up) and, in the same run, a plain baseline: both versions decoded whole
// and two FFTW cross-correlations of their envelopes; and once more with the loudness the
// library has already stored of them. Then the warp of two 10-minute performances
// with its memory. Files are made by sox, with its fixed random numbers so every run sees the same.
#include "audio/align/alignment.h"
#include "audio/compare/preparation.h"
#include "audio/compare/versionfacts.h"
#include "audio/perfwarp/perfwarp.h"

#include "benchsupport.h"
#include "machineload.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <cmath>
#include <complex>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include <fftw3.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>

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

// Processor time of the whole process in ms, every thread counted.
double processCpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Cost
{
    double wallMs = 1e18;
    double cpuMs = 1e18;
};

// The best of three runs of work, wall and processor time each.
Cost bestOf3(const std::function<void()> &work)
{
    Cost best;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        const double cpu = processCpuMs();
        t.start();
        work();
        best.wallMs = std::min(best.wallMs, double(t.nsecsElapsed()) / 1e6);
        best.cpuMs = std::min(best.cpuMs, processCpuMs() - cpu);
    }
    return best;
}

void both(const std::function<void(int)> &task)
{
    std::thread other(task, 1);
    task(0);
    other.join();
}

void show(const char *what, const Cost &c, const Cost &whole, const char *goal)
{
    char line[160];
    std::snprintf(line, sizeof line, "%s, processor time", what);
    velmora::bench::figure(what, c.wallMs, "ms", goal);
    velmora::bench::figure(line, c.cpuMs, "ms", "-");
    std::printf("    share of the preparation: %.0f %% of the wall, %.0f %% of the processor time\n",
                100.0 * c.wallMs / whole.wallMs, 100.0 * c.cpuMs / whole.cpuMs);
}

// The baseline's cross-correlation: where b's envelope best matches a's, in envelope steps,
// through one real FFTW transform of each and one back.
long correlate(const std::vector<float> &a, const std::vector<float> &b, int n)
{
    std::vector<double> in(size_t(n), 0.0);
    std::vector<double> back(static_cast<size_t>(n));
    std::vector<std::complex<double>> fa(size_t(n / 2 + 1)), fb(size_t(n / 2 + 1));
    auto *cfa = reinterpret_cast<fftw_complex *>(fa.data());
    auto *cfb = reinterpret_cast<fftw_complex *>(fb.data());
    static std::mutex planning; // making plans is not thread-safe
    fftw_plan pa, pb, pi;
    {
        std::lock_guard<std::mutex> lock(planning);
        pa = fftw_plan_dft_r2c_1d(n, in.data(), cfa, FFTW_ESTIMATE);
        pb = fftw_plan_dft_r2c_1d(n, in.data(), cfb, FFTW_ESTIMATE);
        pi = fftw_plan_dft_c2r_1d(n, cfa, back.data(), FFTW_ESTIMATE);
    }
    std::copy(a.begin(), a.begin() + std::min<size_t>(a.size(), size_t(n)), in.begin());
    fftw_execute(pa);
    std::fill(in.begin(), in.end(), 0.0);
    std::copy(b.begin(), b.begin() + std::min<size_t>(b.size(), size_t(n)), in.begin());
    fftw_execute(pb);
    for (size_t k = 0; k < fa.size(); ++k)
        fa[k] = std::conj(fa[k]) * fb[k];
    fftw_execute(pi);
    {
        std::lock_guard<std::mutex> lock(planning);
        fftw_destroy_plan(pa);
        fftw_destroy_plan(pb);
        fftw_destroy_plan(pi);
    }
    // The highest value, not the largest magnitude: noise under a tremolo leaves stray dips deeper
    // than the drift-smeared match, and these versions are not inverted.
    long best = 0;
    for (int k = 1; k < n; ++k)
        if (back[size_t(k)] > back[size_t(best)])
            best = k;
    return best > n / 2 ? best - n : best;
}

// The first difference of 12-sample means: a 4000-per-second envelope of 48000 Hz mono.
std::vector<float> envelope(const std::vector<float> &mono, size_t from, size_t count)
{
    std::vector<float> out;
    float last = 0;
    for (size_t i = from; i + 12 <= mono.size() && out.size() < count; i += 12) {
        float sum = 0;
        for (size_t k = 0; k < 12; ++k)
            sum += mono[i + k];
        out.push_back(sum / 12 - last);
        last = sum / 12;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = velmora::bench::argumentList(argc, argv);
    QTemporaryDir dir;
    const QString a = dir.filePath("a.flac"), b = dir.filePath("b.flac");
    // Noise in bursts under a slow tremolo, the second copy slower by 0.05 % (30 ms a minute).
    if (!velmora::bench::runTool("sox", {"-R", "-n", "-r", "44100", "-b", "16", "-c", "2", a, "synth", "300", "pinknoise",
                                         "tremolo", "2.3", "80", "gain", "-8"})
        || !velmora::bench::runTool("sox", {"-R", a, "-r", "96000", "-b", "24", b, "speed", "0.9995", "pad", "0.25", "0", "gain", "-3"})) {
        std::fprintf(stderr, "bench_compare: sox could not make the versions\n");
        return 1;
    }
    // The same copy without the drift: the waveform alone lines it up and the envelopes are given up.
    const QString c = dir.filePath("c.flac");
    if (!velmora::bench::runTool("sox", {"-R", a, "-r", "96000", "-b", "24", c, "pad", "0.25", "0", "gain", "-3"})) {
        std::fprintf(stderr, "bench_compare: sox could not make the steady copy\n");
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
    std::printf("bench_compare: two 5-minute versions prepared (%s), best of 3, load %s\n", single ? "one core" : "all cores",
                qPrintable(velmora::bench::machineLoad()));
    QVariantMap result;
    const Cost whole = bestOf3([&] {
        std::atomic<bool> stop{false};
        result = velmora::cmp::prepare(request, stop, {});
    });
    const QVariantMap vb = result.value("versions").toList().value(1).toMap();
    const QVariantMap va = result.value("versions").toList().value(0).toMap();
    std::printf("  B: aligned %d, lag %lld frames at %d Hz, drift %.4f ms/min, beat %d, error '%s'\n", vb.value("aligned").toBool(),
                vb.value("lag").toLongLong(), result.value("rate").toInt(), vb.value("driftMsPerMin").toDouble(),
                vb.value("beat").toBool(), qPrintable(result.value("error").toString() + vb.value("alignError").toString()));
    std::printf("  A: %.6f LUFS, peak %.6f dB, %lld ms; B: %.6f LUFS, peak %.6f dB, %lld ms\n", va.value("lufs").toDouble(),
                va.value("peakDb").toDouble(), va.value("durMs").toLongLong(), vb.value("lufs").toDouble(),
                vb.value("peakDb").toDouble(), vb.value("durMs").toLongLong());
    velmora::bench::figure("prepare two 5-minute versions", whole.wallMs, "ms", single ? "< 8000 ms on one core" : "< 3000 ms on 8 cores");
    velmora::bench::figure("prepare two 5-minute versions, processor time", whole.cpuMs, "ms", "-");
    if (args.contains("--prepare-only")) // for a profiler: the preparation and nothing else
        return 0;
    velmora::CompareRequest steadyRequest = request;
    steadyRequest.tracklists = {tracklist(a, 300), tracklist(c, 300)};
    QVariantMap steadyResult;
    const Cost steady = bestOf3([&] {
        std::atomic<bool> stop{false};
        steadyResult = velmora::cmp::prepare(steadyRequest, stop, {});
    });
    const QVariantMap vc = steadyResult.value("versions").toList().value(1).toMap();
    std::printf("  without the drift: aligned %d, lag %lld frames, drift %.4f ms/min, beat %d, error '%s'\n",
                vc.value("aligned").toBool(), vc.value("lag").toLongLong(), vc.value("driftMsPerMin").toDouble(),
                vc.value("beat").toBool(), qPrintable(steadyResult.value("error").toString() + vc.value("alignError").toString()));
    velmora::bench::figure("prepare two 5-minute versions without the drift", steady.wallMs, "ms", "-");
    velmora::bench::figure("prepare two 5-minute versions without the drift, processor time", steady.cpuMs, "ms", "-");

    // As the program prepares once the record page has had the versions' loudness measured: the
    // library's stored figures stand in for the meter.
    velmora::CompareRequest storedRequest = request;
    storedRequest.storedLufs = {QHash<int, double>{{0, va.value("lufs").toDouble()}}, QHash<int, double>{{0, vb.value("lufs").toDouble()}}};
    QVariantMap storedResult;
    const Cost stored = bestOf3([&] {
        std::atomic<bool> stop{false};
        storedResult = velmora::cmp::prepare(storedRequest, stop, {});
    });
    const QVariantMap vs = storedResult.value("versions").toList().value(1).toMap();
    std::printf("  with the loudness stored: lag %lld frames, drift %.4f ms/min, %lld ms, error '%s'\n", vs.value("lag").toLongLong(),
                vs.value("driftMsPerMin").toDouble(), vs.value("durMs").toLongLong(),
                qPrintable(storedResult.value("error").toString() + vs.value("alignError").toString()));
    velmora::bench::figure("prepare two 5-minute versions, their loudness stored", stored.wallMs, "ms", "-");
    velmora::bench::figure("prepare two 5-minute versions, their loudness stored, processor time", stored.cpuMs, "ms", "-");

    // The stages on their own, each version on its thread as the preparation runs them.
    velmora::Transcoder::Job jobs[2];
    jobs[0].path = a;
    jobs[1].path = b;
    const int rate = result.value("rate").toInt();
    const Cost decodeOnly = bestOf3([&] {
        both([&](int i) {
            velmora::Transcoder::Job own = jobs[i];
            own.rate = -1;
            velmora::Transcoder::decodeWithLayout(own, [](const float *, int, const std::vector<int> &) { return true; });
        });
    });
    show("  decoding both whole at their own rates", decodeOnly, whole, "-");
    const Cost measuring = bestOf3([&] {
        both([&](int i) {
            velmora::cmp::Info info = velmora::cmp::probe(jobs[i]);
            velmora::align::Features features;
            velmora::cmp::MeasureExtras extras;
            extras.features = &features;
            velmora::cmp::measure(jobs[i], rate, info, {}, nullptr, &extras);
        });
    });
    show("  measuring both (loudness, peak, envelopes)", measuring, whole, "-");
    // The same without the whole-song envelopes: what they cost is the difference.
    const Cost factsOnly = bestOf3([&] {
        both([&](int i) {
            velmora::cmp::Info info = velmora::cmp::probe(jobs[i]);
            velmora::cmp::measure(jobs[i], rate, info, {}, nullptr, nullptr);
        });
    });
    show("  measuring both without the envelopes (loudness, peak)", factsOnly, whole, "-");
    const Cost pointOnly = bestOf3([&] {
        velmora::align::Alignment r;
        velmora::align::FeatureLatch la, lb;
        la.put({}, true);
        lb.put({}, true);
        velmora::align::SharedFeatures shared;
        shared.made = &la;
        // Empty envelopes handed over: only the waveform part of the lining up is timed.
        velmora::align::alignAt(r, jobs[0], jobs[1], request.atMs, rate, &shared, &lb);
    });
    show("  lining up by the waveform alone", pointOnly, whole, "-");

    // The baseline: both decoded whole to 48000 Hz mono, then 1 s of envelope correlated at two points
    // within 30 s of the other (5 s smear under the drift by 10 steps, and a stray peak of the noise
    // wins at the first point).
    long baseLag = 0, baseLag2 = 0;
    const Cost baseline = bestOf3([&] {
        std::vector<float> mono[2];
        both([&](int i) {
            velmora::Transcoder::Job own = jobs[i];
            own.rate = 48000;
            mono[i].reserve(size_t(48000) * 301);
            velmora::Transcoder::decode(own, [&](const float *f, int n) {
                for (int k = 0; k < n; ++k)
                    mono[i].push_back((f[2 * k] + f[2 * k + 1]) * 0.5f);
                return true;
            });
        });
        for (int i = 0; i < 2; ++i) {
            const size_t at = size_t(48000) * size_t(request.atMs / 1000 + 60 * i);
            const std::vector<float> ea = envelope(mono[0], at, 4000);
            const std::vector<float> eb = envelope(mono[1], at, 120000);
            (i == 0 ? baseLag : baseLag2) = correlate(ea, eb, 262144);
        }
    });
    std::printf("  baseline: B late by %.2f ms at the start point, %.2f ms a minute later\n", baseLag / 4.0, baseLag2 / 4.0);
    velmora::bench::figure("baseline: decode both, two FFTW cross-correlations", baseline.wallMs, "ms", "-");
    velmora::bench::figure("baseline, processor time", baseline.cpuMs, "ms", "-");
    std::printf("  preparation against the baseline: %.2fx the wall (goal <= 1.2x), %.2fx the processor time (goal <= 2x)\n",
                whole.wallMs / baseline.wallMs, whole.cpuMs / baseline.cpuMs);
    std::printf("  without the drift against the baseline: %.2fx the wall, %.2fx the processor time\n",
                steady.wallMs / baseline.wallMs, steady.cpuMs / baseline.cpuMs);
    std::printf("  with the loudness stored against the baseline: %.2fx the wall, %.2fx the processor time\n",
                stored.wallMs / baseline.wallMs, stored.cpuMs / baseline.cpuMs);
    if (args.contains("--no-warp"))
        return 0;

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
    // The stages above leave freed heap that the warp would reuse unseen: give it back first.
    malloc_trim(0);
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
