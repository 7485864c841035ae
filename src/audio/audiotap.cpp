#include "audio/audiotap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// Blocks between two publications of the levels: about 6 ms at the analysis rate.
constexpr int publishEvery = 64;

constexpr int bitsIn(unsigned v)
{
    return v == 0 ? 0 : int(v & 1u) + bitsIn(v >> 1);
}

struct BitCounts
{
    unsigned char n[256];
    constexpr BitCounts() : n{}
    {
        for (unsigned i = 0; i < 256; ++i)
            n[i] = static_cast<unsigned char>(bitsIn(i));
    }
};
constexpr BitCounts bitCounts;

} // namespace

// The analysis rate is the lowest rate at or above 10 kHz the source reaches by halving; a DSD
// block must also end on a whole byte of every channel.
void AudioTap::chooseDecimation(int rate, bool dsd)
{
    int decimation = 1;
    if (rate > 0) {
        while (rate / (2 * decimation) > 9999)
            decimation *= 2;
        if (dsd) {
            while ((m_channels * decimation) % 8 != 0)
                decimation *= 2;
        }
    }
    m_decimation = decimation;
    m_dsdBlockBytes = dsd ? m_channels * decimation / 8 : 0;
    const int analysis = rate / decimation;
    m_analysisRate.store(analysis, std::memory_order_relaxed);
    // A one-pole smoother of 60 ms, applied once per block.
    m_smoothing = std::exp(-1000.0 / (std::max(1, analysis) * 60.0));
}

void AudioTap::configurePcm(int rate, int channels, int bytesPerSample, double gain)
{
    m_gain = gain;
    m_channels = std::max(1, channels);
    m_sampleBytes = bytesPerSample == 2 ? 2 : 4;
    chooseDecimation(rate, false);
    reset();
}

void AudioTap::configureDsd(int dsdRate, int channels)
{
    // 50% modulation is 0 dB on an SACD, so a DSD signal reads as full scale there.
    m_gain = 2.0;
    m_channels = std::max(1, channels);
    m_sampleBytes = 0;
    chooseDecimation(dsdRate, true);
    reset();
}

void AudioTap::clearBlock()
{
    m_inBlock = 0;
    m_monoSum = 0;
    m_leftSum = 0;
    m_rightSum = 0;
}

void AudioTap::push(int64_t value)
{
    const uint64_t at = m_count.load(std::memory_order_relaxed);
    m_ring[at & (ringSize - 1)].store(int16_t(std::clamp<int64_t>(value, -32768, 32767)), std::memory_order_relaxed);
    m_count.store(at + 1, std::memory_order_release);
}

void AudioTap::meter(double left, double right)
{
    ++m_blocksSincePublish;
    const double l = m_gain * left;
    const double r = m_gain * right;
    m_leftMeanSquare = m_smoothing * m_leftMeanSquare + (1.0 - m_smoothing) * l * l;
    m_rightMeanSquare = m_smoothing * m_rightMeanSquare + (1.0 - m_smoothing) * r * r;
    if (m_blocksSincePublish < publishEvery)
        return;
    if (m_leftMeanSquare < 1e-30)
        m_leftMeanSquare = 0.0;
    if (m_rightMeanSquare < 1e-30)
        m_rightMeanSquare = 0.0;
    m_leftLevel.store(float(std::sqrt(m_leftMeanSquare)), std::memory_order_relaxed);
    m_rightLevel.store(float(std::sqrt(m_rightMeanSquare)), std::memory_order_relaxed);
    m_blocksSincePublish = 0;
}

template<typename Sample>
int64_t AudioTap::feedStereo(const Sample *s, qint64 frameCount, double scale)
{
    int64_t loudest = 0;
    qint64 f = 0;
    while (f < frameCount) {
        // The rest of the current block, or of the buffer.
        const qint64 take = std::min<qint64>(frameCount - f, qint64(m_decimation - m_inBlock));
        int64_t left = 0, right = 0;
        for (qint64 k = 0; k < take; ++k) {
            const int64_t l = s[2 * (f + k)];
            const int64_t r = s[2 * (f + k) + 1];
            left += l;
            right += r;
            loudest = std::max(loudest, std::max(l < 0 ? -l : l, r < 0 ? -r : r));
        }
        m_leftSum += left;
        m_rightSum += right;
        m_monoSum += left + right;
        m_inBlock += int(take);
        f += take;
        if (m_inBlock < m_decimation)
            break;
        int64_t mono = m_monoSum / (int64_t(m_decimation) * 2);
        if (sizeof(Sample) == 4)
            mono >>= 16;
        push(mono);
        meter(double(m_leftSum) / m_decimation * scale, double(m_rightSum) / m_decimation * scale);
        clearBlock();
    }
    return loudest;
}

