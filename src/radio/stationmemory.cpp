/*
 * Folds each accepted pick into the station's state. recordPick notes what was used, checks how
 * many of the last five picks touched a home shelf, re-anchors if too few did, and then lets the
 * shelf mix drift. The three steps are tied together by peopleBoost: reanchor raises it, drift
 * stands still while it is above zero, and recordPick counts it down.
 */
#include "radio/stationmemory.h"

#include "radio/candidatepools.h"
#include "radio/recordidentity.h"
#include "library/library.h"

namespace velmora::radio {

namespace {

// Shares are in thousandths, so 300 is 30 percent. Without a profile the share alone decides.
bool strongFor(const StationState &state, const AlbumFacts &facts, const QString &shelf, int share)
{
    return share >= 300 || (state.profile && state.profile->topGenre.value(facts.dir) == shelf);
}

} // namespace

bool sharesHomeShelf(const StationState &state, const AlbumFacts &facts)
{
    for (auto it = facts.shelves.cbegin(); it != facts.shelves.cend(); ++it) {
        if (state.homeShelves.contains(it.key()) && strongFor(state, facts, it.key(), it.value()))
            return true;
    }
    return false;
}

void drift(StationState &state, const AlbumFacts &facts)
{
    if (state.peopleBoost > 0)
        return;
    // A shelf at 1000 in the pick alone gets 350, in the seed alone 200. Vague shelves of the pick
    // add nothing.
    QHash<QString, int> mix;
    for (auto it = facts.shelves.cbegin(); it != facts.shelves.cend(); ++it) {
        if (!isVagueShelf(it.key()))
            mix[it.key()] += int(it.value() * 0.35);
    }
    for (auto it = state.currentShelves.cbegin(); it != state.currentShelves.cend(); ++it)
        mix[it.key()] += int(it.value() * 0.45);
    for (auto it = state.seed.shelves.cbegin(); it != state.seed.shelves.cend(); ++it)
        mix[it.key()] += int(it.value() * 0.2);
    state.currentShelves.clear();
    for (auto it = mix.cbegin(); it != mix.cend(); ++it) {
        // Faded shelves drop out here: one found only in the old mix at 100 goes to 45, 20 and 9,
        // and is gone when it reaches 4.
        if (it.value() > 7)
            state.currentShelves.insert(it.key(), it.value());
    }
    // Replaced rather than added to, so people from earlier picks do not pile up.
    state.currentPeople = facts.people | state.seed.people;
}

void reanchor(StationState &state)
{
    QHash<QString, int> mix;
    for (auto it = state.currentShelves.cbegin(); it != state.currentShelves.cend(); ++it)
        mix[it.key()] += int(it.value() * 0.2);
    for (auto it = state.seed.shelves.cbegin(); it != state.seed.shelves.cend(); ++it)
        mix[it.key()] += int(it.value() * 0.8);
    state.currentShelves = mix;
    state.currentPeople = state.seed.people;
    state.peopleBoost = 4;
    // Five new picks must be recorded before the home-shelf check can fire again.
    state.shelfHistory.clear();
}

void recordPick(StationState &state, const DrawResult &result, RadioPick &pick)
{
    // An unknown pulse keeps the last known one; an era of 0 below is treated the same way.
    if (result.pulse != -1)
        state.lastPulse = result.pulse;
    state.usedSongs.insert(songKey(pick.artist, pick.title));
    pick.era = eraOf(state, pick.dir, pick.artist);
    if (pick.era != 0)
        state.lastEra = pick.era;
    state.last = result.facts;
    state.lastIsPick = true;
    state.usedDirs.insert(pick.dir);
    state.usedKeys.insert(stationKey(state, pick.dir));
    state.recentArtists.append(Library::fold(pick.artist));
    state.shelfHistory.append(char(sharesHomeShelf(state, result.facts) ? 1 : 0));
    if (state.shelfHistory.size() > 5)
        state.shelfHistory.remove(0, 1);
    // One home pick in five or fewer sends the station back: 0 1 0 0 0 does, 0 1 0 1 0 does not.
    // This has to come before drift, which then leaves the restored mix alone.
    if (state.peopleBoost == 0 && state.shelfHistory.size() == 5 && state.shelfHistory.count(char(1)) <= 1)
        reanchor(state);
    drift(state, result.facts);
    // The pick that caused the re-anchoring uses up the first of the four, so the mix also holds
    // through the next three.
    if (state.peopleBoost > 0)
        --state.peopleBoost;
}

} // namespace velmora::radio
