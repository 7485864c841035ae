/*
 * Measures the time from a QueryTimer's construction to its destruction and logs the long ones.
 * Both ends read one process-wide replaceable clock, so swapping it between them would subtract
 * readings taken from two different origins.
 */
#include "remote/queries/querytimer.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>

namespace velmora {

namespace {

qint64 timerSteadyMs()
{
    // Started by the first reading; only differences between readings mean anything.
    static const QElapsedTimer origin = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return origin.elapsed();
}

QueryTimer::Clock &timerClock()
{
    static QueryTimer::Clock clock = timerSteadyMs;
    return clock;
}

} // namespace

QueryTimer::QueryTimer(const QString &name)
    : m_name(name)
    , m_start(timerClock()())
{
}

QueryTimer::~QueryTimer()
{
    const qint64 took = timerClock()() - m_start;
    if (took > 149)
        qInfo().noquote() << QStringLiteral("[rq] the phone's '%1' took %2 ms").arg(m_name.left(24)).arg(took);
}

void QueryTimer::setClock(const Clock &clock)
{
    timerClock() = clock ? clock : Clock(timerSteadyMs);
}

} // namespace velmora
