// Identified records take the album database's spelling of their names: letter case, accents,
// shortened names and other scripts, where the names are recognisably the same or the evidence
// names the release surely. Each change is a correction of source 'mb' that remembers what it
// replaced, so the listener can switch back.
#include "library.h"

#include "librarian/evidence.h"
#include "librarian/names.h"
#include "librarian/organisecontrol.h"
#include "librarian/spellings.h"
#include "library/places/loc.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "library/searchfold.h"
#include "library/searchtext.h"
#include "records/matcher.h"
#include "records/mediumkind.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMetaObject>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <cstdlib>

using namespace velmora;

namespace {

// Compares the names of identified records with those of their release and writes the accepted
// spellings into overrides, albums and the search tables. stepSpellings collects the due rows,
// opens one immediate transaction for the run and gives each record a savepoint inside it. Within
// a record, the reason and the listener's corrections are settled first, then title and artist,
// then the track names. Setting spell_at comes last and takes the record off the due list, whether
// or not a name changed.
struct SpellingRow
{
    qint64 id = 0;
    QString dir;
    QString title;
    QString artist;
    QString tracklist;
    QString mbid;
    QString why;
    int trackCount = 0;
    QString badge;
};

// Due means identified, with names_at set and spell_at still NULL. spellingRowOf reads these
// columns by position, so a change to their order must be made in both places.
const char *const dueSql =
    "SELECT a.id, a.dir, a.title, a.artist, a.tracklist, e.mbid, e.mb_why, a.track_count, a.badge FROM albums a JOIN "
    "enrich_album e ON e.dir=a.dir WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND e.spell_at IS NULL AND "
    "e.names_at IS NOT NULL";

SpellingRow spellingRowOf(const QSqlQuery &q)
{
    SpellingRow row;
    row.id = q.value(0).toLongLong();
    row.dir = q.value(1).toString();
    row.title = q.value(2).toString();
    row.artist = q.value(3).toString();
    row.tracklist = q.value(4).toString();
    row.mbid = q.value(5).toString();
    row.why = q.value(6).toString();
    row.trackCount = q.value(7).toInt();
    row.badge = q.value(8).toString();
    return row;
}

// An empty dirs means every due record. Otherwise each folder is looked up by itself, and one that
// is not due adds no row.
QList<SpellingRow> dueSpellingRows(QSqlDatabase &db, const QStringList &dirs)
{
    QList<SpellingRow> rows;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (dirs.isEmpty()) {
        if (execLogged(q, QLatin1String(dueSql), "stepSpellings: due"))
            while (q.next())
                rows << spellingRowOf(q);
        return rows;
    }
    if (!q.prepare(QLatin1String(dueSql) + QStringLiteral(" AND a.dir=?")))
        return rows;
    for (const QString &dir : dirs) {
        q.addBindValue(dir);
        if (execLogged(q, "stepSpellings: due") && q.next())
            rows << spellingRowOf(q);
        // Ends the read before the same prepared statement is bound to the next folder.
        q.finish();
    }
    return rows;
}

// A track name to replace: index is the zero-based place in the folder's tracklist and also the
// track_index in overrides, and was is the title before the change.
struct Rename
{
    int index = 0;
    QString was;
    QString title;
};

} // namespace

