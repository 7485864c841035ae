// What a station does once a pick is accepted: it remembers it so nothing repeats, moves its
// shelves and people toward it (drift), and now and then returns to its anchor.
#pragma once
#include "radio/stationstate.h"

namespace velmora::radio {

// What one planning round drew: the track, the facts of its record and its pulse (-1: none).
struct DrawResult
{
    RadioPick pick;
    AlbumFacts facts;
    double pulse = -1;
};

// Records the pick (and sets its era); may re-anchor the station and drifts it.
void recordPick(StationState &state, const DrawResult &result, RadioPick &pick);
// The record has a strong shelf (share 300 or more, or its top shelf) among the home shelves.
bool sharesHomeShelf(const StationState &state, const AlbumFacts &facts);
// Shelf weights toward the pick: 0.35 of its shelves, 0.45 of the mix, 0.2 of the seed's;
// nothing while the station holds to its anchor.
void drift(StationState &state, const AlbumFacts &facts);
// Back toward the seed: 0.2 of the mix and 0.8 of the seed's shelves, the seed's people, and four
// picks of holding on.
void reanchor(StationState &state);

} // namespace velmora::radio
