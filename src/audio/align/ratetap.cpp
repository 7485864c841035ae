#include "ratetap.h"

#include "audio/transcoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace velmora::align {

RateTap::RateTap(int inRate, int outRate, Sink sink, int channels)
    : m_inRate(inRate), m_outRate(outRate), m_channels(channels), m_sink(std::move(sink))
{
    if (inRate < 1 || outRate < 1 || channels < 1) {
        m_ok = false;
        return;
    }
    if (inRate == outRate)
        return;
    AVChannelLayout layout{};
    av_channel_layout_default(&layout, channels);
    m_ok = swr_alloc_set_opts2(&m_swr, &layout, AV_SAMPLE_FMT_FLT, outRate, &layout, AV_SAMPLE_FMT_FLT, inRate, 0,
                               nullptr)
           >= 0;
    av_channel_layout_uninit(&layout);
    // The decoder leaves FFmpeg's default filter only for 48000 Hz.
    if (m_ok && outRate != 48000)
        Transcoder::applyResamplerQuality(m_swr);
    m_ok = m_ok && swr_init(m_swr) >= 0;
}

RateTap::~RateTap()
{
    swr_free(&m_swr);
}

void RateTap::feed(const float *frames, int count)
{
    if (!m_ok || count <= 0)
        return;
    if (!m_swr) {
        m_sink(frames, count);
        return;
    }
    convert(frames, count);
}

void RateTap::finish()
{
    if (m_ok && m_swr)
        convert(nullptr, 0);
}

void RateTap::convert(const float *frames, int count)
{
    const int64_t capacity =
        av_rescale_rnd(swr_get_delay(m_swr, m_inRate) + count, m_outRate, m_inRate, AV_ROUND_UP) + 64;
    if (m_out.size() < size_t(capacity * m_channels))
        m_out.resize(size_t(capacity * m_channels));
    auto *out = reinterpret_cast<uint8_t *>(m_out.data());
    const auto *in = reinterpret_cast<const uint8_t *>(frames);
    const int produced = swr_convert(m_swr, &out, int(capacity), frames ? &in : nullptr, count);
    if (produced < 0) {
        m_ok = false;
        return;
    }
    if (produced > 0)
        m_sink(m_out.data(), produced);
}

} // namespace velmora::align
