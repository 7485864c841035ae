/*
 * Wraps a libswresample context that is made at the first usable frame and replaced when channel
 * count, sample format or rate differ from the remembered ones. Samples pass through a reused
 * buffer to the caller's vector, which is cut off at its limit.
 */
#include "radio/monoresampler.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace velmora::radio {

MonoResampler::MonoResampler(int outRate)
    : m_outRate(outRate)
{
    av_channel_layout_from_mask(&m_outLayout, AV_CH_FRONT_CENTER);
}

MonoResampler::~MonoResampler()
{
    swr_free(&m_swr);
    av_channel_layout_uninit(&m_outLayout);
}

bool MonoResampler::rebuild(const AVFrame *frame)
{
    AVChannelLayout in{};
    // A frame may give only a number of channels; the default layout for that number then stands
    // in, since the converter needs one to mix down.
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels <= 0)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &frame->ch_layout) < 0)
        return false;
    // The new context is finished before the old one is freed. If any step fails, the old context
    // and its remembered input stay as they were, and a later frame in that format still converts.
    SwrContext *swr = nullptr;
    bool ok = swr_alloc_set_opts2(&swr, &m_outLayout, AV_SAMPLE_FMT_FLT, m_outRate, &in, AVSampleFormat(frame->format),
                                  frame->sample_rate, 0, nullptr) >= 0;
    // The pulse reads levels of 46 ms frames: a short filter does, at a third of the cost.
    if (ok)
        av_opt_set_int(swr, "filter_size", 8, 0);
    ok = ok && swr_init(swr) >= 0;
    av_channel_layout_uninit(&in);
    if (!ok) {
        swr_free(&swr);
        return false;
    }
    swr_free(&m_swr);
    m_swr = swr;
    m_inChannels = frame->ch_layout.nb_channels;
    m_inFormat = frame->format;
    m_inRate = frame->sample_rate;
    return true;
}

void MonoResampler::append(const AVFrame *frame, std::vector<float> &out, size_t limit)
{
    if (!frame || out.size() >= limit)
        return;
    const bool changed = frame->ch_layout.nb_channels != m_inChannels || frame->format != m_inFormat
                         || frame->sample_rate != m_inRate;
    if (!m_swr || changed) {
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 || frame->format < 0)
            return;
        if (!rebuild(frame))
            return;
    }
    // This is an upper bound that includes samples the converter still holds back, so the buffer
    // fits whatever comes out.
    const int room = swr_get_out_samples(m_swr, frame->nb_samples);
    if (room <= 0)
        return;
    if (m_buffer.size() < size_t(room))
        m_buffer.resize(size_t(room));
    uint8_t *dst = reinterpret_cast<uint8_t *>(m_buffer.data());
    const int got = swr_convert(m_swr, &dst, room, const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    // A failed conversion gives a negative count, and the loop then adds nothing.
    for (int i = 0; i < got && out.size() < limit; ++i)
        out.push_back(m_buffer[size_t(i)]);
}

} // namespace velmora::radio
