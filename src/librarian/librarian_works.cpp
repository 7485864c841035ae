/*
 * Links the tracks of records to compositions, along two paths. stepCompositions takes records
 * matched to a release and reads the compositions by track position; stepGuessWorks takes records
 * without a sure match and works from their names and tracklist. Both fetch one row more than the
 * limit, finish all lookups before the first write, and pass the gathered sets to
 * writeCompositions with a callback that marks a record as seen. Both answer 0 for nothing left, 1
 * for more owed and 2 for failure.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/compositionswriter.h"
#include "library/names/names.h"
#include "librarian/works.h"
#include "library/schema/dbutil.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlQuery>

#include <cstdlib>

using namespace velmora;

namespace {

// One record as it stood when picked. derivedFrom and tracklist are compared again at write time,
// so they must stay exactly as read; -1 in the part fields means the record has no known range of
// discs.
struct CompositionRow
{
    qint64 id = 0;
    QString dir;
    QString mbid;
    QString derivedFrom;
    QString tracklist;
    int partFirst = -1;
    int partLast = -1;
    QString perf;
    QString artistSearch;
};

// One record for the guessing path. Besides feeding the guess, status and tracklist are handed to
// markGuessSeen together with the record's id and folder.
struct GuessWorkRow
{
    qint64 id = 0;
    QString dir;
    QString tracklist;
    QString genre;
    QString artist;
    QString title;
    QString perf;
    QString artistSearch;
    QString status;
};

// The record's tracks tied to the compositions of its release, before grouping; ids gets every
// composition found, in track order.
QList<WorkTrack> tracksOnRelease(const mb::Matcher &matcher, const CompositionRow &row, QList<qint64> *ids)
{
    QList<WorkTrack> tracks;
    const mb::TrackList release = matcher.trackList(row.mbid);
    const QList<qint64> compositions = matcher.compositionsOfRelease(row.mbid);
    const QVariantList own = parseTracklist(row.tracklist);
    // compositions is read by the same index as the release's titles, so lists of different length
    // cannot be paired. The empty result simply means that no works were found.
    if (release.titles.isEmpty() || compositions.size() != release.titles.size() || own.isEmpty())
        return tracks;
    // The discs of the release this record holds.
    qsizetype offset = 0;
    qsizetype expected = release.titles.size();
    // discEnds holds running track totals. With ends 10, 22 and 35 and a record holding only disc
    // 2, offset is 10 and expected is 22 - 10 = 12. A range that is unset or does not fit leaves
    // the whole release as the measure.
    if (row.partFirst > 0 && row.partFirst <= row.partLast && row.partLast <= release.discEnds.size()) {
        offset = row.partFirst == 1 ? 0 : release.discEnds.at(row.partFirst - 2);
        expected = release.discEnds.at(row.partLast - 1) - offset;
    }
    // The folder must hold exactly the expected number of tracks; one missing or extra track gives
    // no works rather than shifted ones.
    if (own.size() != expected || offset < 0 || offset + expected > release.titles.size())
        return tracks;
    mb::TrackList slice;
    slice.titles = release.titles.mid(offset, own.size());
    slice.seconds = release.seconds.mid(offset, own.size());
    const mb::Durations lengths = tracklistDurations(row.tracklist);
    // For each own track this gives its position inside the slice, or a negative number when it
    // has no counterpart.
    const QList<int> at = alignFolderToRelease(own, lengths, slice);
    for (int i = 0; i < own.size(); ++i) {
        const int position = at.value(i, -1);
        if (position < 0)
            continue;
        // A track in its own place whose length is far from the release's is another recording.
        if (position == i) {
            // Both lengths must be known for the test to count. 200 against 215 seconds is kept,
            // 200 against 216 is dropped.
            const int mine = lengths.value(i, 0), theirs = slice.seconds.value(i, 0);
            if (mine > 0 && theirs > 0 && std::abs(mine - theirs) > 15)
                continue;
        }
        // position counts from the start of the slice, so offset leads back to the whole release:
        // offset 10 and position 3 read entry 13. A value of 0 means the track has no composition.
        const qint64 composition = compositions.value(offset + position, 0);
        if (composition > 0) {
            tracks.append(WorkTrack{i, composition, 0, 0, QString()});
            ids->append(composition);
        }
    }
    return tracks;
}

} // namespace

// Only records whose disc range was settled under the current stamp are taken. tick, when given,
// is called after each record that was looked up.
int Librarian::stepCompositions(QSqlDatabase &db, mb::Matcher &matcher, int limit, const std::function<void()> &tick)
{
    if (!matcher.isOpen())
        return 2;
    QList<CompositionRow> rows;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        // works_from differing from derived_from marks a record not yet looked at under its
        // present stamp, and IS NOT lets NULL count as different. The substr test demands that the
        // stamp belongs to the current mbid. In SQLite, INDEXED BY makes the prepare fail if
        // i_ea_works is absent, and CROSS JOIN keeps enrich_album as the outer loop.
        if (!pick.prepare(QStringLiteral(
                "SELECT a.id, e.dir, e.mbid, e.derived_from, coalesce(a.tracklist,''), coalesce(e.part_first,-1), "
                "coalesce(e.part_last,-1), coalesce(CASE WHEN e.part_from IS e.derived_from THEN e.box_album END, a.family, "
                "'a:'||a.id), coalesce(a.artist_search,'') FROM enrich_album e INDEXED BY i_ea_works CROSS JOIN albums a ON "
                "a.dir=e.dir WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND e.derived_from IS NOT NULL AND "
                "e.works_from IS NOT e.derived_from AND e.part_from IS e.derived_from AND substr(e.derived_from, 1, "
                "length(e.mbid) + 1) = e.mbid || '|' LIMIT ?")))
            return 2;
        // The extra row only shows whether more remain: with a limit of 50, a 51st row sets more
        // and is then dropped.
        pick.addBindValue(limit + 1);
        if (!execLogged(pick, "stepCompositions: pick"))
            return 2;
        while (pick.next())
            rows.append({pick.value(0).toLongLong(), pick.value(1).toString(), pick.value(2).toString(),
                         pick.value(3).toString(), pick.value(4).toString(), pick.value(5).toInt(), pick.value(6).toInt(),
                         pick.value(7).toString(), pick.value(8).toString()});
    }
    if (rows.isEmpty())
        return 0;
    const bool more = rows.size() > limit;
    if (more)
        rows.removeLast();

    QList<AlbumWorks> batch;
    int withWorks = 0;
    for (const CompositionRow &row : std::as_const(rows)) {
        // Unlike in stepGuessWorks, a stop here keeps the records already looked up; they are
        // still written below.
        if (m_library.librarianStopped())
            break;
        // Counted per record so that the warning can name the folder. Returning here drops the
        // whole batch, since nothing is written until the loop is over.
        const int failuresBefore = mb::askFailures();
        AlbumWorks set;
        set.album = row.id;
        set.perf = row.perf;
        QList<qint64> ids;
        set.tracks = tracksOnRelease(matcher, row, &ids);
        QHash<qint64, mb::CompositionInfo> infos = matcher.compositionInfo(ids);
        libraryComposerNames(infos, db, matcher);
        // Without compositions there is nothing to weigh the release's artists against, so that
        // lookup is spared.
        const QSet<qint64> releaseArtists = ids.isEmpty() ? QSet<qint64>() : matcher.artistIdsOfRelease(row.mbid);
        groupWorkTracks(infos, releaseArtists, row.artistSearch, set.tracks, set.works);
        if (mb::askFailures() != failuresBefore) {
            qWarning().noquote() << QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε για τα έργα του %1 — "
                                                   "τίποτα δεν γράφτηκε, ξανά στο επόμενο πέρασμα")
                                        .arg(row.dir);
            return 2;
        }
        if (!set.tracks.isEmpty())
            ++withWorks;
        // Records without works go in as well, so that they can be marked as seen and are not
        // picked again. No row is skipped, which keeps the batch index equal to the index in rows.
        batch.append(set);
        if (tick)
            tick();
    }
    // True when a stop cut the loop short; the records left over are still owed, so the step
    // answers 1.
    const bool unlooked = batch.size() < rows.size();

    QSqlQuery seen(db);
    // The mark is set only if the stamp, the album id, the folder and the tracklist are all still
    // as they were read, since the lookups took place outside this update.
    if (!seen.prepare(QStringLiteral("UPDATE enrich_album SET works_from=? WHERE dir=? AND derived_from=? AND EXISTS (SELECT 1 "
                                     "FROM albums WHERE id=? AND dir=? AND coalesce(tracklist,'')=?)")))
        return 2;
    // Answers -1 when the update fails, 1 when the record was marked and 0 when it has changed
    // since it was picked.
    const auto admit = [&](int i) {
        const CompositionRow &row = rows.at(i);
        seen.bindValue(0, row.derivedFrom);
        seen.bindValue(1, row.dir);
        seen.bindValue(2, row.derivedFrom);
        seen.bindValue(3, row.id);
        seen.bindValue(4, row.dir);
        seen.bindValue(5, row.tracklist);
        if (!execLogged(seen, "stepCompositions: seen"))
            return -1;
        return seen.numRowsAffected() == 1 ? 1 : 0;
    };
    if (!batch.isEmpty()) {
        if (!writeCompositions(db, batch, QStringLiteral("mb"), "stepCompositions", admit))
            return 2;
        qInfo().noquote() << QStringLiteral("[librarian] έργα: %1 δίσκοι κοιτάχτηκαν, %2 με έργα").arg(batch.size()).arg(withWorks);
    }
    return more || unlooked ? 1 : 0;
}

// A stop during the lookups returns 1 with nothing written, so the same records are picked again
// by the next call.
int Librarian::stepGuessWorks(QSqlDatabase &db, mb::Matcher &matcher, int limit)
{
    if (!matcher.isOpen())
        return 2;
    const QString identity = matcher.identity();
    QList<GuessWorkRow> rows;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        // The two range tests together mean that guess_from differs from the identity, which is
        // why the identity is bound twice. A NULL guess_from is a record never guessed before.
        if (!pick.prepare(QStringLiteral(
                "SELECT a.id, e.dir, coalesce(a.tracklist,''), coalesce(a.genre,''), coalesce(a.artist,''), "
                "coalesce(a.title,''), coalesce(a.family, 'a:'||a.id), coalesce(a.artist_search,''), e.mb_status FROM "
                "enrich_album e INDEXED BY i_ea_guess CROSS JOIN albums a ON a.dir=e.dir WHERE e.mb_status IN "
                "('MB_NOMATCH','MB_MAYBE','MB_MIXTAPE') AND (e.guess_from IS NULL OR e.guess_from < ? OR e.guess_from > ?) "
                "LIMIT ?")))
            return 2;
        pick.addBindValue(identity);
        pick.addBindValue(identity);
        pick.addBindValue(limit + 1);
        if (!execLogged(pick, "stepGuessWorks: pick"))
            return 2;
        while (pick.next())
            rows.append({pick.value(0).toLongLong(), pick.value(1).toString(), pick.value(2).toString(),
                         pick.value(3).toString(), pick.value(4).toString(), pick.value(5).toString(),
                         pick.value(6).toString(), pick.value(7).toString(), pick.value(8).toString()});
    }
    if (rows.isEmpty())
        return 0;
    const bool more = rows.size() > limit;
    if (more)
        rows.removeLast();

    // One count covers the whole batch here: a single failed lookup throws away every guess of
    // this call.
    const int failuresBefore = mb::askFailures();
    QList<AlbumWorks> sets;
    QStringList sources;
    int withWorks = 0, tracksWithWorks = 0;
    for (const GuessWorkRow &row : std::as_const(rows)) {
        if (m_library.librarianStopped())
            return 1;
        AlbumWorks set;
        set.album = row.id;
        set.perf = row.perf;
        // The call fills set and returns where the works came from. One source is added per row,
        // so sources, sets and rows share their index.
        sources.append(guessAlbumWorks(matcher, db, set, row.tracklist, row.genre, row.artist, row.title, row.dir,
                                       row.artistSearch));
        if (!set.tracks.isEmpty()) {
            ++withWorks;
            tracksWithWorks += int(set.tracks.size());
        }
        sets.append(set);
    }
    if (mb::askFailures() != failuresBefore) {
        qWarning().noquote() << QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε για τα έργα από ονόματα "
                                               "αρχείων — τίποτα δεν γράφτηκε, ξανά στο επόμενο πέρασμα");
        return 2;
    }

    // writeCompositions takes one source per call, so the sets are written in two groups. A record
    // with no source joins the "file" group, which lets it be marked as seen too.
    for (const QString &source : {QStringLiteral("file"), QStringLiteral("folder")}) {
        QList<AlbumWorks> gathered;
        QList<int> positions;
        for (int i = 0; i < sets.size(); ++i) {
            const QString &found = sources.at(i);
            if (found == source || (source == QLatin1String("file") && found.isEmpty())) {
                gathered.append(sets.at(i));
                positions.append(i);
            }
        }
        if (gathered.isEmpty())
            continue;
        // k counts inside the group, and positions leads back to the row: if rows 1 and 3 came
        // from the folder name, k = 1 means row 3.
        const auto admit = [&](int k) {
            const GuessWorkRow &row = rows.at(positions.at(k));
            return markGuessSeen(db, identity, row.dir, row.status, row.id, row.tracklist);
        };
        if (!writeCompositions(db, gathered, source, "stepGuessWorks", admit))
            return 2;
    }
    qInfo().noquote() << QStringLiteral("[librarian] έργα από ονόματα αρχείων: %1 δίσκοι κοιτάχτηκαν, %2 με έργα (%3 κομμάτια)")
                             .arg(sets.size())
                             .arg(withWorks)
                             .arg(tracksWithWorks);
    return more ? 1 : 0;
}
