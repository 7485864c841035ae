// The pulse of audio: loudness and spectral flux of mono frames, scored against the reference
// library (50 its mean, 20 one standard deviation); -1 means no pulse.
#pragma once
#include "radio/pulseparams.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <vector>

namespace velmora::radio {

// The pulse of mono samples at the parameters' rate; -1 below five seconds.
double pulseFromSamples(const std::vector<float> &samples, const PulseParams &params = pulseParams());

// Where the listening windows of a track of that many seconds start, in seconds of the input: one
// window for a short track, three (near the start, the middle, late) from 150 seconds on.
QList<qint64> pulseWindowStarts(int seconds, qint64 startMs);

// The pulse of the track that begins at startMs inside the FFmpeg input: the highest of its
// windows, or -1 when none gave five seconds of audio.
double measurePulseFile(const QString &input, int seconds, qint64 startMs, const PulseParams &params = pulseParams());

} // namespace velmora::radio
