// Every random choice of the radio goes through here: the program draws from the system-seeded
// generator, a test installs a sequence of its own to make a station's choices repeatable.
#pragma once
#include <QtCore/QtGlobal>

#include <functional>

namespace velmora::radio {

// 64 random bits.
quint64 randomBits();
// Uniform in [0, 1): the top 53 bits times 2^-53.
double randomUnit();
// Uniform in [0, bound); 0 for a bound below 1.
quint64 randomBelow(quint64 bound);

// Replaces the source of randomBits for every thread; an empty function restores the system's.
void setRandomSource(std::function<quint64()> source);

} // namespace velmora::radio
