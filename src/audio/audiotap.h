#pragma once
#include <QtCore/QtGlobal>

#include <atomic>
#include <cstdint>

namespace velmora {

// The analysis tap inside the engine: the engine thread hands it a copy of everything it writes
// to the output, and it keeps a mono signal at a low analysis rate (about 11 or 12 kHz) in a ring
// of recent samples, plus a smoothed level of each channel, for whatever draws the analysis.
//
// One thread configures, resets and feeds it (the engine thread); one other reads it without a
// lock. The fields that cross are atomics; a copy that overlaps a feed may hold a newer sample.
class AudioTap
{
public:
    static constexpr int ringSize = 4096;

    std::atomic<bool> enabled{false}; // first member: written by AudioEngine::setTapEnabled

    // Interleaved PCM of this shape follows (2-byte samples, else 32-bit); clears the counters
    // and levels. gain scales the levels only: 2.0 for PCM made from DSD.
    void configurePcm(int rate, int channels, int bytesPerSample, double gain);
    // DSD bytes, interleaved by channel one byte at a time, follow.
    void configureDsd(int dsdRate, int channels);
    void feedPcm(const void *frames, qint64 frameCount);
    void feedDsd(const void *bytes, qint64 byteCount);
    // Drops the counted samples, a partial block and the levels; keeps the configuration.
    void reset();

    // Up to want of the newest ring samples, oldest first; how many were copied.
    int latest(int16_t *dst, int want) const;

    int analysisRate() const { return m_analysisRate.load(std::memory_order_relaxed); }
    // 1.0 is a constant at full scale; a DSD channel at full modulation reads 2.0.
    float leftLevel() const { return m_leftLevel.load(std::memory_order_relaxed); }
    float rightLevel() const { return m_rightLevel.load(std::memory_order_relaxed); }
    qint64 framesTaken() const { return m_framesTaken.load(std::memory_order_relaxed); }
    // Peak of the last fed PCM block, 0..1, over all channels.
    double peak() const { return m_peak.load(std::memory_order_relaxed); }

private:
    template<typename Sample>
    int64_t feedStereo(const Sample *frames, qint64 frameCount, double scale);
    void chooseDecimation(int rate, bool dsd);
    void push(int64_t value);
    void meter(double left, double right);
    void clearBlock();

    // Configuration and block state: engine thread only.
    int m_channels = 1;
    int m_sampleBytes = 0; // 0 while configured for DSD
    int m_decimation = 1;
    int m_dsdBlockBytes = 0;
    double m_gain = 1.0;
    double m_smoothing = 0.0;
    int m_inBlock = 0;
    int64_t m_monoSum = 0;
    int64_t m_leftSum = 0;
    int64_t m_rightSum = 0;
    int m_dsdChannel = 0;
    double m_leftMeanSquare = 0.0;
    double m_rightMeanSquare = 0.0;
    int m_blocksSincePublish = 0;

    // Read by the other thread.
    std::atomic<int> m_analysisRate{0};
    std::atomic<uint64_t> m_count{0}; // stored with release after its sample
    std::atomic<int16_t> m_ring[ringSize] = {};
    std::atomic<float> m_leftLevel{0.0f};
    std::atomic<float> m_rightLevel{0.0f};
    std::atomic<qint64> m_framesTaken{0};
    std::atomic<double> m_peak{0.0};
};

} // namespace velmora
