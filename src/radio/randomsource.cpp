/*
 * Draws from Qt's global generator unless a replacement is installed. The atomic flag spares
 * normal draws the lock; the mutex guards the replacement itself.
 */
#include "radio/randomsource.h"

#include <QtCore/QMutex>
#include <QtCore/QRandomGenerator>

#include <atomic>

namespace velmora::radio {

namespace {

std::atomic<bool> replaced{false};
QBasicMutex sourceMutex;
std::function<quint64()> &installed()
{
    static std::function<quint64()> source; // sourceMutex
    return source;
}

} // namespace

quint64 randomBits()
{
    if (replaced.load(std::memory_order_acquire)) {
        QMutexLocker lock(&sourceMutex);
        // Asked again under the lock, since the source may have been removed after the flag was
        // read. The source runs with the mutex held, so it must not call back into randomBits or
        // setRandomSource.
        if (installed())
            return installed()();
    }
    return QRandomGenerator::global()->generate64();
}

double randomUnit()
{
    return double(randomBits() >> 11) * (1.0 / 9007199254740992.0);
}

quint64 randomBelow(quint64 bound)
{
    if (bound < 1)
        return 0;
    // Rejection keeps every value equally likely.
    const quint64 limit = ~quint64(0) - (~quint64(0) % bound);
    // For a bound of 10 the limit ends in ...610, and the six values from there to ...615 are
    // drawn again; kept, they would favour 0 to 5.
    quint64 v = randomBits();
    while (v >= limit)
        v = randomBits();
    return v % bound;
}

void setRandomSource(std::function<quint64()> source)
{
    QMutexLocker lock(&sourceMutex);
    installed() = std::move(source);
    replaced.store(bool(installed()), std::memory_order_release);
}

} // namespace velmora::radio
