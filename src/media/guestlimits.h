// What keeps share guests from flooding the media server: a token bucket of requests per guest
// and share, and one shared budget of bytes a second for every guest download. The clock is the
// caller's, so the numbers hold whatever the machine is doing. GUI thread.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QString>

namespace velmora::media {

class GuestRequestLimiter
{
public:
    static constexpr int requestsPerWindow = 30;
    static constexpr qint64 windowMs = 10000;
    static constexpr int burst = 60;
    static constexpr int maxBuckets = 256;

    // A guest's request on a share at nowMs: true when admitted; otherwise *retryMs says when.
    bool admit(const QString &deviceKey, const QString &shareId, qint64 nowMs, qint64 *retryMs);
    int bucketCount() const { return int(m_buckets.size()); }

private:
    struct Bucket
    {
        qint64 milliTokens = 0;
        qint64 lastRefillMs = 0;
    };
    QHash<QString, Bucket> m_buckets;
};

class GuestBandwidth
{
public:
    static constexpr qint64 defaultRate = 8388608; // bytes a second, for every guest together
    static constexpr int refillMs = 100;

    // A tenth of the rate more, up to one second's worth; called every refillMs once started.
    void refill();
    // Up to wanted bytes that may go now (0 when the budget is empty), taken from the budget.
    qint64 take(qint64 wanted);
    qint64 budget() const { return m_budget; }
    qint64 rate() const { return m_rate; }
    void setRate(qint64 bytesPerSecond) { m_rate = bytesPerSecond; }

private:
    qint64 m_budget = 0;
    qint64 m_rate = defaultRate;
};

} // namespace velmora::media
