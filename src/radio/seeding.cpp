/*
 * Builds a station from a seed record. It loads the record's facts into state.seed, finds the seed
 * track's length and pulse, anchors the station on the record and asks planBatch for the first
 * picks. If that batch is empty, the same path runs again from a record of an artist in
 * artistRecency. The order matters: state.seed must be filled before anchorOn reads it, and the
 * anchor must stand before planBatch runs. A later skip adds to the same used sets that seeding
 * fills.
 */
#include "radio/seeding.h"

#include "radio/candidatepools.h"
#include "radio/planner.h"
#include "radio/pulsecache.h"
#include "radio/randomsource.h"
#include "radio/recordidentity.h"
#include "audio/compare/trackalignment.h"
#include "library/library.h"
#include "common/loc.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QScopeGuard>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::radio {

// Integer division: 7 minutes gives 1 pick, 8 gives 2 and 60 gives 15. Zero or negative minutes
// also give 1.
int firstBatchSize(int minutes)
{
    return minutes < 8 ? 1 : minutes / 4;
}

// Reads shelves, people and artist from state.seed, and uses dir for the language, the era and the
// used sets. It adds to usedDirs, usedKeys and recentArtists without emptying them, so a caller
// starting afresh clears them first.
void anchorOn(StationState &state, const QString &dir)
{
    state.currentShelves = state.seed.shelves;
    state.currentPeople = state.seed.people;
    state.anchorLanguage = languageOf(state, dir);
    // Both eras start equal; afterwards recordPick moves lastEra with the picks and leaves
    // anchorEra alone.
    state.anchorEra = state.lastEra = eraOf(state, dir, state.seed.artist);
    state.last = state.seed;
    state.lastIsPick = false;
    state.homeShelves.clear();
    int total = 0;
    for (auto it = state.seed.shelves.cbegin(); it != state.seed.shelves.cend(); ++it) {
        if (!isVagueShelf(it.key()))
            total += it.value();
    }
    // With no weight outside the vague shelves the station has no home shelves, and the division
    // below is never by zero.
    if (total > 0) {
        for (auto it = state.seed.shelves.cbegin(); it != state.seed.shelves.cend(); ++it) {
            // A home shelf holds at least 15 percent of the weight that is not vague. Shares of
            // 700, 200 and 100 total 1000, so the first two enter and the third, at 100
            // thousandths, does not.
            if (!isVagueShelf(it.key()) && qint64(it.value()) * 1000 / total > 149)
                state.homeShelves.insert(it.key());
        }
    }
    state.usedDirs.insert(dir);
    state.usedKeys.insert(stationKey(state, dir));
    state.recentArtists.append(Library::fold(state.seed.artist));
    state.pickCount = 0;
}

