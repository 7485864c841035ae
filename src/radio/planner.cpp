/*
 * Plans a batch pick by pick. For each pick the candidate pool is weighted, narrowed to kindred
 * records and drawn from until a track's pulse fits, and the result is recorded in the state
 * before the next pick is planned. The shared StationState carries everything between the steps:
 * used records and songs, the last record, the anchor, and dryStreak. That streak rises when
 * nothing is found and loosens the artist and language rules, then falls again with each success.
 */
#include "radio/planner.h"

#include "radio/candidatepools.h"
#include "radio/pulsecache.h"
#include "radio/pulseparams.h"
#include "radio/randomsource.h"
#include "radio/recordidentity.h"
#include "audio/compare/trackalignment.h"
#include "library/library.h"
#include "common/loc.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <cmath>

namespace velmora::radio {

EraTerms eraTerms(int era, int anchorEra, int lastEra, int pickCount)
{
    EraTerms terms;
    // f falls from 1 at pick 0 to 0 at pick 8. At pick 4 it is 0.5, so a record 20 years from the
    // anchor loses 0.5 * 6 * 2 = 6, and one of unknown era loses 2.
    const double f = 1 - pickCount * 0.125;
    if (anchorEra != 0 && era != 0)
        terms.anchor = -std::max(f, 0.0) * 6 * std::abs(era - anchorEra) / 10.0;
    else if (anchorEra != 0 && era == 0 && f > 0)
        terms.anchor = -4 * f;
    if (era != 0 && lastEra != 0) {
        // The first 15 years from the last record are free. At 35 years d is 3.5 - 1.5 = 2, which
        // costs 5.
        const double d = std::abs(era - lastEra) / 10.0 - 1.5;
        if (d > 0)
            terms.last = -2.5 * d;
    }
    return terms;
}

int kinship(StationState &state, const AlbumFacts &facts, const QSet<QString> &shelves, const QSet<QString> &people, int era)
{
    int kin = 0;
    // A shelf counts when the record leans on it, by a share of 300 or more or as its top genre.
    // The loop ends at two, so shelves alone can reach the 2 points drawPick asks for but never
    // more.
    for (auto it = facts.shelves.cbegin(); it != facts.shelves.cend() && kin < 2; ++it) {
        if (shelves.contains(it.key())
            && (it.value() >= 300 || (state.profile && state.profile->topGenre.value(facts.dir) == it.key())))
            ++kin;
    }
    if (facts.people.intersects(people))
        ++kin;
    const int e = eraOf(state, facts.dir, facts.artist);
    // An unknown era on either side, stored as 0, earns no point rather than looking like a match.
    if (era != 0 && e != 0 && std::abs(e - era) <= 15)
        ++kin;
    return kin;
}

int chooseTrack(StationState &state, const QString &dir, const QString &artist, QString *title, int *seconds, QJsonObject *track)
{
    QSqlQuery q(state.db);
    q.prepare(QStringLiteral("SELECT tracklist FROM albums WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return -1;
    const QJsonArray tracks = loc::fullTrackPaths(dir, QJsonDocument::fromJson(q.value(0).toString().toUtf8()).array());
    // Without a seed length the aim is four minutes and the ceiling twelve. With one, the ceiling
    // is three times the seed but at least 720 s: a seed of 180 s keeps 720, one of 300 s allows
    // 900.
    const int target = state.seedSeconds > 0 ? state.seedSeconds : 240;
    const int limit = state.seedSeconds > 0 ? 3 * std::max(state.seedSeconds, 240) : 720;
    const QString artistKey = Library::fold(artist);
    struct Candidate { int index; int length; int distance; };
    QList<Candidate> all;
    bool anyFits = false;
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const QJsonObject t = tracks.at(i).toObject();
        const int length = family::secondsOfTime(t.value(QLatin1String("time")).toString());
        if (length < 90 || length > limit)
            continue;
        // Set before the used-song test, so a record whose fitting tracks have all been played is
        // not counted as a length miss.
        anyFits = true;
        if (state.usedSongs.contains(artistKey + QLatin1Char('|') + Library::fold(t.value(QLatin1String("title")).toString())))
            continue;
        all.append({int(i), length, std::abs(target - length)});
    }
    if (!anyFits && !tracks.isEmpty()) {
        ++state.lengthMisses;
        state.lengthLimit = limit;
    }
    if (all.isEmpty())
        return -1;
    // Tracks of two to eight minutes go first; the others are considered only when the record has
    // none of those.
    QList<Candidate> preferred;
    for (const Candidate &c : std::as_const(all)) {
        if (c.length >= 120 && c.length <= 480)
            preferred.append(c);
    }
    if (preferred.isEmpty())
        preferred = all;
    std::sort(preferred.begin(), preferred.end(), [](const Candidate &a, const Candidate &b) { return a.distance < b.distance; });
    // Drawing among the five nearest in length keeps a record from giving the same track every
    // time.
    const Candidate &chosen = preferred.at(qsizetype(randomBelow(quint64(std::min<qsizetype>(5, preferred.size())))));
    *track = tracks.at(chosen.index).toObject();
    *title = track->value(QLatin1String("title")).toString();
    *seconds = chosen.length;
    return chosen.index;
}

QString pickReason(const StationState &state, const AlbumFacts &facts)
{
    // The shared person with the fewest records decides. If even that one has more than 25, the
    // link says little and the shelves are named instead.
    int rarest = -1;
    for (const QString &p : facts.people) {
        if (state.currentPeople.contains(p)) {
            const int n = personAlbumCount(state, p);
            rarest = rarest < 0 ? n : std::min(rarest, n);
        }
    }
    if (rarest >= 0 && rarest <= 25)
        return QCoreApplication::translate("radio", "someone plays on both records");
    QStringList shared;
    for (auto it = facts.shelves.cbegin(); it != facts.shelves.cend(); ++it) {
        if (state.currentShelves.contains(it.key()) && !isVagueShelf(it.key()))
            shared.append(it.key());
    }
    if (shared.isEmpty())
        return QString();
    // Hash order is not stable, so the names are sorted to give the same text for the same
    // shelves.
    std::sort(shared.begin(), shared.end());
    return QCoreApplication::translate("radio", "shared shelf: %1").arg(shared.join(QStringLiteral(" \u00b7 ")));
}

DrawResult drawPick(StationState &state, int pickCount, QSet<QString> &tried)
{
    DrawResult none;
    const QHash<QString, double> pool = gatherCandidates(state, pickCount);
    if (pool.isEmpty())
        return none;

    // The last 5 artists are barred at a streak of 0, 3 at 1, and 2 at 2 or 3; from 4 on an artist
    // may return at once. The language rule below holds out one step longer, to a streak of 5.
    QSet<QString> recent;
    if (state.dryStreak < 4) {
        const qsizetype k = state.dryStreak == 0 ? 5 : state.dryStreak == 1 ? 3 : 2;
        for (qsizetype i = std::max<qsizetype>(0, state.recentArtists.size() - k); i < state.recentArtists.size(); ++i)
            recent.insert(state.recentArtists.at(i));
    }
    const QString seedArtist = Library::fold(state.seed.artist);
    QList<ScoredRecord> scored;
    QSqlQuery row(state.db);
    row.prepare(QStringLiteral("SELECT artist, track_count FROM albums WHERE dir=?"));
    for (auto it = pool.cbegin(); it != pool.cend(); ++it) {
        row.bindValue(0, it.key());
        if (!row.exec() || !row.next() || row.value(1).toInt() < 1)
            continue;
        const QString artist = row.value(0).toString();
        row.finish();
        const QString a = Library::fold(artist);
        if (recent.contains(a))
            continue;
        if (state.dryStreak < 5 && languageOf(state, it.key()) != state.anchorLanguage)
            continue;
        double w = it.value();
        // A skipped artist is damped even when it is also the seed's; the bonus of 3 is for a seed
        // artist that was not skipped.
        if (state.skippedArtists.contains(a))
            w *= 0.35;
        else if (!a.isEmpty() && !isCompilationName(a) && a == seedArtist)
            w += 3;
        const EraTerms terms = eraTerms(eraOf(state, it.key(), artist), state.anchorEra, state.lastEra, pickCount);
        w += terms.anchor + terms.last;
        scored.append({w, it.key()});
    }
    if (scored.isEmpty())
        return none;
    std::sort(scored.begin(), scored.end(), [](const ScoredRecord &x, const ScoredRecord &y) { return x.weight > y.weight; });

    // From the ninth pick on, kinship is measured from the last pick, provided it still touches a
    // home shelf. Only the shelves it shares with home are then used, so the station can move
    // along without leaving its home shelves behind.
    const bool fromLast = pickCount >= 8 && state.peopleBoost < 1 && state.lastIsPick && [&] {
        for (auto it = state.last.shelves.cbegin(); it != state.last.shelves.cend(); ++it) {
            if (state.homeShelves.contains(it.key()))
                return true;
        }
        return false;
    }();
    QSet<QString> refShelves = state.homeShelves;
    QSet<QString> refPeople = state.currentPeople;
    int refEra = state.anchorEra;
    if (fromLast) {
        refShelves.clear();
        for (auto it = state.last.shelves.cbegin(); it != state.last.shelves.cend(); ++it) {
            if (state.homeShelves.contains(it.key()))
                refShelves.insert(it.key());
        }
        refPeople = state.last.people;
        refEra = state.lastEra;
    }
    QList<ScoredRecord> kin;
    for (qsizetype i = 0; i < std::min<qsizetype>(300, scored.size()); ++i) {
        AlbumFacts facts;
        if (!readAlbumFacts(state, scored.at(i).dir, facts))
            continue;
        int k = kinship(state, facts, refShelves, refPeople, refEra);
        // A record not close enough to the last pick gets a second chance against the home
        // shelves, current people and anchor era.
        if (k < 2 && fromLast)
            k = std::max(k, kinship(state, facts, state.homeShelves, state.currentPeople, state.anchorEra));
        if (k >= 2)
            kin.append(scored.at(i));
    }
    // With no kindred record among the best 300, the full list stays, so kinship alone never
    // leaves the draw empty.
    if (!kin.isEmpty())
        scored = kin;

    // Renewed at each draw, so every attempt in planPick starts with a full allowance of pulse
    // measurements.
    state.measuresLeft = pulseMeasureBudget();
    const qsizetype n = std::min<qsizetype>(scored.size(), 15);
    // The era terms can push a weight below zero; the floor of 0.01 keeps such a record drawable
    // and the running sum rising. Weights 6, 3 and -2 total 9.01, and r = 7 leaves 1 after the
    // first and -2 after the second, so the second is drawn.
    double total = 0;
    for (qsizetype i = 0; i < n; ++i)
        total += std::max(scored.at(i).weight, 0.01);

    DrawResult fallback;
    bool haveFallback = false;
    // Landing on a record already tried uses up one of the 14 rolls. Versions put in tried count
    // towards n as well, so the loop may end before all n records were drawn.
    for (int d = 0; d < 14 && tried.size() < n; ++d) {
        double r = randomUnit() * total;
        qsizetype at = 0;
        for (qsizetype i = 0; i < n; ++i) {
            r -= std::max(scored.at(i).weight, 0.01);
            if (r <= 0) {
                at = i;
                break;
            }
        }
        const QString drawn = scored.at(at).dir;
        if (tried.contains(drawn))
            continue;
        tried.insert(drawn);
        QString version = versionToPlay(state, drawn);
        if (version != drawn) {
            if (tried.contains(version))
                continue;
            tried.insert(version);
        }
        DrawResult result;
        QJsonObject track;
        int index = -1;
        // The chosen version is asked first; if it has no usable track, the record actually drawn
        // is used.
        for (const QString &dir : {version, drawn}) {
            AlbumFacts facts;
            if (readAlbumFacts(state, dir, facts))
                index = chooseTrack(state, dir, facts.artist, &result.pick.title, &result.pick.seconds, &track);
            if (index >= 0) {
                result.facts = facts;
                result.pick.dir = dir;
                break;
            }
            if (version == drawn)
                break;
        }
        if (index < 0)
            continue;
        result.pick.trackIndex = index;
        result.pick.artist = result.facts.artist;
        result.pick.albumTitle = result.facts.title;
        result.pulse = pulseOf(state, track, state.measuresLeft > 0);
        result.pick.pulse = result.pulse;
        // A pulse of -1 cannot be compared with anything, so the record is taken at once, ahead of
        // any fallback found earlier.
        if (result.pulse == -1)
            return result;
        // Two bounds apply together: step limits the jump from the last track, plateau the
        // distance from the seed, so small steps cannot add up to a long drift.
        const bool fits = (state.lastPulse == -1 || std::abs(result.pulse - state.lastPulse) <= state.step)
                          && (state.seedPulse == -1 || std::abs(result.pulse - state.seedPulse) <= state.plateau);
        if (fits)
            return result;
        const double centre = state.seedPulse != -1 ? state.seedPulse : 50;
        // Of the tracks that miss the bounds, the one nearest the seed's pulse, or 50 without one,
        // is kept for when no roll fits.
        if (!haveFallback || std::abs(result.pulse - centre) < std::abs(fallback.pulse - centre)) {
            fallback = result;
            haveFallback = true;
        }
    }
    return haveFallback ? fallback : none;
}

RadioPick planPick(StationState &state, int pickCount)
{
    for (int attempt = 1; attempt <= 4; ++attempt) {
        QSet<QString> tried;
        DrawResult result = drawPick(state, pickCount, tried);
        if (result.pick.dir.isEmpty())
            return RadioPick();
        const double level = state.seedPulse == -1 ? 50 : state.seedPulse;
        const double p = result.pulse == -1 ? 50 : result.pulse;
        // A fallback may lie far out, so three attempts refuse one beyond plateau + 6; with a
        // plateau of 20 and a seed at 40, 66 passes and 67 does not. The tried records become
        // used, which keeps them out of the next pool, and they stay used even if a later attempt
        // succeeds. The fourth attempt takes what it gets.
        if (attempt < 4 && std::abs(p - level) > state.plateau + 6) {
            state.usedDirs.unite(tried);
            continue;
        }
        RadioPick pick = result.pick;
        pick.pulse = result.pulse;
        pick.why = pickReason(state, result.facts);
        recordPick(state, result, pick);
        return pick;
    }
    return RadioPick();
}

QList<RadioPick> planBatch(StationState &state, int count)
{
    QList<RadioPick> batch;
    if (count <= 0)
        return batch;
    state.lengthMisses = 0;
    while (batch.size() < count) {
        if (state.heardSeconds >= state.reanchorAt) {
            reanchor(state);
            // The mark moves on by 90 minutes from its old place, not from the time heard, so a
            // late check does not shift the later ones.
            state.reanchorAt += 5400;
        }
        bool placed = false;
        for (int t = 0; t < 6; ++t) {
            const RadioPick pick = planPick(state, state.pickCount);
            if (!pick.dir.isEmpty()) {
                ++state.pickCount;
                if (state.dryStreak > 0)
                    --state.dryStreak;
                batch.append(pick);
                placed = true;
                break;
            }
            // From a streak of 0, five failures raise it to 5 and the sixth try runs with both
            // rules lifted; if that fails too, the batch ends with what it has. The streak is
            // kept, so the next call starts out loosened.
            if (state.dryStreak > 4)
                return batch;
            ++state.dryStreak;
        }
        if (!placed)
            return batch;
    }
    return batch;
}

} // namespace velmora::radio
