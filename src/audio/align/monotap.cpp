#include "monotap.h"

namespace velmora::align {

MonoTap::MonoTap(int inRate, int outRate, Sink sink) : m_rate(inRate, outRate, std::move(sink), 1)
{
}

void MonoTap::feed(const float *frames, int count)
{
    if (!m_rate.ok() || count <= 0)
        return;
    if (m_mixed.size() < size_t(count))
        m_mixed.resize(size_t(count));
    float *mixed = m_mixed.data();
    for (int f = 0; f < count; ++f)
        mixed[f] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
    m_rate.feed(mixed, count);
}

} // namespace velmora::align
