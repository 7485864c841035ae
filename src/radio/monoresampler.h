// Decoded frames to mono 32-bit float at the pulse's measuring rate, rebuilt when the input's
// format changes midway.
#pragma once
#include <vector>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

struct AVFrame;
struct SwrContext;

namespace velmora::radio {

class MonoResampler
{
public:
    explicit MonoResampler(int outRate);
    ~MonoResampler();
    MonoResampler(const MonoResampler &) = delete;
    MonoResampler &operator=(const MonoResampler &) = delete;

    // Converts the frame and appends its samples while out holds fewer than limit; a frame that
    // cannot be converted is dropped.
    void append(const AVFrame *frame, std::vector<float> &out, size_t limit);

private:
    bool rebuild(const AVFrame *frame);

    SwrContext *m_swr = nullptr;
    AVChannelLayout m_outLayout{};
    int m_outRate;
    int m_inChannels = 0;
    int m_inFormat = -1;
    int m_inRate = 0;
    std::vector<float> m_buffer;
};

} // namespace velmora::radio