void AudioTap::feedPcm(const void *frames, qint64 frameCount)
{
    if (!enabled.load(std::memory_order_relaxed) || m_sampleBytes == 0 || frameCount <= 0 || !frames)
        return;
    const bool narrow = m_sampleBytes == 2;
    const auto *s16 = static_cast<const int16_t *>(frames);
    const auto *s32 = static_cast<const int32_t *>(frames);
    const int channels = m_channels;
    const double scale = narrow ? 1.0 / 32768.0 : 1.0 / 2147483648.0;
    if (channels == 2) {
        // The common case in a loop of its own: it runs for every frame the output takes.
        const int64_t loudest = narrow ? feedStereo(s16, frameCount, scale) : feedStereo(s32, frameCount, scale);
        m_peak.store(std::min(1.0, double(loudest) * scale * m_gain), std::memory_order_relaxed);
        m_framesTaken.fetch_add(frameCount, std::memory_order_relaxed);
        return;
    }
    int64_t loudest = 0;
    for (qint64 f = 0; f < frameCount; ++f) {
        const qint64 base = f * channels;
        int64_t sum = 0;
        for (int c = 0; c < channels; ++c) {
            const int64_t v = narrow ? int64_t(s16[base + c]) : int64_t(s32[base + c]);
            sum += v;
            loudest = std::max<int64_t>(loudest, std::llabs(v));
        }
        const int64_t left = narrow ? int64_t(s16[base]) : int64_t(s32[base]);
        const int64_t right = channels > 1 ? (narrow ? int64_t(s16[base + 1]) : int64_t(s32[base + 1])) : left;
        m_monoSum += sum;
        m_leftSum += left;
        m_rightSum += right;
        if (++m_inBlock < m_decimation)
            continue;
        int64_t mono = m_monoSum / (int64_t(m_decimation) * channels);
        if (!narrow)
            mono >>= 16;
        push(mono);
        meter(double(m_leftSum) / m_decimation * scale, double(m_rightSum) / m_decimation * scale);
        clearBlock();
    }
    m_peak.store(std::min(1.0, double(loudest) * scale * m_gain), std::memory_order_relaxed);
    m_framesTaken.fetch_add(frameCount, std::memory_order_relaxed);
}

void AudioTap::feedDsd(const void *bytes, qint64 byteCount)
{
    if (!enabled.load(std::memory_order_relaxed) || m_sampleBytes != 0 || m_dsdBlockBytes <= 0 || byteCount <= 0
        || !bytes)
        return;
    const auto *b = static_cast<const unsigned char *>(bytes);
    const int64_t halfBlockBits = 4 * int64_t(m_dsdBlockBytes);
    const double halfChannelBits = double(m_dsdBlockBytes / m_channels) * 4.0;
    for (qint64 i = 0; i < byteCount; ++i) {
        const int ones = bitCounts.n[b[i]];
        m_monoSum += ones;
        if (m_dsdChannel == 0)
            m_leftSum += ones;
        else if (m_dsdChannel == 1)
            m_rightSum += ones;
        if (++m_dsdChannel >= m_channels)
            m_dsdChannel = 0;
        if (++m_inBlock < m_dsdBlockBytes)
            continue;
        push((m_monoSum - halfBlockBits) * 32767 / halfBlockBits);
        const double left = (double(m_leftSum) - halfChannelBits) / halfChannelBits;
        const double right = m_channels > 1 ? (double(m_rightSum) - halfChannelBits) / halfChannelBits : left;
        meter(left, right);
        clearBlock();
    }
    m_framesTaken.fetch_add(byteCount * 8 / m_channels, std::memory_order_relaxed);
}

void AudioTap::reset()
{
    m_count.store(0, std::memory_order_release);
    clearBlock();
    m_dsdChannel = 0;
    m_leftMeanSquare = 0.0;
    m_rightMeanSquare = 0.0;
    m_blocksSincePublish = 0;
    m_leftLevel.store(0.0f, std::memory_order_relaxed);
    m_rightLevel.store(0.0f, std::memory_order_relaxed);
    m_framesTaken.store(0, std::memory_order_relaxed);
    m_peak.store(0.0, std::memory_order_relaxed);
}

int AudioTap::latest(int16_t *dst, int want) const
{
    if (want <= 0 || !dst)
        return 0;
    want = std::min(want, ringSize);
    const uint64_t count = m_count.load(std::memory_order_acquire);
    const int n = count < uint64_t(want) ? int(count) : want;
    const uint64_t start = count - uint64_t(n);
    for (int i = 0; i < n; ++i)
        dst[i] = m_ring[(start + uint64_t(i)) & (ringSize - 1)].load(std::memory_order_relaxed);
    return n;
}

} // namespace velmora