// Expects matcher to be the album database's reader; dirs narrows the run as in dueSpellingRows. A
// stop request or a closed album database ends the loop early, yet the records finished by then
// are still committed.
void Library::stepSpellings(QSqlDatabase &db, mb::Matcher &matcher, const QStringList &dirs)
{
    const QList<SpellingRow> rows = dueSpellingRows(db, dirs);
    if (rows.isEmpty())
        return;

    QElapsedTimer timer;
    timer.start();
    // One context serves the whole run: scripts is set once, while strongEvidence and
    // partOfRelease are set again for each record before its names are compared.
    SpellingContext context;
    context.scripts = matcher.spellingScripts();
    // Two units are in use: spell_at gets milliseconds, the updated_at of overrides gets seconds.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
    SqlTransaction guard(db, "stepSpellings");
    if (!beginImmediate(guard)) {
        qWarning().noquote() << "[stepSpellings] the last batch was NOT saved — rolled back; asked again next pass";
        return;
    }

    QSqlQuery seen(db), why(db), own(db), ovAlbum(db), ovTrack(db), upAlbum(db), upTracks(db);
    seen.prepare(QStringLiteral("UPDATE enrich_album SET spell_at=? WHERE dir=?"));
    why.prepare(QStringLiteral("UPDATE enrich_album SET mb_why=? WHERE dir=?"));
    own.prepare(QStringLiteral("SELECT track_index, source FROM overrides WHERE dir=?"));
    // Track index -1 stands for the album itself. An empty incoming name keeps the stored one, so
    // a new artist with '' as title leaves the title alone. A NULL source marks the listener's own
    // row and stays NULL.
    ovAlbum.prepare(QStringLiteral(
        "INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at,source) VALUES(?,-1,?,?,'',?,'mb') "
        "ON CONFLICT(dir,track_index) DO UPDATE SET title=CASE WHEN excluded.title<>'' THEN excluded.title ELSE "
        "overrides.title END,artist=CASE WHEN excluded.artist<>'' THEN excluded.artist ELSE overrides.artist END,"
        "updated_at=excluded.updated_at,source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END"));
    // COALESCE keeps the first name replaced: if "One" became "Two" and now becomes "Three", was
    // still holds "One", which is what switching back needs.
    ovTrack.prepare(QStringLiteral(
        "INSERT INTO overrides(dir,track_index,title,updated_at,source,was) VALUES(?,?,?,?,'mb',?) "
        "ON CONFLICT(dir,track_index) DO UPDATE SET title=excluded.title,updated_at=excluded.updated_at,"
        "source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END,was=COALESCE(overrides.was, excluded.was)"));
    // The artist's sort key is replaced only where shelf_artist is empty; otherwise the stored key
    // stays.
    upAlbum.prepare(QStringLiteral(
        "UPDATE albums SET title=?,artist=?,search=?,artist_search=CASE WHEN coalesce(shelf_artist,'')<>'' THEN "
        "artist_search ELSE ? END WHERE id=?"));
    upTracks.prepare(QStringLiteral("UPDATE albums SET tracklist=?,track_search=? WHERE id=?"));

    const bool searchRows = ftsAvailable() && albumSearchReady();
    QSqlQuery ftsOut(db), albumFtsIn(db), trackFtsOut(db), trackFtsIn(db);
    // The search rows share their rowid with albums.id and are replaced by a delete and an insert.
    // The four statements are prepared only if the tables can be used, so later uses test
    // searchRows first.
    if (searchRows) {
        ftsOut.prepare(QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"));
        albumFtsIn.prepare(QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"));
        trackFtsOut.prepare(QStringLiteral("DELETE FROM tracks_fts WHERE rowid=?"));
        trackFtsIn.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid,track) VALUES(?,?)"));
    }

    // The record's writes in order; after the first that fails the rest of the record is skipped,
    // so the record stays unmarked and comes back next time.
    bool recordOk = true;
    auto write = [&recordOk](QSqlQuery &q, const QVariantList &values, const char *label) {
        if (!recordOk)
            return false;
        for (const QVariant &v : values)
            q.addBindValue(v);
        recordOk = execLogged(q, label);
        return recordOk;
    };

    // One record's names; counts gets the changed titles, artists and track names.
    const auto spellRecord = [&](const SpellingRow &row, int *counts) -> bool {
        // A record identified before reasons were kept: its folder is asked again, and only an
        // answer naming the same release gives it a reason to be spelled by.
        QString reason = row.why;
        const mb::Durations durations = tracklistDurations(row.tracklist);
        if (reason.isEmpty()) {
            const mb::Match again = matcher.identify(
                loc::fullStrict(row.dir), row.title, row.artist, row.trackCount, librarian::folderBarcode(row.dir),
                librarian::folderCatalogueNumber(row.dir), librarian::folderDiscId(row.dir), durations,
                mb::mediumKindOfBadge(row.badge));
            // Without a sure answer for the same release the record is marked as seen and keeps
            // its names. As no write failed, the mark is saved and the record is not asked about
            // again.
            if (again.certainty != 2 || again.mbid != row.mbid || again.reason.isEmpty()) {
                write(seen, {nowMs, row.dir}, "stepSpellings: seen");
                return false;
            }
            reason = again.reason;
            if (!write(why, {reason, row.dir}, "stepSpellings: why"))
                return false;
        }

        const mb::Match release = matcher.releaseByMbid(row.mbid);
        context.strongEvidence =
            spellingEvidence(reason, durations, row.artist, row.title, release.artist, release.title);

        // The listener's own corrections are never replaced; when they cannot be read the record
        // is left for the next pass rather than risk one.
        QSet<int> corrected;
        own.addBindValue(row.dir);
        if (!execLogged(own, "stepSpellings: own"))
            return false;
        // A NULL source is a correction by the listener; rows with a source, such as 'mb', may be
        // spelled again.
        while (own.next())
            if (own.value(1).isNull())
                corrected.insert(own.value(0).toInt());
        own.finish();

        QVariantList tracks = parseTracklist(row.tracklist);
        mb::TrackList releaseTracks = matcher.trackList(row.mbid);
        context.partOfRelease = false;
        if (releaseTracks.titles.isEmpty()) {
            releaseTracks = {};
        } else {
            // Must be worked out before releaseTracks is replaced below. A folder of 10 tracks
            // against a release of 22 on two discs counts as part of it; a single disc with a
            // different count does not.
            context.partOfRelease = releaseTracks.discEnds.size() > 1 && releaseTracks.titles.size() != tracks.size();
            if (releaseTracks.titles.size() != tracks.size())
                releaseTracks = matcher.sameTracksEditions(row.mbid, int(tracks.size()));
        }

        QString newTitle, newArtist;
        // A correction of the listener's on the album row protects title and artist together, even
        // if only one of them was changed.
        if (!corrected.contains(-1)) {
            if (sameAsDatabaseSpelling(row.title, release.title, true, context))
                newTitle = release.title;
            if (sameAsDatabaseSpelling(row.artist, release.artist, true, context))
                newArtist = release.artist;
        }

        QList<Rename> renames;
        // Names are taken over only if both lists have the same length, also after another edition
        // was looked up; otherwise the tracks keep their titles.
        if (!tracks.isEmpty() && releaseTracks.titles.size() == tracks.size()) {
            const QList<int> pairs = alignFolderToRelease(tracks, durations, releaseTracks);
            for (int i = 0; i < tracks.size(); ++i) {
                // No partner gives -1 and the track is skipped. For tracks paired at the same
                // position, known lengths of 200 and 215 seconds still pass, while 200 and 216 do
                // not.
                const int j = pairs.value(i, -1);
                if (corrected.contains(i) || j < 0)
                    continue;
                // The same position but lengths far apart: another piece of music.
                if (j == i && i < durations.size() && i < releaseTracks.seconds.size() && durations.at(i) > 0
                    && releaseTracks.seconds.at(i) > 0 && std::abs(durations.at(i) - releaseTracks.seconds.at(i)) > 15)
                    continue;
                const QString old = tracks.at(i).toMap().value(QStringLiteral("title")).toString();
                const QString title = releaseTracks.titles.at(j).trimmed();
                if (sameAsDatabaseSpelling(old, title, false, context))
                    renames.append({i, old, title});
            }
        }

        bool changed = false;
        if (!newTitle.isEmpty() || !newArtist.isEmpty()) {
            // '' (never NULL) where a name does not change: the stored one stays.
            const QString none = QString::fromLatin1("");
            write(ovAlbum, {row.dir, newTitle.isEmpty() ? none : newTitle, newArtist.isEmpty() ? none : newArtist, nowSecs},
                  "stepSpellings: ovAlbum");
            QMap<QString, QString> was;
            if (!newTitle.isEmpty())
                was.insert(QStringLiteral("title"), row.title);
            if (!newArtist.isEmpty())
                was.insert(QStringLiteral("artist"), row.artist);
            // keepWasNames does not go through write, so the check for an earlier failure is made
            // here.
            if (recordOk)
                keepWasNames(db, row.dir, was);
            // Both names are filled in from the row, because the albums update sets title and
            // artist together and the search text is built from both.
            const QString title = newTitle.isEmpty() ? row.title : newTitle;
            const QString artist = newArtist.isEmpty() ? row.artist : newArtist;
            const QString search = searchTextFor(row.dir, title, artist);
            write(upAlbum, {title, artist, search, sortKey(artist), row.id}, "stepSpellings: upAlbum");
            if (searchRows && write(ftsOut, {row.id}, "stepSpellings: d"))
                write(albumFtsIn, {row.id, search}, "stepSpellings: i");
            changed = true;
            counts[0] = newTitle.isEmpty() ? 0 : 1;
            counts[1] = newArtist.isEmpty() ? 0 : 1;
        }
        if (!renames.isEmpty() && recordOk) {
            for (const Rename &r : std::as_const(renames)) {
                QVariantMap track = tracks.at(r.index).toMap();
                track.insert(QStringLiteral("title"), r.title);
                // The renamed track goes back into the list, so the JSON and the search text built
                // after the loop carry the new titles.
                tracks[r.index] = track;
                write(ovTrack, {row.dir, r.index, r.title, nowSecs, r.was}, "stepSpellings: ovTrack");
            }
            const QString trackText = trackSearchText(tracks);
            write(upTracks, {tracklistJson(tracks), trackText, row.id}, "stepSpellings: upTracks");
            if (searchRows && write(trackFtsOut, {row.id}, "stepSpellings: d"))
                write(trackFtsIn, {row.id, trackText}, "stepSpellings: i");
            changed = true;
            counts[2] = int(renames.size());
        }
        // Reached with no change as well, so a record whose names already agree is not due again.
        // After a failed write this one is skipped too.
        write(seen, {nowMs, row.dir}, "stepSpellings: seen");
        return changed;
    };

    int changedRecords = 0, titles = 0, artists = 0, trackNames = 0;
    for (const SpellingRow &row : rows) {
        if (librarianStopped())
            break;
        if (!matcher.isOpen()) {
            qWarning().noquote() << "[stepSpellings] the album database is closed; the records left wait for the next pass";
            break;
        }
        if (rows.size() > 1)
            yieldWhileListening();
        // Clears the failure of the record before, which would otherwise make write skip
        // everything for this one.
        recordOk = true;
        // Each record is whole or absent: a failed write takes back what the record had written.
        QSqlQuery mark(db);
        // Without a savepoint the record could not be taken back alone, so the run stops and
        // recordOk keeps the commit below from happening.
        if (!execLogged(mark, QStringLiteral("SAVEPOINT spelling"), "stepSpellings: record")) {
            recordOk = false;
            break;
        }
        int counts[3] = {0, 0, 0};
        const bool changed = spellRecord(row, counts);
        // The counts are added only here, so a record that was taken back does not show up in the
        // totals.
        if (recordOk) {
            execLogged(mark, QStringLiteral("RELEASE spelling"), "stepSpellings: record");
            if (changed) {
                ++changedRecords;
                titles += counts[0];
                artists += counts[1];
                trackNames += counts[2];
            }
        } else {
            // ROLLBACK TO undoes the writes but leaves the savepoint open; the RELEASE after it
            // closes it before the next record opens one of the same name.
            execLogged(mark, QStringLiteral("ROLLBACK TO spelling"), "stepSpellings: record");
            execLogged(mark, QStringLiteral("RELEASE spelling"), "stepSpellings: record");
        }
    }

    // The last record's failure rolls the whole run back; every record is due again next time.
    bool saved = recordOk && guard.commit();
    if (!saved) {
        qWarning().noquote() << "[stepSpellings] the last batch was NOT saved — rolled back; asked again next pass";
        return;
    }
    if (changedRecords > 0) {
        noteOrganise(tr("Spelled %1 records as the album database does: %2 titles, %3 artists, %4 track names · %5")
                         .arg(changedRecords)
                         .arg(titles)
                         .arg(artists)
                         .arg(trackNames)
                         .arg(durationText(timer.elapsed())));
        // Queued, so the signal is sent from the thread the Library lives in and not from inside
        // this step.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT shelvesChanged(); }, Qt::QueuedConnection);
    }
}
