// The onset and level envelopes of one version built while its frames go by at 12000 Hz: holds
// only a 512-sample ring and two spectra besides the envelopes. One owner thread.
// The flux sums log(1 + 1000 |X|) rises bin by bin; it is taken as the log of a product of the
// rises' ratios over a few bins at a time, so that a spectrum costs a few logs, not one a bin.
#pragma once
#include "audio/align/features.h"

#include <cstdint>
#include <vector>

namespace velmora::align {

class FeatureBuilder
{
public:
    FeatureBuilder();
    // Stereo frames at 12000 Hz, in order.
    void feed(const float *frames, int count);
    // Their mono mix, (left + right) / 2, in order: the same envelopes as feed.
    void feedMono(const float *samples, int count);
    // The envelopes of everything fed.
    Features finish() const;

private:
    static constexpr int kRing = 512;
    static constexpr int64_t kMask = kRing - 1; // the ring's length is a power of two
    static constexpr int kHop = 60;
    static constexpr int kLevelWindow = 120;
    std::vector<float> m_samples;
    std::vector<float> m_mixed;
    std::vector<double> m_window;
    FftBuffer m_windowed; // kRing values
    FftBuffer m_spectrum; // kRing / 2 + 1 bins, re and im
    // 1 + 1000 |X| of bins 1..255 of this spectrum and the one before.
    std::vector<double> m_current, m_previous;
    bool m_first = true;
    std::vector<float> m_rms, m_flux;
    int64_t m_counter = 0;
    // Frames until the next level value and the next spectrum: a whole window first, a hop after.
    int m_toLevel = kLevelWindow;
    int m_toSpectrum = kRing;
};

} // namespace velmora::align
