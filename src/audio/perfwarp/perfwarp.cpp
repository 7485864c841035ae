/*
 * Turns a performance into a sequence of pitch-class profiles and finds which moments of two such
 * sequences belong together. chroma decodes to 22050 Hz, takes overlapping spectra, folds their
 * energy into twelve classes, then smooths and normalises them. warp fills a banded table of path
 * costs over two of these sequences, walks back from the best end and thins the path to a point
 * about every half second. Both need at least 20 frames and report failure as text.
 */
#include "perfwarp.h"

#include "audio/align/features.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora::perfwarp {

QString chroma(const Transcoder::Job &job, Chroma &out, std::atomic<bool> *stop)
{
    constexpr int size = 4096;
    // Chroma::hopMs is written out from this hop and the 22050 Hz rate, and warp turns frame
    // numbers into times with it, so the three must change together.
    constexpr int hop = 1024;
    Transcoder::Job at22k = job;
    at22k.rate = 22050;
    std::vector<float> ring(size, 0.0f);
    const std::vector<double> window = align::periodicHann(size);
    std::vector<align::Complex> buffer(size);
    std::vector<int> pitchClass(size / 2, -1);
    for (int i = 2; i < size / 2; ++i) {
        // Bins are about 5.38 Hz apart, so bins 11 to 743 fall inside the 55 to 4000 Hz limits and
        // the others keep -1.
        const double f = i * 22050.0 / size;
        if (f < 55 || f > 4000)
            continue;
        // Semitones from A at 440 Hz, wrapped to 0 to 11. Adding 12 mends the negative remainder:
        // middle C at 261.6 Hz is -9, which becomes 3.
        pitchClass[size_t(i)] = int(((std::lround(12 * std::log2(f / 440)) % 12) + 12) % 12);
    }
    std::vector<std::array<float, 12>> raw;
    int64_t counter = 0;
    const QString error = Transcoder::decode(at22k, [&](const float *frames, int count) {
        if (stop && stop->load())
            return false;
        for (int f = 0; f < count; ++f) {
            ring[size_t(counter % size)] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
            ++counter;
            // The first spectrum waits for a full ring at sample 4096; after that one follows at
            // each 1024 samples.
            if (counter < size || counter % hop != 0)
                continue;
            // Unrolls the ring from its oldest sample so that the window lies over the samples in
            // time order. At counter 5120 the reading starts at slot 1024.
            for (int k = 0; k < size; ++k)
                buffer[size_t(k)] = align::Complex(double(ring[size_t((counter - size + k) % size)]) * window[size_t(k)], 0);
            align::fft(buffer, false);
            std::array<float, 12> sums{};
            // For real input the upper half of the spectrum mirrors the lower, so half the bins
            // are enough.
            for (int i = 1; i < size / 2; ++i) {
                const int c = pitchClass[size_t(i)];
                if (c >= 0)
                    sums[size_t(c)] += float(std::norm(buffer[size_t(i)]));
            }
            // The logarithm keeps a few loud partials from drowning the other classes; silence
            // stays at exactly 0.
            for (float &s : sums)
                s = float(std::log(1.0 + 100.0 * s));
            raw.push_back(sums);
        }
        return true;
    });
    // Asked before the decoder's error, so a stop is reported as such whatever the decoder says.
    if (stop && stop->load())
        return QStringLiteral("stopped");
    if (!error.isEmpty())
        return error;
    // Twenty frames take 4096 + 19 * 1024 = 23552 samples, a little over a second.
    if (raw.size() < 20)
        return QStringLiteral("too short");
    Chroma result;
    result.frames.resize(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        std::array<double, 12> sum{};
        // Sums up to nine neighbouring frames, about 0.4 seconds. Fewer at the ends do no harm,
        // since the length is divided out below.
        for (long k = long(i) - 4; k <= long(i) + 4; ++k) {
            if (k < 0 || k >= long(raw.size()))
                continue;
            for (size_t c = 0; c < 12; ++c)
                sum[c] += raw[size_t(k)][c];
        }
        double length = 0;
        for (double v : sum)
            length += v * v;
        // The small term keeps a silent frame from dividing by zero; it stays all zeros.
        length = std::sqrt(length) + 1e-9;
        for (size_t c = 0; c < 12; ++c)
            result.frames[i][c] = float(sum[c] / length);
    }
    // out is written on success alone; the early returns leave it as it was.
    out = std::move(result);
    return {};
}

