#include "featurebuilder.h"

#include <algorithm>
#include <cmath>

namespace velmora::align {

FeatureBuilder::FeatureBuilder()
    : m_samples(kRing, 0.0f), m_window(periodicHann(kRing)), m_buffer(kRing), m_current(kRing / 2, 0.0f),
      m_previous(kRing / 2, 0.0f)
{
}

void FeatureBuilder::feed(const float *frames, int count)
{
    for (int f = 0; f < count; ++f) {
        m_samples[size_t(m_counter & kMask)] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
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
            for (int k = 0; k < kRing; ++k)
                m_buffer[size_t(k)] =
                    Complex(double(m_samples[size_t((m_counter - kRing + k) & kMask)]) * m_window[size_t(k)], 0.0);
            fft(m_buffer, false);
            float frameFlux = 0;
            for (int k = 1; k < kRing / 2; ++k) {
                const float v = float(std::log(1.0 + 1000.0 * std::sqrt(std::norm(m_buffer[size_t(k)]))));
                m_current[size_t(k)] = v;
                if (!m_first)
                    frameFlux += std::max(0.0f, v - m_previous[size_t(k)]);
            }
            m_first = false;
            m_flux.push_back(frameFlux);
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
