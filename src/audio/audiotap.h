#pragma once
#include <QtCore/QtGlobal>

#include <atomic>

namespace velmora {

// The analysis tap inside the engine: the engine thread hands it a copy of everything it writes
// to the output. This is only its intake (shape, counters, peak levels); the analyses that read
// from it belong to the spectrum and meter code.
class AudioTap
{
public:
    std::atomic<bool> enabled{false}; // first member: written by AudioEngine::setTapEnabled

    // Interleaved PCM of this shape follows; clears the counters and levels.
    void configurePcm(int rate, int channels, int bytesPerSample, double gain);
    // DSD bytes, interleaved by channel, follow.
    void configureDsd(int dsdRate, int channels);
    void feedPcm(const void *frames, qint64 frameCount);
    void feedDsd(const void *bytes, qint64 byteCount);
    void reset();

    int analysisRate() const { return m_analysisRate; }
    qint64 framesTaken() const { return m_framesTaken.load(); }
    // Peak of the last fed block, 0..1, over all channels.
    double peak() const { return m_peak.load(); }

private:
    int m_rate = 0;
    int m_channels = 0;
    int m_bytesPerSample = 0;
    double m_gain = 1.0;
    bool m_dsd = false;
    int m_analysisRate = 0;
    std::atomic<qint64> m_framesTaken{0};
    std::atomic<double> m_peak{0.0};
};

} // namespace velmora
