// Stereo float frames at one rate to their mono mix at another, mixed before the filter so that
// it runs over one channel, not two; the decoder's own filter for rates other than 48000 Hz.
// One owner thread.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

struct SwrContext;

namespace velmora::align {

class MonoTap
{
public:
    using Sink = std::function<void(const float *samples, int count)>;
    MonoTap(int inRate, int outRate, Sink sink);
    ~MonoTap();
    MonoTap(const MonoTap &) = delete;
    MonoTap &operator=(const MonoTap &) = delete;

    bool ok() const { return m_ok; }
    void feed(const float *frames, int count);
    // Hands on what the filter still holds; feed no more after it.
    void finish();

private:
    void convert(const float *samples, int count);

    SwrContext *m_swr = nullptr; // none when both rates are the same
    int m_inRate = 0;
    int m_outRate = 0;
    bool m_ok = true;
    Sink m_sink;
    std::vector<float> m_mixed;
    std::vector<float> m_out;
};

} // namespace velmora::align
