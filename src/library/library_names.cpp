// Names from the album database for identified records whose own tags say nothing: the record's
// title and artist and its track titles, written as corrections of source 'mb' so the listener
// can switch back to the folder's own names.
#include "library.h"

#include "librarian/names.h"
#include "librarian/organisecontrol.h"
#include "library/places/loc.h"
#include "library/scan/filetags.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "library/searchfold.h"
#include "library/searchtext.h"
#include "records/matcher.h"
#include "records/namefolding.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <cstdlib>

using namespace velmora;

namespace {

// One record waiting for names, copied out of the query so that the reading statement is gone
// before stepNames writes to the same tables.
struct NameRow
{
    qint64 id = 0;
    QString dir;
    QString title;
    QString artist;
    QString tracklist;
    QString mbid;
    bool chosenByListener = false; // the listener picked this very release for the folder
};

// nameRowOf reads these columns by number, so the order here and there must change together. The
// text stops at WHERE so that a folder condition can be put in front of pickWhere.
const char *const pickSql =
    "SELECT a.id, a.dir, a.title, a.artist, a.tracklist, e.mbid, EXISTS (SELECT 1 FROM listener_version l WHERE "
    "l.dir=a.dir AND l.chosen_mbid=e.mbid) FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE ";
// names_at keeps a record from being asked about again: stepNames fills it for a record it has
// worked through, and the record is picked again only once names_at is NULL.
const char *const pickWhere = "e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND e.names_at IS NULL";

NameRow nameRowOf(const QSqlQuery &q)
{
    NameRow row;
    row.id = q.value(0).toLongLong();
    row.dir = q.value(1).toString();
    row.title = q.value(2).toString();
    row.artist = q.value(3).toString();
    row.tracklist = q.value(4).toString();
    row.mbid = q.value(5).toString();
    row.chosenByListener = q.value(6).toInt() != 0;
    return row;
}

// An empty dirs means all waiting records, not none. Otherwise one prepared query runs once per
// folder, and a folder with nothing waiting adds no row. A failed query gives an empty list even
// when earlier folders were read, so the pass then does nothing.
QList<NameRow> pickNameRows(QSqlDatabase &db, const QStringList &dirs)
{
    QList<NameRow> rows;
    QSqlQuery q(db);
    if (dirs.isEmpty()) {
        if (!q.exec(QLatin1String(pickSql) + QLatin1String(pickWhere)))
            return {};
        while (q.next())
            rows << nameRowOf(q);
        return rows;
    }
    if (!q.prepare(QLatin1String(pickSql) + QStringLiteral("a.dir=? AND ") + QLatin1String(pickWhere)))
        return {};
    for (const QString &dir : dirs) {
        q.addBindValue(dir);
        if (!q.exec())
            return {};
        if (q.next())
            rows << nameRowOf(q);
        q.finish();
    }
    return rows;
}

// A title that only repeats the folder's own name (with or without its last suffix).
bool isFolderName(const QString &title, const QString &dir)
{
    const QString folded = mb::foldName(title);
    // An empty folded title would equal a folder name that also folds to nothing, so it counts as
    // no match.
    if (folded.isEmpty())
        return false;
    const QFileInfo folder(loc::full(dir));
    // For a folder called "Live.At.Home" the title may match "Live.At.Home" or "Live.At", both
    // compared after folding.
    return folded == mb::foldName(folder.fileName()) || folded == mb::foldName(folder.completeBaseName());
}

// A planned track rename, collected first and written later. index counts from 0 in the stored
// tracklist, and was keeps the replaced title for the override row.
struct TrackChange
{
    int index = 0;
    QString was;
    QString title;
};

} // namespace

