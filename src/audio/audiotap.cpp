#include "audio/audiotap.h"

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velmora {

void AudioTap::configurePcm(int rate, int channels, int bytesPerSample, double gain)
{
    m_rate = rate;
    m_channels = channels;
    m_bytesPerSample = bytesPerSample == 2 ? 2 : 4;
    m_gain = gain;
    m_dsd = false;
    // Analysis runs at the output rate divided by the largest power of two that keeps it >= 10 kHz.
    int r = rate;
    while (r / 2 >= 10000 && r % 2 == 0)
        r /= 2;
    m_analysisRate = r;
    reset();
}

void AudioTap::configureDsd(int dsdRate, int channels)
{
    m_rate = dsdRate;
    m_channels = channels;
    m_bytesPerSample = 1;
    m_gain = 1.0;
    m_dsd = true;
    m_analysisRate = 0;
    reset();
}

void AudioTap::feedPcm(const void *frames, qint64 frameCount)
{
    if (!enabled.load(std::memory_order_relaxed) || m_dsd || m_channels < 1 || frameCount <= 0 || !frames)
        return;
    const qint64 samples = frameCount * m_channels;
    double peak = 0.0;
    if (m_bytesPerSample == 2) {
        const auto *s = static_cast<const int16_t *>(frames);
        int m = 0;
        for (qint64 i = 0; i < samples; ++i)
            m = std::max(m, std::abs(int(s[i])));
        peak = m / 32768.0;
    } else {
        const auto *s = static_cast<const int32_t *>(frames);
        int64_t m = 0;
        for (qint64 i = 0; i < samples; ++i)
            m = std::max<int64_t>(m, std::llabs(int64_t(s[i])));
        peak = double(m) / 2147483648.0;
    }
    m_peak.store(std::min(1.0, peak * m_gain));
    m_framesTaken.fetch_add(frameCount);
}

void AudioTap::feedDsd(const void *bytes, qint64 byteCount)
{
    if (!enabled.load(std::memory_order_relaxed) || !m_dsd || m_channels < 1 || byteCount <= 0 || !bytes)
        return;
    m_framesTaken.fetch_add(byteCount * 8 / m_channels);
}

void AudioTap::reset()
{
    m_framesTaken.store(0);
    m_peak.store(0.0);
}

} // namespace velmora
