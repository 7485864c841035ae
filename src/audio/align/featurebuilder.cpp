#include "featurebuilder.h"

#include "audio/align/monotap.h"

#include <algorithm>
#include <cmath>

namespace velmora::align {

FeatureBuilder::FeatureBuilder()
    : m_samples(kRing, 0.0f), m_window(periodicHann(kRing)), m_windowed(fftBuffer(kRing)), m_spectrum(fftBuffer(kRing + 2)),
      m_current(kRing / 2, 1.0), m_previous(kRing / 2, 1.0)
{
}

namespace {

// Bins to a product: each ratio is at most 1 + 1000 times the window's sum, so sixteen of them
// stay far inside a double's range.
constexpr int kBinsPerLog = 16;

// The sum over bins 1..n-1 of max(0, log now[k] - log before[k]), every value at least 1.
float rises(const double *now, const double *before, int n)
{
    double sum = 0;
    for (int from = 1; from < n; from += kBinsPerLog) {
        const int to = std::min(n, from + kBinsPerLog);
        double up = 1, down = 1;
        for (int k = from; k < to; ++k) {
            up *= std::max(now[k], before[k]);
            down *= before[k];
        }
        const double ratio = up / down;
        if (std::isfinite(up) && std::isfinite(ratio)) {
            sum += std::log(ratio);
        } else { // samples far beyond full scale
            for (int k = from; k < to; ++k)
                sum += std::max(0.0, std::log(now[k]) - std::log(before[k]));
        }
    }
    return float(sum);
}

} // namespace

void FeatureBuilder::feed(const float *frames, int count)
{
    if (count <= 0)
        return;
    feedMono(mixToMono(frames, count, m_mixed), count);
}

void FeatureBuilder::feedMono(const float *samples, int count)
{
    for (int f = 0; f < count; ++f) {
        m_samples[size_t(m_counter & kMask)] = samples[f];
        ++m_counter;
        if (--m_toLevel == 0) {
            m_toLevel = kHop;
            double sum = 0;
            for (int k = 1; k <= kLevelWindow; ++k) {
                const double s = m_samples[size_t((m_counter - k) & kMask)];
                sum += s * s;
            }
            m_rms.push_back(float(std::sqrt(sum / kLevelWindow)));
        }
        if (--m_toSpectrum == 0) {
            m_toSpectrum = kHop;
            const size_t start = size_t((m_counter - kRing) & kMask);
            double *windowed = m_windowed.get();
            for (size_t k = 0; k < size_t(kRing); ++k)
                windowed[k] = double(m_samples[(start + k) & size_t(kMask)]) * m_window[k];
            realFft(windowed, reinterpret_cast<Complex *>(m_spectrum.get()), kRing);
            const double *bins = m_spectrum.get();
            for (size_t k = 1; k < size_t(kRing / 2); ++k)
                m_current[k] = 1.0 + 1000.0 * std::sqrt(bins[2 * k] * bins[2 * k] + bins[2 * k + 1] * bins[2 * k + 1]);
            m_flux.push_back(m_first ? 0.0f : rises(m_current.data(), m_previous.data(), kRing / 2));
            m_first = false;
            std::swap(m_current, m_previous);
        }
    }
}

Features FeatureBuilder::finish() const
{
    const size_t n = m_flux.size();
    std::vector<double> sums(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + m_flux[i];
    Features result;
    result.onset.resize(n);
    for (size_t j = 0; j < n; ++j) {
        const size_t from = j >= 100 ? j - 100 : 0;
        const size_t to = std::min(n, j + 100);
        result.onset[j] = float(double(m_flux[j]) - (sums[to] - sums[from]) / double(to - from));
    }
    result.rmsDelta = difference(m_rms);
    return result;
}

} // namespace velmora::align
