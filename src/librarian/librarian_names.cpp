// Names from the album database for identified records whose own tags say nothing: the record's
// title and artist and its track titles, written as corrections of source 'mb' so the listener
// can switch back to the folder's own names.
#include "librarian/librarian.h"

#include "common/loc.h"
#include "library/library.h"

#include "library/names/names.h"
#include "librarian/organisecontrol.h"
#include "library/recordnamewriter.h"
#include "library/scan/filetags.h"
#include "library/schema/sqltransaction.h"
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

// The text ends in an open WHERE, which pickNameRows completes, with or without a test on the
// folder. nameRowOf reads the columns by position, so a change in their order must be made in both
// places.
const char *const pickSql =
    "SELECT a.id, a.dir, a.title, a.artist, a.tracklist, e.mbid, EXISTS (SELECT 1 FROM listener_version l WHERE "
    "l.dir=a.dir AND l.chosen_mbid=e.mbid) FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE ";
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

// An empty dirs means the whole library; otherwise each folder is asked for in turn, and those not
// due give no row. A failed query discards what was collected and returns an empty list, which
// stepNames treats as nothing to do.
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
    // Without this, a title that folds to nothing would equal a folder name that also folds to
    // nothing.
    if (folded.isEmpty())
        return false;
    const QFileInfo folder(loc::full(dir));
    return folded == mb::foldName(folder.fileName()) || folded == mb::foldName(folder.completeBaseName());
}

} // namespace

// Runs as one transaction over the picked rows: for each record it reads the listener's
// corrections, asks for the release and its tracks, decides on the new names and then writes them
// together with the names_at mark. Only placeholder names are replaced, apart from a title that
// repeats the folder's name on a release the listener chose.
void Librarian::stepNames(QSqlDatabase &db, mb::Matcher &matcher, const QStringList &dirs)
{
    const QList<NameRow> rows = pickNameRows(db, dirs);
    if (rows.isEmpty())
        return;

    QElapsedTimer timer;
    timer.start();
    // Two units are in use: names_at is stored in milliseconds, while the writer is given seconds.
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 nowSecs = nowMs / 1000;
    SqlTransaction guard(db, "stepNames");
    bool ok = beginImmediate(guard);

    QSqlQuery seen(db);
    seen.prepare(QStringLiteral("UPDATE enrich_album SET names_at=? WHERE dir=?"));
    // One failed write ends the pass, and the whole pass rolls back.
    RecordNameWriter writer(db, m_library, "stepNames", RecordNameWriter::TrackWas::Latest, nowSecs);

    int named = 0, titles = 0, artists = 0, trackNames = 0;
    for (const NameRow &row : rows) {
        // A stop is not a failure: it leaves ok as it is, so the records finished so far are
        // committed and the rest stay due.
        if (!ok || !writer.ok() || m_library.librarianStopped())
            break;
        if (rows.size() > 1)
            m_library.yieldWhileListening();

        // The listener's own corrections are never overwritten; when they cannot be read the
        // record is left for the next pass.
        QSet<int> protectedIndexes;
        if (!writer.protectedIndexes(row.dir, &protectedIndexes))
            continue;

        const mb::Match release = matcher.releaseByMbid(row.mbid);
        mb::TrackList releaseTracks = matcher.trackList(row.mbid);
        QVariantList tracks = parseTracklist(row.tracklist);
        // When the release has a different number of tracks than the folder, an edition with the
        // folder's count is asked for. With 12 files and a 10-track release, the 10 titles could
        // not be placed one by one. If the counts still differ, the track names are left alone.
        if (!releaseTracks.titles.isEmpty() && releaseTracks.titles.size() != tracks.size())
            releaseTracks = matcher.sameTracksEditions(row.mbid, int(tracks.size()));

        QString newTitle, newArtist;
        // Index -1 stands for the record's own title and artist; indexes from 0 stand for its
        // tracks. One protected entry at -1 therefore keeps both title and artist.
        if (!protectedIndexes.contains(-1)) {
            if (scan::isPlaceholderTag(row.title))
                newTitle = release.title;
            else if (row.chosenByListener && isFolderName(row.title, row.dir))
                newTitle = release.title;
            if (scan::isPlaceholderTag(row.artist))
                newArtist = release.artist;
            // A name that would not change is cleared, because an empty string means nothing to
            // write further down. This keeps a release that is itself named like the placeholder
            // from being counted as a rename.
            if (newTitle.trimmed() == row.title.trimmed())
                newTitle.clear();
            if (newArtist.trimmed() == row.artist.trimmed())
                newArtist.clear();
        }

        QList<TrackRename> changes;
        const mb::Durations durations = tracklistDurations(row.tracklist);
        if (!releaseTracks.titles.isEmpty() && releaseTracks.titles.size() == tracks.size()) {
            // map.at(i) is the release position that belongs to file i, and a negative value means
            // none was found. The sizes are equal here, which the same-position test below relies
            // on.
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
                // A track with a real title keeps it even when the release spells it differently;
                // only placeholders are filled in.
                if (!title.isEmpty() && scan::isPlaceholderTag(old))
                    changes.append({i, old, title});
            }
        }

        bool changed = false;
        if (!newTitle.isEmpty() || !newArtist.isEmpty()) {
            changed = true;
            writer.renameAlbum(row.id, row.dir, row.title, row.artist, newTitle, newArtist);
            titles += newTitle.isEmpty() ? 0 : 1;
            artists += newArtist.isEmpty() ? 0 : 1;
        }
        if (!changes.isEmpty()) {
            changed = true;
            writer.renameTracks(row.id, row.dir, tracks, changes);
            trackNames += int(changes.size());
        }
        // The mark is written whether or not a name changed, so a record with nothing to fix is
        // not asked about again. It goes through the writer so that a failure here also ends the
        // pass.
        writer.write(seen, {nowMs, row.dir}, "stepNames: seen");
        if (changed)
            ++named;
    }

    // The loop leaves on a failed write without touching ok, so the writer's state is taken in
    // here, before the commit.
    ok = ok && writer.ok();
    if (ok)
        ok = guard.commit();
    if (!ok)
        qWarning().noquote() << "[stepNames] the last batch was NOT saved — rolled back; asked again next pass";
    // A rolled-back pass named nothing: the listener is not told otherwise.
    if (ok && named > 0) {
        noteOrganise(QStringLiteral("Named %1 records that said nothing: %2 titles, %3 artists, %4 track names · %5")
                         .arg(named)
                         .arg(titles)
                         .arg(artists)
                         .arg(trackNames)
                         .arg(durationText(timer.elapsed())));
        // Queued, so the signal is sent from the thread this object lives in, and only after the
        // commit, when readers of the library can see the new names.
        QMetaObject::invokeMethod(this, [this] { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
    }
}
