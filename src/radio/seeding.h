// Turning a seed track into a station: its facts, length and pulse, the anchoring on its record,
// and the first batch; a record of an artist heard recently when nothing goes with the seed.
#pragma once
#include "radio/stationstate.h"

#include <QtCore/QList>

namespace velmora::radio {

class PulseFile;

// The first batch: one pick below 8 minutes, else minutes / 4.
QList<RadioPick> seedStation(StationState &state, PulseFile &pulses, const QString &dir, const QString &trackTitle,
                             int minutes, int trackIndex);
int firstBatchSize(int minutes);
// Anchors the station on the record whose facts are in state.seed.
void anchorOn(StationState &state, const QString &dir);
// A record of a recently heard artist to start from instead, or empty.
QString fallbackSeed(StationState &state, const QString &seedDir);
// A skipped record and its copies stay out; its artist is drawn more rarely.
void noteSkipped(StationState &state, const QString &dir);

} // namespace velmora::radio
