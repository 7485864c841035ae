/*
 * Admits guest requests from a token bucket per key and hands out download bytes from one shared
 * budget. Buckets fill by elapsed time inside admit, while the budget grows in refill alone, so
 * take grants 0 until the first refill.
 */
#include "media/guestlimits.h"

#include <algorithm>

namespace velmora::media {

bool GuestRequestLimiter::admit(const QString &deviceKey, const QString &shareId, qint64 nowMs, qint64 *retryMs)
{
    // A bucket idle for over 40 s would have filled to 60000, while a new one starts at 30000, so
    // removal gives a guest nothing extra.
    if (m_buckets.size() > maxBuckets)
        m_buckets.removeIf([nowMs](const QHash<QString, Bucket>::iterator it) {
            return nowMs - it->lastRefillMs > 4 * windowMs;
        });
    const QString key = deviceKey + QLatin1Char('\n') + shareId;
    auto it = m_buckets.find(key);
    if (it == m_buckets.end())
        it = m_buckets.insert(key, Bucket{qint64(requestsPerWindow) * 1000, nowMs});
    Bucket &b = *it;
    if (nowMs - b.lastRefillMs > 0) {
        const qint64 add = (nowMs - b.lastRefillMs) * requestsPerWindow * 1000 / windowMs;
        // Short gaps that add nothing keep the old refill time, so they still add up.
        if (add > 0) {
            b.milliTokens = std::min(b.milliTokens + add, qint64(std::max(burst, requestsPerWindow)) * 1000);
            b.lastRefillMs = nowMs;
        }
    }
    if (b.milliTokens > 999) {
        b.milliTokens -= 1000;
        return true;
    }
    // An empty bucket gives 10000 * 1000 / 30000 + 1 = 334 ms, which at 3 milliTokens a ms brings
    // 1002, enough for one request.
    if (retryMs)
        *retryMs = windowMs * (1000 - b.milliTokens) / (qint64(requestsPerWindow) * 1000) + 1;
    return false;
}

void GuestBandwidth::refill()
{
    m_budget = std::min(m_rate, m_budget + m_rate / 10);
}

qint64 GuestBandwidth::take(qint64 wanted)
{
    const qint64 granted = std::min(wanted, m_budget);
    if (granted <= 0)
        return 0;
    m_budget -= granted;
    return granted;
}

} // namespace velmora::media
