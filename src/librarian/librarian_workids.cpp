/*
 * Gives records that carry an mbid a work id and an artist name read from the reader, in batches.
 * Each call first collects the rows whose stamp does not fit the reader's identity, then writes
 * them all in one transaction. The stamp, mbid and identity joined by a bar, is written with the
 * answers and takes the row out of the next selection, so repeated calls move forward. The result
 * is 0 when nothing is left, 1 when another call is owed and 2 on failure.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "librarian/organisecontrol.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/albumdbopen.h"
#include "records/identity.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlQuery>

using namespace velmora;

namespace {

// Bounds both the memory of the collected list and the length of the write transaction; a full
// batch makes the step answer 1.
constexpr int workIdsBatch = 5000;

} // namespace

int Librarian::stepWorkIds(QSqlDatabase &db, mb::Matcher &reader, const QStringList &folders)
{
    if (!reader.isOpen())
        return 2;
    const QString identity = reader.identity();

    QString sql = QStringLiteral("SELECT dir, mbid, derived_from FROM enrich_album WHERE %1")
                      .arg(QStringLiteral("mbid IS NOT NULL AND (derived_from IS NULL OR derived_from <> mbid || '|' || ?)"));
    // An empty list means every folder. Otherwise one placeholder per folder is added, and since
    // these follow the identity's placeholder in the text, the identity has to be bound first.
    if (!folders.isEmpty()) {
        QStringList marks;
        marks.reserve(folders.size());
        for (qsizetype k = 0; k < folders.size(); ++k)
            marks << QStringLiteral("?");
        sql += QStringLiteral(" AND dir IN (%1)").arg(marks.join(QLatin1Char(',')));
    }
    QSqlQuery pick(db);
    pick.setForwardOnly(true);
    if (!pick.prepare(sql))
        return 2;
    pick.addBindValue(identity);
    for (const QString &folder : folders)
        pick.addBindValue(folder);
    if (!execLogged(pick, "stepWorkIds: pick"))
        return 2;

    QList<QPair<QString, QString>> taken;
    qint64 read = 0;
    while (taken.size() < workIdsBatch && pick.next()) {
        // Stopping here loses nothing, because no row has been written yet. Kept rows count too,
        // so a long run of them still checks for a stop.
        if (++read % 1000 == 0) {
            if (m_library.librarianStopped())
                return 1;
            m_library.yieldWhileListening();
        }
        const QString dir = pick.value(0).toString();
        const QString mbid = pick.value(1).toString();
        const QString stamp = pick.value(2).toString();
        // With mbid "abc" and stamp "abc|X", the part after the bar, "X", is what gets compared
        // with the identity. A stamp that starts with another mbid belongs to an earlier match and
        // is always redone.
        const QString ownPrefix = mbid + QLatin1Char('|');
        // A stamp of this release from a database of the same lineage that is not older is kept.
        if (!pick.value(2).isNull() && stamp.startsWith(ownPrefix)
            && !mb::isNewerData(stamp.mid(ownPrefix.size()), identity))
            continue;
        taken.append({dir, mbid});
    }
    // A batch that ends exactly at the limit also counts as full; the following call then finds no
    // rows and answers 0.
    const bool filled = taken.size() >= workIdsBatch;
    // Ends the read on enrich_album before the same connection starts updating that table.
    pick.finish();
    if (taken.isEmpty())
        return 0;

    QSqlQuery up(db);
    // The mbid in the WHERE clause keeps a row that has been matched to another release since the
    // read from getting this release's work.
    if (!up.prepare(QStringLiteral("UPDATE enrich_album SET work_id=?, mb_artist=?, derived_from=? WHERE dir=? AND mbid=?")))
        return 2;
    SqlTransaction guard(db, "stepWorkIds");
    if (!beginImmediate(guard))
        return 2;
    int written = 0;
    bool stopped = false;
    for (const auto &[dir, mbid] : std::as_const(taken)) {
        if (m_library.librarianStopped()) {
            stopped = true;
            break;
        }
        // A failed lookup can look like an empty answer, so the failure counter is compared before
        // and after. If it moved, the whole batch is rolled back and none of its rows is stamped
        // as done.
        const int failuresBefore = mb::askFailures();
        const qint64 album = reader.releaseAlbum(mbid);
        // An album id of 42 gives "rg:42", which all releases of that album share; without an
        // album the release stands alone as "mb:" and its mbid.
        const QString workId = album > 0 ? QStringLiteral("rg:%1").arg(album) : QStringLiteral("mb:") + mbid;
        const QString artist = reader.releaseArtist(mbid);
        if (mb::askFailures() != failuresBefore) {
            qWarning().noquote() << QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε — σταματώ τα έργα εδώ "
                                                   "χωρίς να τα σημαδέψω ως δοκιμασμένα");
            guard.rollback();
            return 2;
        }
        up.bindValue(0, workId);
        // A null QString would be bound as SQL NULL, so a missing artist is stored as empty text
        // instead.
        up.bindValue(1, artist.isNull() ? QStringLiteral("") : artist);
        up.bindValue(2, mbid + QLatin1Char('|') + identity);
        up.bindValue(3, dir);
        up.bindValue(4, mbid);
        if (!execLogged(up, "stepWorkIds: up")) {
            guard.rollback();
            return 2;
        }
        ++written;
    }
    if (!guard.commit())
        return 2;
    if (written > 0)
        qInfo().noquote() << QStringLiteral("[librarian] έργα και ονόματα: %1 δίσκοι").arg(written);
    // After a stop the rows already updated stay committed, and 1 tells the caller to come back
    // for the rest.
    return filled || stopped ? 1 : 0;
}
