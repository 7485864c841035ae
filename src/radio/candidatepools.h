// The weighted records that could follow where a station stands: slices of its current shelves
// and the records of the people it follows, without records already used or not all here.
#pragma once
#include "radio/stationstate.h"

#include <QtCore/QHash>
#include <QtCore/QString>

namespace velmora::radio {

// Folder -> weight, drawn afresh at every call.
QHash<QString, double> gatherCandidates(StationState &state, int pickCount);
// 3 / ln(n + 3) for a shelf n records carry (n 3 when unknown), × 0.4 for a broad shelf.
double shelfWeight(const StationState &state, const QString &shelf);
// The person's records in the library, at least 2.
int personAlbumCount(const StationState &state, const QString &person);
// "Unspecified" and "Mixtape" say nothing about what a record sounds like.
bool isVagueShelf(const QString &name);
// How many shelf rows one call reads of a shelf n records carry, with the shelf's weight out of
// the total of the station's shelves; 0 reads the whole shelf.
int shelfBudget(int wanderSpan, int weight, int total, int n);

} // namespace velmora::radio
