// Float frames already decoded at the source's rate, brought to another rate with the settings
// the decoder itself uses, so that the samples equal those of decoding at that rate.
// One owner thread.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct SwrContext;

namespace velmora::align {

class RateTap
{
public:
    using Sink = std::function<void(const float *frames, int count)>;
    RateTap(int inRate, int outRate, Sink sink, int channels = 2);
    ~RateTap();
    RateTap(const RateTap &) = delete;
    RateTap &operator=(const RateTap &) = delete;

    bool ok() const { return m_ok; }
    void feed(const float *frames, int count);
    // Hands on what the filter still holds; feed no more after it.
    void finish();

private:
    void convert(const float *frames, int count);

    SwrContext *m_swr = nullptr; // none when both rates are the same
    int m_inRate = 0;
    int m_outRate = 0;
    int m_channels = 2;
    bool m_ok = true;
    Sink m_sink;
    std::vector<float> m_out;
};

} // namespace velmora::align
