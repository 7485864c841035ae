/*
 * Measures how far one signal lies behind another and whether that lag changes over time. xcorr
 * finds the strongest normalised match over a range of lags through an FFT. fitDrift runs it on
 * successive windows, turns each good match into a point of time and lag, and looks for the
 * straight line most points agree on, weighing it against the best line elsewhere. Nothing is kept
 * between calls, and a result that cannot be used comes back with ok false.
 */
#include "correlation.h"

#include "features.h"

#include <cmath>
#include <cstdlib>

namespace velmora::align {

// b must reach maxLag values beyond a on both sides, so shift i stands for lag i - maxLag: with
// maxLag 2000, a best shift of 2150 is a lag of 150. A positive lag means the match lies later in
// b.
Peak xcorr(const std::vector<float> &a, const std::vector<float> &b, int maxLag)
{
    Peak result;
    const size_t na = a.size();
    if (na < 200 || maxLag < 1 || b.size() < na + 2 * size_t(maxLag))
        return result;
    // A length of at least both sizes together keeps the circular product from wrapping onto the
    // shifts read below: 4000 and 8000 values take 16384.
    size_t n = 1;
    while (n < na + b.size())
        n <<= 1;
    double meanA = 0, meanB = 0;
    for (float v : a)
        meanA += v;
    for (float v : b)
        meanB += v;
    meanA /= double(na);
    meanB /= double(b.size());
    std::vector<Complex> fa(n), fb(n);
    std::vector<double> centredB(b.size());
    double energyA = 0;
    for (size_t i = 0; i < na; ++i) {
        const double v = double(a[i]) - meanA;
        fa[i] = Complex(v, 0);
        energyA += v * v;
    }
    for (size_t i = 0; i < b.size(); ++i) {
        centredB[i] = double(b[i]) - meanB;
        fb[i] = Complex(centredB[i], 0);
    }
    // A constant a has no shape to match and would make the normalisation divide by zero.
    if (!(energyA > 0))
        return result;
    fft(fa, false);
    fft(fb, false);
    // The conjugate makes this a correlation; without it the product would be a convolution.
    for (size_t k = 0; k < n; ++k)
        fa[k] = fb[k] * std::conj(fa[k]);
    fft(fa, true);
    // Running sums of squares give the energy of b under a at any shift by one subtraction.
    std::vector<double> squares(b.size() + 1, 0.0);
    for (size_t i = 0; i < b.size(); ++i)
        squares[i + 1] = squares[i] + centredB[i] * centredB[i];
    const int span = 2 * maxLag;
    std::vector<double> c(size_t(span) + 1, 0.0);
    int best = 0;
    for (int i = 0; i <= span; ++i) {
        const double energyB = squares[size_t(i) + na] - squares[size_t(i)];
        c[size_t(i)] = energyB > 0 ? fa[size_t(i)].real() / std::sqrt(energyB * energyA) : 0.0;
        if (std::fabs(c[size_t(i)]) > std::fabs(c[size_t(best)]))
            best = i;
    }
    result.peak = std::fabs(c[size_t(best)]);
    result.sign = c[size_t(best)] < 0 ? -1 : 1;
    result.lag = best - maxLag;
    double second = 0;
    int secondAt = -1;
    for (int j = 0; j <= span; ++j) {
        // Values within 20 of the best belong to the same peak's slopes and would pass for a
        // rival.
        if (std::abs(j - best) > 20 && std::fabs(c[size_t(j)]) > second) {
            second = std::fabs(c[size_t(j)]);
            secondAt = j;
        }
    }
    if (secondAt >= 0 && second > 0) {
        result.second = second;
        result.secondLag = secondAt - maxLag;
    }
    result.ok = true;
    return result;
}

// A peak of 0.6 is clear beside a second of 0.3 but not beside 0.5, which would call for 0.75.
bool isClear(const Peak &peak)
{
    const double second = peak.second < 1e-9 ? 1e-9 : peak.second;
    return peak.ok && peak.peak >= 0.5 && peak.peak >= 1.5 * second;
}

namespace {

struct Point
{
    double x;
    double y;
};

// Similarity normalised by both energies, with the means left in. A span reaching outside padded
// scores 0.
double plainDot(const std::vector<float> &first, size_t from, size_t len, const std::vector<float> &padded, long at)
{
    if (at < 0 || size_t(at) + len > padded.size())
        return 0;
    double products = 0, sa = 0, sb = 0;
    for (size_t j = 0; j < len; ++j) {
        const double x = first[from + j];
        const double y = padded[size_t(at) + j];
        products += x * y;
        sa += x * x;
        sb += y * y;
    }
    return sa > 0 && sb > 0 ? products / std::sqrt(sa * sb) : 0.0;
}

// Points are in seconds, so a point agrees when it lies within 15 ms of the line.
int inliersOf(const std::vector<Point> &points, double slope, double intercept)
{
    int count = 0;
    for (const Point &p : points)
        if (std::fabs(slope * p.x + intercept - p.y) <= 0.015)
            ++count;
    return count;
}

// The line through two points, or the flat line through one; false when it is too steep.
bool lineThrough(const Point &a, const Point &b, bool same, double *slope, double *intercept)
{
    if (same || b.x == a.x) {
        *slope = 0;
        *intercept = a.y;
        return true;
    }
    *slope = (b.y - a.y) / (b.x - a.x);
    *intercept = a.y - *slope * a.x;
    // A lag changing by more than 1 %, or 600 ms a minute, is not accepted as drift.
    return std::fabs(*slope) <= 0.01;
}

} // namespace

DriftFit fitDrift(const std::vector<float> &first, const std::vector<float> &second, double windowSeconds,
                  double lagSeconds)
{
    DriftFit fit;
    const size_t len = size_t(windowSeconds * 200);
    const size_t lag = size_t(lagSeconds * 200);
    // With lag zeros in front, index l + lag of padded is the place level with index l of first,
    // and every lag has values to read at both ends.
    std::vector<float> padded(lag, 0.0f);
    padded.insert(padded.end(), second.begin(), second.end());
    padded.insert(padded.end(), lag, 0.0f);
    if (len == 0 || first.size() < len)
        return fit;
    std::vector<Point> points;
    for (size_t l = 0; l + len <= first.size(); l += len) {
        if (padded.size() < l + len + 2 * lag)
            continue;
        const std::vector<float> window(first.begin() + long(l), first.begin() + long(l + len));
        const std::vector<float> against(padded.begin() + long(l), padded.begin() + long(l + len + 2 * lag));
        const Peak p = xcorr(window, against, int(lag));
        // Counted before the match is judged, so weak windows weigh against the fit in the final
        // share.
        ++fit.windows;
        if (!p.ok || p.peak < 0.3 || p.sign == -1)
            continue;
        double fraction = 0;
        // A parabola through the peak and its neighbours places the maximum between the 5 ms
        // steps, so both neighbours must be within range. Scores 0.8, 1.0 and 0.9 give a fraction
        // of about 0.17.
        if (-long(lag) < p.lag && p.lag < long(lag)) {
            const long centre = long(l + lag) + p.lag;
            const double t = plainDot(first, l, len, padded, centre - 1);
            const double u = plainDot(first, l, len, padded, centre);
            const double v = plainDot(first, l, len, padded, centre + 1);
            const double d = t - 2 * u + v;
            if (d < 0)
                fraction = std::clamp((t - v) * 0.5 / d, -0.5, 0.5);
        }
        points.push_back({(double(len) * 0.5 + double(l)) / 200.0, (p.lag + fraction) / 200.0});
    }
    if (points.size() < 3)
        return fit;
    double bestSlope = 0, bestIntercept = 0;
    int bestCount = -1;
    // Tries each pair of points, and each point alone as a flat line, so a few stray windows
    // cannot bend the result as they would in a fit through all points.
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i; j < points.size(); ++j) {
            double slope, intercept;
            if (!lineThrough(points[i], points[j], i == j, &slope, &intercept))
                continue;
            const int count = inliersOf(points, slope, intercept);
            if (count > bestCount) {
                bestCount = count;
                bestSlope = slope;
                bestIntercept = intercept;
            }
        }
    }
    if (bestCount < 0)
        return fit;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int n = 0;
    for (const Point &p : points) {
        if (std::fabs(bestSlope * p.x + bestIntercept - p.y) > 0.015)
            continue;
        sx += p.x;
        sy += p.y;
        sxx += p.x * p.x;
        sxy += p.x * p.y;
        ++n;
    }
    fit.inliers = n;
    // Least squares over the agreeing points sharpens the winning line. With one point, or no
    // spread in time, the candidate line stands.
    if (n >= 2 && n * sxx - sx * sx > 0) {
        bestSlope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        bestIntercept = (sy - bestSlope * sx) / n;
    }
    fit.slope = bestSlope;
    fit.intercept = bestIntercept;
    // A rival has to miss the fitted line by more than 0.1 s mid-song; otherwise slight variants
    // of the same line would count against it.
    const double xm = (points.front().x + points.back().x) / 2;
    const double fittedAtMiddle = bestSlope * xm + bestIntercept;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i; j < points.size(); ++j) {
            double slope, intercept;
            if (!lineThrough(points[i], points[j], i == j, &slope, &intercept))
                continue;
            if (std::fabs(slope * xm + intercept - fittedAtMiddle) > 0.1)
                fit.rival = std::max(fit.rival, inliersOf(points, slope, intercept));
        }
    }
    // The slope and counts are already filled in although ok stays false; searchSpeed uses such
    // inliers as its reference.
    if (fit.inliers < 4)
        return fit;
    fit.ambiguous = fit.inliers < 2 * fit.rival;
    // With 12 windows, 10 points and 7 inliers, a rival of 3 passes all three tests; a rival of 4
    // makes the fit ambiguous, as 7 is less than 8.
    fit.ok = fit.inliers >= 0.6 * double(points.size()) && fit.inliers >= 2 * fit.rival
             && fit.inliers >= 0.4 * double(fit.windows);
    return fit;
}

} // namespace velmora::align