// Empty when no listening history was loaded, as for a guest, or when none of the artists has a
// fitting record.
QString fallbackSeed(StationState &state, const QString &seedDir)
{
    if (state.artistRecency.isEmpty())
        return QString();
    QList<QPair<qint64, QString>> artists;
    for (auto it = state.artistRecency.cbegin(); it != state.artistRecency.cend(); ++it) {
        if (!it.key().isEmpty() && !isCompilationName(it.key()))
            artists.append({it.value(), it.key()});
    }
    // The largest recency values come first, so the eight places below go to the artists at the
    // top of that order.
    std::sort(artists.begin(), artists.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    QStringList found;
    QSqlQuery q(state.db);
    // The join asks for at least one shelf other than the two names bound below, and for four
    // tracks or more. The seed's own folder is barred.
    q.prepare(QStringLiteral("SELECT a.dir FROM albums a JOIN album_shelf s ON s.dir=a.dir WHERE a.artist_search=? AND a.dir<>? "
                             "AND s.genre<>? AND s.genre<>? AND json_array_length(COALESCE(a.tracklist,'[]'))>=4 LIMIT 1"));
    // At most one record per artist, so an artist with many records has no better chance in the
    // final draw than one with a single record.
    for (const auto &artist : std::as_const(artists)) {
        if (found.size() >= 8)
            break;
        q.bindValue(0, artist.second);
        q.bindValue(1, seedDir);
        q.bindValue(2, QStringLiteral("Unspecified"));
        q.bindValue(3, QStringLiteral("Mixtape"));
        if (q.exec() && q.next())
            found.append(q.value(0).toString());
        q.finish();
    }
    return found.isEmpty() ? QString() : found.at(qsizetype(randomBelow(quint64(found.size()))));
}

// The folder and key are marked used even if the artist cannot be read. Compilation names stay out
// of skippedArtists, so skipping one such record does not count against the others filed under
// that name.
void noteSkipped(StationState &state, const QString &dir)
{
    if (dir.isEmpty())
        return;
    state.usedDirs.insert(dir);
    state.usedKeys.insert(stationKey(state, dir));
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT artist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (q.exec() && q.next()) {
        const QString artist = Library::fold(q.value(0).toString());
        if (!artist.isEmpty() && !isCompilationName(artist))
            state.skippedArtists.insert(artist);
    }
}

QList<RadioPick> seedStation(StationState &state, PulseFile &pulses, const QString &dir, const QString &trackTitle,
                             int minutes, int trackIndex)
{
    state.seed = AlbumFacts();
    state.usedDirs.clear();
    state.usedKeys.clear();
    state.recentArtists.clear();
    state.usedSongs.clear();
    state.skippedArtists.clear();
    state.fallbackFrom.clear();
    state.shelfHistory.clear();
    state.seedSeconds = state.dryStreak = state.peopleBoost = 0;
    state.heardSeconds = 0;
    state.reanchorAt = 5400;

    // state.seed was emptied above, so a failed read leaves seed.dir empty; StationWorker::begin
    // tells an unreadable seed by that.
    if (!readAlbumFacts(state, dir, state.seed)) {
        state.note = QStringLiteral("ο σπόρος δεν διαβάστηκε: %1 — %2").arg(dir, state.note);
        return {};
    }
    openPulseCache(state, pulses);
    state.seedPulse = -1;
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (q.exec() && q.next()) {
        const QJsonArray tracks = loc::fullTrackPaths(dir, QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array());
        for (qsizetype i = 0; i < tracks.size(); ++i) {
            const QJsonObject t = tracks.at(i).toObject();
            const QString title = t.value(QLatin1String("title")).toString();
            // An index of 0 or more decides alone and the title is ignored. Otherwise the first
            // track whose title contains trackTitle is taken, and an empty trackTitle fits every
            // track.
            const bool candidate = trackIndex >= 0 ? trackIndex == i
                                                   : trackTitle.isEmpty() || title.contains(trackTitle, Qt::CaseInsensitive);
            if (!candidate)
                continue;
            const int s = family::secondsOfTime(t.value(QLatin1String("time")).toString());
            // A track without a length is passed over. With an index given no other track can
            // match, so seedSeconds stays 0 and seedPulse stays -1.
            if (s <= 0)
                continue;
            state.seedSeconds = s;
            state.seedPulse = pulseOf(state, t, true);
            state.usedSongs.insert(songKey(state.seed.artist, title));
            break;
        }
    }
    state.lastPulse = state.seedPulse;
    anchorOn(state, dir);
    const int n = firstBatchSize(minutes);
    QList<RadioPick> batch = planBatch(state, n);
    if (!batch.isEmpty())
        return batch;
    // Copied now because the second planBatch below works on the same two counters.
    const int misses = state.lengthMisses;
    const int limit = state.lengthLimit;
    // The seed's own misses still count when the fallback finds nothing either.
    const auto keepMisses = qScopeGuard([&] {
        // If the first batch had 3 misses at a limit of 1200 and the second ends with 0, the
        // result is 3 and 1200. If the second ends with 2, the result is 5 with the second batch's
        // own limit.
        if (misses > 0 && state.lengthMisses == 0)
            state.lengthLimit = limit;
        state.lengthMisses += misses;
    });

    const QString fallback = fallbackSeed(state, dir);
    if (fallback.isEmpty())
        return batch;
    state.fallbackFrom = dir;
    // Read into a local, so a failed read leaves state.seed on the record the listener chose.
    AlbumFacts facts;
    if (!readAlbumFacts(state, fallback, facts))
        return batch;
    state.seed = facts;
    // anchorOn only adds to these, so without clearing them the first seed would still count as
    // used and as a recent artist.
    state.usedDirs.clear();
    state.usedKeys.clear();
    state.recentArtists.clear();
    state.usedSongs.clear();
    state.dryStreak = state.seedSeconds = state.pickCount = 0;
    anchorOn(state, fallback);
    batch = planBatch(state, n);
    if (!batch.isEmpty())
        batch.first().why = QCoreApplication::translate("radio", "this record is a stranger here, so starting from what you play");
    return batch;
}

} // namespace velmora::radio
