// Identified records take the album database's spelling of their names: letter case, accents,
// shortened names and other scripts, where the names are recognisably the same or the evidence
// names the release surely. Each change is a correction of source 'mb' that remembers what it
// replaced, so the listener can switch back.
#include "librarian/librarian.h"

#include "library/library.h"

#include "common/loc.h"
#include "librarian/evidence.h"
#include "library/names/names.h"
#include "librarian/organisecontrol.h"
#include "librarian/spellings.h"
#include "library/tags/recordnamewriter.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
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
        q.finish();
    }
    return rows;
}

} // namespace

void Librarian::stepSpellings(QSqlDatabase &db, mb::Matcher &matcher, const QStringList &dirs)
{
    const QList<SpellingRow> rows = dueSpellingRows(db, dirs);
    if (rows.isEmpty())
        return;

    QElapsedTimer timer;
    timer.start();
    SpellingContext context;
    context.scripts = matcher.spellingScripts();
    const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
    const qint64 nowSecs = QDateTime::currentSecsSinceEpoch();
    SqlTransaction guard(db, "stepSpellings");
    if (!beginImmediate(guard)) {
        qWarning().noquote() << "[stepSpellings] the last batch was NOT saved — rolled back; asked again next pass";
        return;
    }

    QSqlQuery seen(db), why(db);
    seen.prepare(QStringLiteral("UPDATE enrich_album SET spell_at=? WHERE dir=?"));
    why.prepare(QStringLiteral("UPDATE enrich_album SET mb_why=? WHERE dir=?"));
    // The record's writes in order; after the first that fails the rest of the record is skipped,
    // so the record stays unmarked and comes back next time. A track renamed again keeps the
    // folder's own name as the one it replaced.
    RecordNameWriter writer(db, m_library, "stepSpellings", RecordNameWriter::TrackWas::First, nowSecs);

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
            if (again.certainty != 2 || again.mbid != row.mbid || again.reason.isEmpty()) {
                writer.write(seen, {nowMs, row.dir}, "stepSpellings: seen");
                return false;
            }
            reason = again.reason;
            if (!writer.write(why, {reason, row.dir}, "stepSpellings: why"))
                return false;
        }

        const mb::Match release = matcher.releaseByMbid(row.mbid);
        context.strongEvidence =
            spellingEvidence(reason, durations, row.artist, row.title, release.artist, release.title);

        // The listener's own corrections are never replaced; when they cannot be read the record
        // is left for the next pass rather than risk one.
        QSet<int> corrected;
        if (!writer.protectedIndexes(row.dir, &corrected))
            return false;

        QVariantList tracks = parseTracklist(row.tracklist);
        mb::TrackList releaseTracks = matcher.trackList(row.mbid);
        context.partOfRelease = false;
        if (releaseTracks.titles.isEmpty()) {
            releaseTracks = {};
        } else {
            context.partOfRelease = releaseTracks.discEnds.size() > 1 && releaseTracks.titles.size() != tracks.size();
            if (releaseTracks.titles.size() != tracks.size())
                releaseTracks = matcher.sameTracksEditions(row.mbid, int(tracks.size()));
        }

        QString newTitle, newArtist;
        if (!corrected.contains(-1)) {
            if (sameAsDatabaseSpelling(row.title, release.title, true, context))
                newTitle = release.title;
            if (sameAsDatabaseSpelling(row.artist, release.artist, true, context))
                newArtist = release.artist;
        }

        QList<TrackRename> renames;
        if (!tracks.isEmpty() && releaseTracks.titles.size() == tracks.size()) {
            const QList<int> pairs = alignFolderToRelease(tracks, durations, releaseTracks);
            for (int i = 0; i < tracks.size(); ++i) {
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
            writer.renameAlbum(row.id, row.dir, row.title, row.artist, newTitle, newArtist);
            changed = true;
            counts[0] = newTitle.isEmpty() ? 0 : 1;
            counts[1] = newArtist.isEmpty() ? 0 : 1;
        }
        if (!renames.isEmpty() && writer.ok()) {
            writer.renameTracks(row.id, row.dir, tracks, renames);
            changed = true;
            counts[2] = int(renames.size());
        }
        writer.write(seen, {nowMs, row.dir}, "stepSpellings: seen");
        return changed;
    };

    int changedRecords = 0, titles = 0, artists = 0, trackNames = 0;
    for (const SpellingRow &row : rows) {
        if (m_library.librarianStopped())
            break;
        if (!matcher.isOpen()) {
            qWarning().noquote() << "[stepSpellings] the album database is closed; the records left wait for the next pass";
            break;
        }
        if (rows.size() > 1)
            m_library.yieldWhileListening();
        writer.resume();
        // Each record is whole or absent: a failed write takes back what the record had written.
        QSqlQuery mark(db);
        if (!execLogged(mark, QStringLiteral("SAVEPOINT spelling"), "stepSpellings: record")) {
            writer.fail();
            break;
        }
        int counts[3] = {0, 0, 0};
        const bool changed = spellRecord(row, counts);
        if (writer.ok()) {
            execLogged(mark, QStringLiteral("RELEASE spelling"), "stepSpellings: record");
            if (changed) {
                ++changedRecords;
                titles += counts[0];
                artists += counts[1];
                trackNames += counts[2];
            }
        } else {
            execLogged(mark, QStringLiteral("ROLLBACK TO spelling"), "stepSpellings: record");
            execLogged(mark, QStringLiteral("RELEASE spelling"), "stepSpellings: record");
        }
    }

    // The last record's failure rolls the whole run back; every record is due again next time.
    bool saved = writer.ok() && guard.commit();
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
        QMetaObject::invokeMethod(this, [this] { Q_EMIT m_library.shelvesChanged(); }, Qt::QueuedConnection);
    }
}