// Works record by record: reads which names are the listener's, fetches the release, decides the
// new names, then writes the overrides, the albums row and the search rows together. One
// transaction covers the whole call, so a failed write undoes the batch and names_at stays NULL
// for the next pass.
void Library::stepNames(QSqlDatabase &db, mb::Matcher &matcher, const QStringList &dirs)
{
    const QList<NameRow> rows = pickNameRows(db, dirs);
    if (rows.isEmpty())
        return;

    QElapsedTimer timer;
    timer.start();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    // names_at is stamped in milliseconds, overrides.updated_at in seconds.
    const qint64 nowSecs = nowMs / 1000;
    SqlTransaction guard(db, "stepNames");
    bool ok = beginImmediate(guard);

    QSqlQuery seen(db), own(db), ovAlbum(db), ovTrack(db), upAlbum(db), upTracks(db);
    seen.prepare(QStringLiteral("UPDATE enrich_album SET names_at=? WHERE dir=?"));
    own.prepare(QStringLiteral("SELECT track_index, source FROM overrides WHERE dir=?"));
    // Track index -1 stands for the record itself. On an existing row an empty value keeps the
    // stored one, so a new artist alone does not wipe an earlier title. A row whose source is NULL
    // stays marked as the listener's own.
    ovAlbum.prepare(QStringLiteral(
        "INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at,source) VALUES(?,-1,?,?,'',?,'mb') "
        "ON CONFLICT(dir,track_index) DO UPDATE SET title=CASE WHEN excluded.title<>'' THEN excluded.title ELSE "
        "overrides.title END,artist=CASE WHEN excluded.artist<>'' THEN excluded.artist ELSE overrides.artist END,"
        "updated_at=excluded.updated_at,source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END"));
    ovTrack.prepare(QStringLiteral(
        "INSERT INTO overrides(dir,track_index,title,updated_at,source,was) VALUES(?,?,?,?,'mb',?) "
        "ON CONFLICT(dir,track_index) DO UPDATE SET title=excluded.title,updated_at=excluded.updated_at,"
        "source=CASE WHEN overrides.source IS NULL THEN NULL ELSE 'mb' END,was=excluded.was"));
    // Where shelf_artist is set, artist_search was built from it and must stay; refreshSearchKeys
    // follows the same rule.
    upAlbum.prepare(QStringLiteral(
        "UPDATE albums SET title=?,artist=?,search=?,artist_search=CASE WHEN coalesce(shelf_artist,'')<>'' THEN "
        "artist_search ELSE ? END WHERE id=?"));
    upTracks.prepare(QStringLiteral("UPDATE albums SET tracklist=?,track_search=? WHERE id=?"));

    // Read once for the whole pass. When false, the full-text statements are neither prepared nor
    // run, and only the search columns of albums are brought up to date.
    const bool searchRows = ftsAvailable() && albumSearchReady();
    // One write of the pass; after a failure nothing more is written and the pass rolls back.
    auto write = [&ok](QSqlQuery &q, const QVariantList &values, const char *label) {
        if (!ok)
            return false;
        // Values are bound by position, so each caller's list must follow the order of the
        // question marks.
        for (const QVariant &v : values)
            q.addBindValue(v);
        ok = execLogged(q, label);
        return ok;
    };
    QSqlQuery albumFtsOut(db), albumFtsIn(db), trackFtsOut(db), trackFtsIn(db);
    if (searchRows) {
        albumFtsOut.prepare(QStringLiteral("DELETE FROM albums_fts WHERE rowid=?"));
        albumFtsIn.prepare(QStringLiteral("INSERT INTO albums_fts(rowid,search) VALUES(?,?)"));
        trackFtsOut.prepare(QStringLiteral("DELETE FROM tracks_fts WHERE rowid=?"));
        trackFtsIn.prepare(QStringLiteral("INSERT INTO tracks_fts(rowid,track) VALUES(?,?)"));
    }

    int named = 0, titles = 0, artists = 0, trackNames = 0;
    for (const NameRow &row : rows) {
        // A stop leaves ok true, so the records already done are still committed; a failed write
        // leaves it false and nothing is.
        if (!ok || librarianStopped())
            break;
        if (rows.size() > 1)
            yieldWhileListening();

        // The listener's own corrections are never overwritten; when they cannot be read the
        // record is left for the next pass.
        QSet<int> protectedIndexes;
        own.addBindValue(row.dir);
        if (!own.exec())
            continue;
        while (own.next()) {
            // A NULL source marks the listener's own correction. Rows of source 'mb' are not
            // protected and may be replaced by a later pass.
            if (own.value(1).isNull())
                protectedIndexes.insert(own.value(0).toInt());
        }
        own.finish();

        const mb::Match release = matcher.releaseByMbid(row.mbid);
        mb::TrackList releaseTracks = matcher.trackList(row.mbid);
        QVariantList tracks = parseTracklist(row.tracklist);
        // With 12 tracks in the folder and 14 on the release, editions are asked for with a count
        // of 12. If the count still differs afterwards, no track is renamed, though title and
        // artist may be.
        if (!releaseTracks.titles.isEmpty() && releaseTracks.titles.size() != tracks.size())
            releaseTracks = matcher.sameTracksEditions(row.mbid, int(tracks.size()));

        QString newTitle, newArtist;
        if (!protectedIndexes.contains(-1)) {
            // The title gives way when it is a placeholder, or when the listener chose this
            // release and the title only repeats the folder's name. The artist gives way only as a
            // placeholder.
            if (scan::isPlaceholderTag(row.title))
                newTitle = release.title;
            else if (row.chosenByListener && isFolderName(row.title, row.dir))
                newTitle = release.title;
            if (scan::isPlaceholderTag(row.artist))
                newArtist = release.artist;
            // A name that differs only in outer spaces is no change and must not leave an override
            // behind.
            if (newTitle.trimmed() == row.title.trimmed())
                newTitle.clear();
            if (newArtist.trimmed() == row.artist.trimmed())
                newArtist.clear();
        }

        QList<TrackChange> changes;
        // The lengths help the alignment and also check a track mapped to its own position: 200
        // against 215 seconds passes, 200 against 216 is left alone. A length of 0 on either side
        // skips this check.
        const mb::Durations durations = tracklistDurations(row.tracklist);
        if (!releaseTracks.titles.isEmpty() && releaseTracks.titles.size() == tracks.size()) {
            // Entry i is the release position for folder track i, negative when there is none. The
            // loop needs one entry for each folder track.
            const QList<int> map = alignFolderToRelease(tracks, durations, releaseTracks);
            for (int i = 0; i < tracks.size(); ++i) {
                const int j = map.at(i);
                if (protectedIndexes.contains(i) || j < 0)
                    continue;
                // The same position but lengths far apart: another piece of music.
                if (j == i && i < durations.size() && i < releaseTracks.seconds.size() && durations.at(i) > 0
                    && releaseTracks.seconds.at(i) > 0 && std::abs(durations.at(i) - releaseTracks.seconds.at(i)) > 15)
                    continue;
                const QString old = tracks.at(i).toMap().value(QStringLiteral("title")).toString();
                const QString title = releaseTracks.titles.at(j).trimmed();
                // A title that says something stays, even where the release spells it differently.
                if (!title.isEmpty() && scan::isPlaceholderTag(old))
                    changes.append({i, old, title});
            }
        }

        bool changed = false;
        if (!newTitle.isEmpty() || !newArtist.isEmpty()) {
            changed = true;
            // '' (never NULL) where a name does not change: the stored one stays.
            const QString none = QString::fromLatin1("");
            const bool rowWritten = write(ovAlbum, {row.dir, newTitle.isEmpty() ? none : newTitle,
                                                    newArtist.isEmpty() ? none : newArtist, nowSecs},
                                          "stepNames: ovAlbum");
            QMap<QString, QString> was;
            if (!newTitle.isEmpty())
                was.insert(QStringLiteral("title"), row.title);
            if (!newArtist.isEmpty())
                was.insert(QStringLiteral("artist"), row.artist);
            keepWasNames(db, row.dir, was);
            const QString title = newTitle.isEmpty() ? row.title : newTitle;
            const QString artist = newArtist.isEmpty() ? row.artist : newArtist;
            // Built from the final pair, so a name that did not change still counts in the search
            // text.
            const QString search = searchTextFor(row.dir, title, artist);
            if (rowWritten)
                write(upAlbum, {title, artist, search, sortKey(artist), row.id}, "stepNames: upAlbum");
            // The full-text row shares the album's id. The old row goes first, and the new one is
            // added only if that delete succeeded.
            if (searchRows && write(albumFtsOut, {row.id}, "stepNames: d"))
                write(albumFtsIn, {row.id, search}, "stepNames: i");
            titles += newTitle.isEmpty() ? 0 : 1;
            artists += newArtist.isEmpty() ? 0 : 1;
        }
        if (!changes.isEmpty()) {
            changed = true;
            for (const TrackChange &c : std::as_const(changes)) {
                // toMap gives a copy, so the changed map has to be put back into tracks; the
                // search text and the JSON below are made from that list.
                QVariantMap track = tracks.at(c.index).toMap();
                track.insert(QStringLiteral("title"), c.title);
                tracks[c.index] = track;
                write(ovTrack, {row.dir, c.index, c.title, nowSecs, c.was}, "stepNames: ovTrack");
            }
            const QString trackText = trackSearchText(tracks);
            write(upTracks, {tracklistJson(tracks), trackText, row.id}, "stepNames: upTracks");
            if (searchRows && write(trackFtsOut, {row.id}, "stepNames: d"))
                write(trackFtsIn, {row.id, trackText}, "stepNames: i");
            trackNames += int(changes.size());
        }
        // Stamped also when nothing changed, or a record without usable names would be asked about
        // at each pass.
        write(seen, {nowMs, row.dir}, "stepNames: seen");
        if (changed)
            ++named;
    }

    if (ok)
        ok = guard.commit();
    if (!ok)
        qWarning().noquote() << "[stepNames] the last batch was NOT saved — rolled back; asked again next pass";
    if (named > 0) {
        noteOrganise(QStringLiteral("Named %1 records that said nothing: %2 titles, %3 artists, %4 track names · %5")
                         .arg(named)
                         .arg(titles)
                         .arg(artists)
                         .arg(trackNames)
                         .arg(durationText(timer.elapsed())));
        // Queued, so the signal is raised on the thread the Library lives in, not on the one
        // running this pass.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT shelvesChanged(); }, Qt::QueuedConnection);
    }
}
