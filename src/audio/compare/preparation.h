// Everything a comparison needs before it can play: the same song found in each version, how to
// decode it, its format, loudness and peak at one common rate, each version lined up against A
// (by waveform, or by harmony for performances), and the gains of the four level modes.
#pragma once
#include "audio/compare/comparerequest.h"

#include <QtCore/QList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::cmp {

// The prepared comparison, or {"error": text}; an empty map when stopped (no answer is owed).
// progress(index, fraction) is called from measuring threads.
QVariantMap prepare(const CompareRequest &in, std::atomic<bool> &stop,
                    const std::function<void(int index, double fraction)> &progress);

} // namespace velmora::cmp
