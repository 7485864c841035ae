#include "monotap.h"

#include "audio/transcoder.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

namespace velmora::align {

MonoTap::MonoTap(int inRate, int outRate, Sink sink) : m_inRate(inRate), m_outRate(outRate), m_sink(std::move(sink))
{
    if (inRate < 1 || outRate < 1) {
        m_ok = false;
        return;
    }
    if (inRate == outRate)
        return;
    AVChannelLayout mono{};
    av_channel_layout_default(&mono, 1);
    m_ok = swr_alloc_set_opts2(&m_swr, &mono, AV_SAMPLE_FMT_FLT, outRate, &mono, AV_SAMPLE_FMT_FLT, inRate, 0, nullptr)
           >= 0;
    av_channel_layout_uninit(&mono);
    if (m_ok && outRate != 48000)
        Transcoder::applyResamplerQuality(m_swr);
    m_ok = m_ok && swr_init(m_swr) >= 0;
}

MonoTap::~MonoTap()
{
    swr_free(&m_swr);
}

void MonoTap::feed(const float *frames, int count)
{
    if (!m_ok || count <= 0)
        return;
    if (m_mixed.size() < size_t(count))
        m_mixed.resize(size_t(count));
    float *mixed = m_mixed.data();
    for (int f = 0; f < count; ++f)
        mixed[f] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
    if (!m_swr) {
        m_sink(mixed, count);
        return;
    }
    convert(mixed, count);
}

void MonoTap::finish()
{
    if (m_ok && m_swr)
        convert(nullptr, 0);
}

void MonoTap::convert(const float *samples, int count)
{
    const int64_t capacity =
        av_rescale_rnd(swr_get_delay(m_swr, m_inRate) + count, m_outRate, m_inRate, AV_ROUND_UP) + 64;
    if (m_out.size() < size_t(capacity))
        m_out.resize(size_t(capacity));
    auto *out = reinterpret_cast<uint8_t *>(m_out.data());
    const auto *in = reinterpret_cast<const uint8_t *>(samples);
    const int produced = swr_convert(m_swr, &out, int(capacity), samples ? &in : nullptr, count);
    if (produced < 0) {
        m_ok = false;
        return;
    }
    if (produced > 0)
        m_sink(m_out.data(), produced);
}

} // namespace velmora::align
