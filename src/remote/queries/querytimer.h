// Times one phone request and logs it when it took 150 ms or more, so slow questions can be found.
// The clock is a seam: tests replace it to put an answer at 149 or 150 ms without waiting.
#pragma once
#include <QtCore/QString>

#include <functional>

namespace velmora {

class QueryTimer
{
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit QueryTimer(const QString &name);
    ~QueryTimer();
    QueryTimer(const QueryTimer &) = delete;
    QueryTimer &operator=(const QueryTimer &) = delete;

    // An empty clock puts the steady clock back. Set only while no request is timed: the timing
    // threads read it without a lock.
    static void setClock(const Clock &clock);

private:
    QString m_name;
    qint64 m_start = 0;
};

} // namespace velmora
