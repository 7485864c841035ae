#include "monotap.h"

namespace velmora::align {

MonoTap::MonoTap(int inRate, int outRate, Sink sink) : m_rate(inRate, outRate, std::move(sink), 1)
{
}

const float *mixToMono(const float *frames, int count, std::vector<float> &room)
{
    if (room.size() < size_t(count))
        room.resize(size_t(count));
    float *mixed = room.data();
    for (int f = 0; f < count; ++f)
        mixed[f] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
    return mixed;
}

void MonoTap::feed(const float *frames, int count)
{
    if (!m_rate.ok() || count <= 0)
        return;
    m_rate.feed(mixToMono(frames, count, m_mixed), count);
}

} // namespace velmora::align
