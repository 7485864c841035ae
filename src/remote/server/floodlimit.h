// How many messages one phone may send: a bucket that refills at a steady rate and holds a burst.
#pragma once
#include <QtCore/QtGlobal>

namespace velmora {

class FloodLimit
{
public:
    FloodLimit(double perSecond, double burst) : m_rate(perSecond), m_burst(burst), m_tokens(burst) {}
    // One message at nowMs (any steady clock); false when the bucket is empty.
    bool take(qint64 nowMs)
    {
        if (m_lastMs >= 0 && nowMs > m_lastMs)
            m_tokens = qMin(m_burst, m_tokens + (nowMs - m_lastMs) * m_rate / 1000.0);
        m_lastMs = nowMs;
        if (m_tokens < 1.0)
            return false;
        m_tokens -= 1.0;
        return true;
    }

private:
    double m_rate;
    double m_burst;
    double m_tokens;
    qint64 m_lastMs = -1;
};

} // namespace velmora
