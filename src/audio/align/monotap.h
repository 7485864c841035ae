// Stereo float frames at one rate to their mono mix at another, mixed before the filter so that
// it runs over one channel, not two; the decoder's own filter for rates other than 48000 Hz.
// One owner thread.
#pragma once
#include "audio/align/ratetap.h"

#include <functional>
#include <vector>

namespace velmora::align {

// The mono mix (left + right) / 2 of count stereo frames, written into room (grown as needed).
const float *mixToMono(const float *frames, int count, std::vector<float> &room);

class MonoTap
{
public:
    using Sink = std::function<void(const float *samples, int count)>;
    MonoTap(int inRate, int outRate, Sink sink);

    bool ok() const { return m_rate.ok(); }
    void feed(const float *frames, int count);
    // Hands on what the filter still holds; feed no more after it.
    void finish() { m_rate.finish(); }

private:
    RateTap m_rate;
    std::vector<float> m_mixed;
};

} // namespace velmora::align