namespace {

constexpr double kUnreachable = std::numeric_limits<double>::infinity();
// Marks a cell no path has reached; it must differ from the step codes 0, 1 and 2.
constexpr uint8_t kNoWay = 255;

// One minus the cosine of two unit profiles: about 0 for the same harmony, 1 for nothing in common
// or a silent frame.
double localCost(const std::array<float, 12> &x, const std::array<float, 12> &y)
{
    double dot = 0;
    for (size_t c = 0; c < 12; ++c)
        dot += double(x[c]) * double(y[c]);
    return 1.0 - dot;
}

} // namespace

// Dynamic time warping from the first frame of both. Each step moves forward in A and in B, by one
// frame in both or by two in one of them.
Warp warp(const Chroma &a, const Chroma &b)
{
    Warp result;
    const long n = long(a.frames.size());
    const long m = long(b.frames.size());
    if (n < 20 || m < 20) {
        result.error = QStringLiteral("too short");
        return result;
    }
    if (3 * n < m || 3 * m < n) {
        result.error = QStringLiteral("the two are too different in length");
        return result;
    }
    // Half the band's width in frames of B: five seconds plus 15% of B, at most 1200. With the
    // usual hop and 4000 frames this is 107 + 600 = 707.
    const long t = std::min<long>(long(5000.0 / b.hopMs) + long(double(m) * 0.15), 1200);
    const long cells = 2 * t + 1;
    // Where each row's band starts in B and how many cells it holds, worked out once.
    std::vector<long> starts(static_cast<size_t>(n)), widths(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        starts[size_t(i)] = std::max<long>(std::lround(double(i) * double(m) / double(n)) - t, 0);
        // Near the end of B the band is cut off so that no cell points past the last frame.
        widths[size_t(i)] = std::min<long>(cells, m - starts[size_t(i)]);
    }
    const auto start = [&starts](long i) { return starts[size_t(i)]; };
    const auto width = [&widths](long i) { return widths[size_t(i)]; };
    // The walk back needs the step of every cell, one byte each. The costs need three rows, since
    // no step reaches further back than i - 2.
    std::vector<uint8_t> way(size_t(n * cells), kNoWay);
    std::vector<double> rows[3] = {std::vector<double>(size_t(cells), kUnreachable),
                                   std::vector<double>(size_t(cells), kUnreachable),
                                   std::vector<double>(size_t(cells), kUnreachable)};
    // rows[i % 3] holds row i.
    const auto at = [&](long i, long j) -> double {
        if (i < 0 || j < 0)
            return kUnreachable;
        const long k = j - start(i);
        if (k < 0 || k >= width(i))
            return kUnreachable;
        return rows[size_t(i % 3)][size_t(k)];
    };
    // Where the path ends when the corner cannot be reached: the finite cell of the last row or
    // the last column nearest the corner. A performance at exactly half the tempo has a few more
    // than twice the frames (the analysis window), and the steps' slope of 2 falls just short.
    long endI = -1, endJ = -1;
    double endCost = kUnreachable;
    // Keeps the candidate with the fewest frames left to the corner, and the cheaper one on a tie.
    // With 100 frames in A and 201 in B the furthest reach is (99, 198), at distance 2.
    const auto offerEnd = [&](long i, long j, double d) {
        if (!std::isfinite(d))
            return;
        const long distance = (n - 1 - i) + (m - 1 - j);
        const long kept = endI < 0 ? -1 : (n - 1 - endI) + (m - 1 - endJ);
        if (endI < 0 || distance < kept || (distance == kept && d < endCost)) {
            endI = i;
            endJ = j;
            endCost = d;
        }
    };
    // The single finite cell of row 0, so every path starts at the beginning of both.
    rows[0][0] = localCost(a.frames[0], b.frames[0]);
    way[0] = 0;
    for (long i = 1; i < n; ++i) {
        std::vector<double> &row = rows[size_t(i % 3)];
        // This storage still holds row i - 3, whose costs would otherwise pass for this row's.
        std::fill(row.begin(), row.end(), kUnreachable);
        const long s = start(i);
        const long w = width(i);
        for (long k = 0; k < w; ++k) {
            const long j = s + k;
            const double diagonal = at(i - 1, j - 1);
            const double longB = at(i - 1, j - 2);
            const double longA = i >= 2 ? at(i - 2, j - 1) : kUnreachable;
            // The comparisons below are strict, so the diagonal wins a tie.
            double best = diagonal;
            uint8_t dir = 0;
            if (longB < best) {
                best = longB;
                dir = 1;
            }
            if (longA < best) {
                best = longA;
                dir = 2;
            }
            if (!std::isfinite(best))
                continue;
            row[size_t(k)] = best + localCost(a.frames[size_t(i)], b.frames[size_t(j)]);
            way[size_t(i * cells + k)] = dir;
            if (i == n - 1 || j == m - 1)
                offerEnd(i, j, row[size_t(k)]);
        }
    }
    // A length ratio between 2 and 3 passes the check above, yet a slope of 2 can drop out of the
    // band. With 2000 and 5900 frames the last row's band starts at 4905, while the steps get no
    // further than 3998.
    if (endI < 0) {
        result.error = QStringLiteral("no path");
        return result;
    }
    const double end = endCost;
    std::vector<std::pair<long, long>> path;
    long i = endI, j = endJ;
    while (true) {
        path.emplace_back(i, j);
        if (i == 0 && j == 0)
            break;
        const long k = j - start(i);
        if (i < 0 || j < 0 || k < 0 || k >= width(i) || way[size_t(i * cells + k)] == kNoWay) {
            result.error = QStringLiteral("broken path");
            return result;
        }
        // Undoes the step stored for the cell: 0 is one frame in both, 1 is two in B, 2 is two in
        // A.
        switch (way[size_t(i * cells + k)]) {
        case 0: --i; --j; break;
        case 1: --i; j -= 2; break;
        default: i -= 2; --j; break;
        }
        // Must come before the next round, which looks up start(i) with this index.
        if (i < 0 || j < 0) {
            result.error = QStringLiteral("broken path");
            return result;
        }
    }
    std::reverse(path.begin(), path.end());
    // About half a second of A in whole frames: 500 / 46.44 rounds to 11, or 511 ms.
    const long every = std::max<long>(1, std::lround(500.0 / a.hopMs));
    double lastA = -1, lastB = -1;
    for (size_t p = 0; p < path.size(); ++p) {
        const bool last = p + 1 == path.size();
        // A step of two in A can jump over a multiple of every, so some gaps are longer. The
        // path's last cell is considered in any case.
        if (path[p].first % every != 0 && !last)
            continue;
        const double msA = double(path[p].first) * a.hopMs;
        const double msB = double(path[p].second) * b.hopMs;
        // Starting at -1 lets the point (0, 0) through.
        if (msA > lastA && msB > lastB) {
            result.points.emplace_back(msA, msB);
            lastA = msA;
            lastB = msB;
        }
    }
    if (result.points.size() < 2) {
        result.points.clear();
        result.error = QStringLiteral("no path");
        return result;
    }
    // The mean local cost along the path: a path that takes the longer steps visits fewer cells.
    result.cost = end / double(path.size());
    return result;
}

} // namespace velmora::perfwarp
