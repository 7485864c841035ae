/*
 * Finds the offset, drift and polarity of version B against version A. alignAt correlates 4 kHz
 * envelopes around the starting point for a coarse lag, then refineAt matches short snippets at
 * the comparison's rate, once near the start and once a minute later, for the exact lag and slope.
 * Without a clear or ambiguous peak, or when the later match hits the edge of its range,
 * alignByBeat fits a line to whole-song features, and searchSpeed retries with B at other speeds
 * if that fails. Results and error texts all go into one Alignment.
 */
#include "alignment.h"

#include "common/crashrecord.h"

#include <cmath>
#include <cstdlib>
#include <thread>

namespace velmora::align {

// Averages each twelve samples into one, which turns 48 kHz into 4 kHz. A remainder under twelve
// is dropped: 30 samples give 2 values.
std::vector<float> decimate12(const std::vector<float> &samples)
{
    std::vector<float> out;
    out.reserve(samples.size() / 12);
    for (size_t i = 0; i + 12 <= samples.size(); i += 12) {
        float sum = 0;
        for (size_t k = 0; k < 12; ++k)
            sum += samples[i + k];
        out.push_back(sum / 12.0f);
    }
    return out;
}

// Scores each shift by the plain sum of products. A sign of -1 turns the strongest inverted match
// into the maximum, so one comparison serves both polarities.
int fineSearch(const std::vector<float> &a, const std::vector<float> &b, int radius, int sign, bool *edge)
{
    // B must still cover A at the last shift: 100 samples with radius 10 need 120.
    if (a.empty() || b.size() < a.size() + 2 * size_t(radius))
        return -1;
    double bestScore = -1e300;
    int best = 0;
    for (int i = 0; i <= 2 * radius; ++i) {
        double score = 0;
        for (size_t j = 0; j < a.size(); ++j)
            score += double(b[size_t(i) + j]) * double(a[j]);
        score *= sign;
        if (score > bestScore) {
            bestScore = score;
            best = i;
        }
    }
    // A maximum at either end may still be rising outside the range, so the caller is told not to
    // rely on it.
    if (edge)
        *edge = best == 0 || best == 2 * radius;
    return best;
}

Refined refineAt(const Transcoder::Job &a, const Transcoder::Job &b, int64_t tMs, double coarseSeconds, int radius,
                 int sign, int rate)
{
    Refined r;
    std::vector<float> snippetA;
    const QString errorA = decodeMono(a, tMs, 250, rate, snippetA);
    // B is read from radius samples before the expected place, so a shift equal to radius confirms
    // the coarse guess. At 48 kHz with radius 108, tMs 8000 and coarse 0.5, d is 8.49775 s.
    const double d = coarseSeconds + double(tMs) / 1000.0 - double(radius) / rate;
    // Decoding starts on whole milliseconds, so it begins slightly early and the surplus is cut
    // off. In the example it starts at 8497 ms, sample 407856, while bs is 407892, so 36 samples
    // go.
    const int64_t bMs = int64_t(std::floor(d * 1000.0));
    if (bMs < 0) {
        r.error = !errorA.isEmpty() ? errorA : QStringLiteral("the other version starts too late to align here");
        return r;
    }
    if (!errorA.isEmpty()) {
        r.error = errorA;
        return r;
    }
    std::vector<float> snippetB;
    // 270 ms hold A's 250 ms, the rounding of up to 1 ms and both radii of 2.25 ms used by
    // alignAt.
    const QString errorB = decodeMono(b, bMs, 270, rate, snippetB);
    if (!errorB.isEmpty()) {
        r.error = errorB;
        return r;
    }
    const int64_t a0 = std::llround(double(rate) * double(tMs) / 1000.0);
    const int64_t b0 = std::llround(double(rate) * double(bMs) / 1000.0);
    const int64_t bs = std::llround(double(rate) * d);
    const int64_t skip = bs - b0;
    if (skip < 0 || skip >= int64_t(snippetB.size())) {
        r.error = QStringLiteral("could not read enough of the other version");
        return r;
    }
    snippetB.erase(snippetB.begin(), snippetB.begin() + long(skip));
    const int best = fineSearch(snippetA, snippetB, radius, sign, &r.edge);
    if (best < 0) {
        r.error = QStringLiteral("too little of the other version here to align");
        return r;
    }
    // With a best shift of 108 the example gives 108 + 407892 - 384000 = 24000 samples, exactly
    // 0.5 s.
    r.offset = best + bs - a0;
    return r;
}

namespace {

// Here alignPeak and alignSecond are shares of windows that agree, not correlations. The intercept
// is in seconds, and a slope of 0.0001 means 6 ms per minute, which counts as drift.
void fillFromFit(Alignment &result, const DriftFit &fit, int rate)
{
    result.aligned = true;
    result.beat = true;
    result.inverted = false;
    result.ambiguous = false;
    result.lag = std::llround(double(rate) * fit.intercept);
    result.slope = fit.slope;
    result.driftMsPerMin = fit.slope * 60000.0;
    result.drift = std::fabs(result.driftMsPerMin) > 2;
    result.alignPeak = fit.windows > 0 ? double(fit.inliers) / fit.windows : 0.0;
    result.alignSecond = fit.windows > 0 ? double(fit.rival) / fit.windows : 0.0;
}

std::vector<float> slice(const std::vector<float> &v, size_t from, size_t count)
{
    from = std::min(from, v.size());
    count = std::min(count, v.size() - from);
    return std::vector<float>(v.begin() + long(from), v.begin() + long(from + count));
}

// Whether A's span from p goes on for at least ms, found by reading its last 250 ms: the 48 kHz
// samples from a later start fall on the same grid, one every 1/48 ms.
bool reaches(const Transcoder::Job &a, int64_t p, int64_t ms)
{
    std::vector<float> tail;
    const QString error = decodeMono(a, p + ms - 250, 250, 0, tail);
    return error.isEmpty() && tail.size() >= size_t(250 * 48);
}

} // namespace

// Resamples B's features at 40 speeds from 0.98 to 1.02 and keeps the fit with the most agreeing
// windows. Returns true only after filling result; on false, a stop included, result is untouched.
bool searchSpeed(Alignment &result, const std::vector<float> &envA, const std::vector<float> &envB,
                 double windowSeconds, const DriftFit &reference, const Transcoder::Job &a, int rate)
{
    // At 200 values a second this is ten minutes of A and ten and a half of B; the extra keeps B
    // long enough after division by 1.02.
    const std::vector<float> first = slice(envA, 0, 120000);
    const std::vector<float> second = slice(envB, 0, 126000);
    DriftFit kept;
    double keptFactor = 0;
    bool haveKept = false;
    for (int k = -20; k <= 20; ++k) {
        // Unchanged speed is what the caller's reference fit already covers.
        if (k == 0)
            continue;
        if (a.stop && a.stop->load())
            return false;
        const double f = 1.0 + k / 1000.0;
        const size_t count = size_t(std::floor(double(second.size()) / f));
        std::vector<float> resampled(count, 0.0f);
        // Value i is interpolated at place i * f of B: for f = 1.01, value 150 is halfway between
        // 151 and 152.
        for (size_t i = 0; i < count; ++i) {
            const double at = double(i) * f;
            const size_t here = size_t(at);
            const double fraction = at - double(here);
            if (here + 1 >= second.size())
                resampled[i] = 0.0f;
            else
                resampled[i] = float(fraction * second[here + 1] + (1 - fraction) * second[here]);
        }
        const DriftFit fit = fitDrift(first, resampled, windowSeconds, 10);
        // The true speed is the tried factor times the slope left in the fit. Factor 1.02 with
        // slope 0.008 makes 1.02816, beyond the 2.5 % allowed.
        if (std::fabs((1 + fit.slope) * f - 1) > 0.025)
            continue;
        if (fit.ok && (!haveKept || fit.inliers > kept.inliers)) {
            kept = fit;
            keptFactor = f;
            haveKept = true;
        }
        if (haveKept && kept.inliers >= kept.windows)
            break;
    }
    if (!haveKept)
        return false;
    // A changed speed must win clearly: over a reference of 8 inliers it needs 12, over 3 it needs
    // 6.
    if (!(kept.inliers > reference.inliers + 2 && 2 * kept.inliers >= 3 * reference.inliers))
        return false;
    result.aligned = true;
    result.beat = true;
    result.inverted = false;
    result.ambiguous = false;
    // The kept line is in resampled time and is scaled back to B's own. Factor 1.01, intercept 2 s
    // and slope 0 give a lag of 2.02 s and a slope of 0.01.
    result.lag = std::llround(double(rate) * keptFactor * kept.intercept);
    result.slope = (1 + kept.slope) * keptFactor - 1;
    result.driftMsPerMin = result.slope * 60000.0;
    result.drift = std::fabs(result.driftMsPerMin) > 2;
    result.alignPeak = kept.windows > 0 ? double(kept.inliers) / kept.windows : 0.0;
    result.alignSecond = kept.windows > 0 ? double(kept.rival) / kept.windows : 0.0;
    return true;
}

void alignByBeat(Alignment &result, const Transcoder::Job &a, const Transcoder::Job &b, int rate,
                 SharedFeatures *shared, FeatureLatch *madeB)
{
    // B's features are made (or waited for) on a thread of their own while A's are here.
    Features fb;
    QString errorB;
    std::thread other([&]() {
        velmora::platform::ensureAltSignalStack();
        if (madeB) {
            // A null from the latch means no features came from there, and B is decoded here after
            // all.
            if (const Features *made = madeB->wait()) {
                fb = *made;
                return;
            }
        }
        errorB = features(b, fb);
    });
    Features local;
    const Features *fa = &local;
    QString errorA;
    if (shared) {
        // Alignments sharing A block until the first has made the features, then reuse them, or
        // its error, without decoding again.
        std::call_once(shared->once, [&]() {
            if (shared->made) {
                if (const Features *made = shared->made->wait()) {
                    shared->features = *made;
                    return;
                }
            }
            shared->error = features(a, shared->features);
        });
        errorA = shared->error;
        fa = &shared->features;
    } else {
        errorA = features(a, local);
    }
    // Must precede every return: the thread writes to fb and errorB, and destroying an unjoined
    // std::thread ends the program.
    other.join();
    if (!errorA.isEmpty()) {
        result.alignError = errorA;
        return;
    }
    if (!errorB.isEmpty()) {
        result.alignError = errorB;
        return;
    }
    // A sixth of the song, within 8 to 20 s: a 60 s song gets 10 s windows, a 180 s song 20 s.
    const double win = std::clamp(double(fa->onset.size()) / 200.0 / 6.0, 8.0, 20.0);
    const DriftFit f1 = fitDrift(fa->onset, fb.onset, win, 10);
    if (f1.ambiguous)
        result.ambiguous = true;
    if (f1.ok) {
        fillFromFit(result, f1, rate);
        return;
    }
    // If the onsets do not agree, changes in level are tried with 3 s windows. An ambiguity noted
    // so far stays unless a later fit succeeds and clears it.
    const DriftFit f2 = fitDrift(fa->rmsDelta, fb.rmsDelta, 3, 10);
    if (f2.ambiguous)
        result.ambiguous = true;
    if (f2.ok) {
        fillFromFit(result, f2, rate);
        return;
    }
    if (!searchSpeed(result, fa->onset, fb.onset, win, f1, a, rate))
        searchSpeed(result, fa->rmsDelta, fb.rmsDelta, 3, f2, a, rate);
}

void alignAt(Alignment &result, const Transcoder::Job &a, const Transcoder::Job &b, int64_t atMs, int rate,
             SharedFeatures *shared, FeatureLatch *madeB)
{
    result = Alignment();
    // B is read from up to 10 s before p, and r is how much of that exists: atMs 5000 gives bs 0
    // and r 5000.
    const int64_t p = std::max<int64_t>(atMs, 3000);
    const int64_t bs = std::max<int64_t>(p - 10000, 0);
    const int64_t r = p - bs;
    // Only the first kUsedMs of A's stretch and r + 30 s of B's are read (the wide search ends
    // 10 s past A's 20 s); a second more of each keeps the resampler's last filter off them.
    constexpr int64_t kUsedMs = 20000;
    constexpr int64_t kMarginMs = 1000;
    std::vector<float> samplesA, samplesB;
    // The two stretches are decoded side by side; A's error comes first as if one after the other.
    QString errorB;
    std::thread readB([&]() {
        velmora::platform::ensureAltSignalStack();
        errorB = decodeMono(b, bs, r + kUsedMs + 10000 + kMarginMs, 0, samplesB);
    });
    QString error = decodeMono(a, p, kUsedMs + kMarginMs, 0, samplesA);
    readB.join();
    if (error.isEmpty())
        error = errorB;
    if (!error.isEmpty()) {
        result.alignError = error;
        return;
    }
    const int64_t n = int64_t(samplesA.size());
    // Five seconds at 48 kHz.
    if (n < 240000) {
        result.alignError = QStringLiteral("too little of the song left here to align (%1 ms)").arg(n / 48);
        return;
    }
    const bool cutShort = n < (kUsedMs + kMarginMs) * 48;
    const int64_t h = std::min<int64_t>(n / 48, kUsedMs);
    const std::vector<float> envA = difference(decimate12(samplesA));
    std::vector<float> envB = difference(decimate12(samplesB));
    samplesA = {};
    samplesB = {};
    // Zeros stand in for what B lacks before its start, so index 40000 is always the place level
    // with A's start. With r = 5000, 20000 zeros are added.
    const int64_t front = 40000 - 4 * r;
    if (front > 0)
        envB.insert(envB.begin(), size_t(front), 0.0f);
    if (envB.size() < size_t(4 * h + 368000))
        envB.resize(size_t(4 * h + 368000), 0.0f);
    const size_t w = size_t(4 * h);
    Peak narrow;
    // Starting at 28000, 12000 before the level place, makes lag 0 mean no offset; the search
    // spans 3 s either way. The wide one below starts at 0 and spans 10 s.
    if (envA.size() >= w && envB.size() >= w + 52000)
        narrow = xcorr(slice(envA, 0, w), slice(envB, 28000, w + 24000), 12000);
    Peak chosen = narrow;
    if (!isClear(narrow) && envA.size() >= w && envB.size() >= w + 80000) {
        const Peak wide = xcorr(slice(envA, 0, w), slice(envB, 0, w + 80000), 40000);
        if (wide.ok && wide.peak > narrow.peak)
            chosen = wide;
    }
    result.inverted = chosen.sign == -1;
    result.alignPeak = chosen.peak;
    result.alignSecond = chosen.second;
    // Two strong peaks of similar height more than half a second apart, as repeating music gives:
    // 0.7 with 0.6 qualifies, since 0.8 * 0.7 is 0.56.
    result.ambiguous = chosen.ok && chosen.peak >= 0.5 && chosen.second >= 0.8 * chosen.peak
                       && std::abs(chosen.secondLag - chosen.lag) > 2000;
    if (isClear(chosen)) {
        const int radius = int(std::lround(rate * 0.00225));
        const double coarse = chosen.lag / 4000.0;
        const Refined first = refineAt(a, b, p + 5000, coarse, radius, chosen.sign, rate);
        if (!first.error.isEmpty()) {
            result.alignError = first.error;
            return;
        }
        if (!cutShort && reaches(a, p, 65250)) {
            const Refined second = refineAt(a, b, p + 65000, coarse, radius, chosen.sign, rate);
            if (second.error.isEmpty()) {
                // The match a minute on may lie outside the radius, so no slope can be taken from
                // it and the whole-song fit decides.
                if (second.edge) {
                    result.drift = true;
                    alignByBeat(result, a, b, rate, shared, madeB);
                    return;
                }
                // The two points are 60 s apart. At 48 kHz a difference of 144 samples is a slope
                // of 0.00005, or 3 ms per minute. If the second point fails to decode or match,
                // the slope stays 0.
                result.slope = double(second.offset - first.offset) / (double(rate) * 60.0);
                result.driftMsPerMin = double(second.offset - first.offset) * 1000.0 / rate;
                result.drift = std::fabs(result.driftMsPerMin) > 2;
            }
        }
        // Carries the offset back to A's time zero. With p = 10000 and that slope, 15 s of drift
        // take off 36 samples.
        result.lag = first.offset - std::llround(double(p + 5000) * result.slope * rate / 1000.0);
        result.aligned = !first.edge;
        return;
    }
    // An ambiguous match stays unaligned; the whole-song search is not asked to choose between its
    // peaks.
    if (!result.ambiguous) {
        result.mixDiffers = true;
        alignByBeat(result, a, b, rate, shared, madeB);
    }
}

} // namespace velmora::align
