// Keeps a share's share_album rows in line with the library after a scan: folder shares follow
// their folders, album shares lose (and count) the albums that vanished.
#include "share/sharetree.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace velmora::sharestore {

namespace {

// Caps the ids in the log line, not the count: with 25 lost albums it says 25, lists 20 ids and
// ends in an ellipsis.
constexpr int lostIdsNamed = 20;

// SQLITE_BUSY or SQLITE_LOCKED, extended codes included.
bool isBusy(const QSqlError &error)
{
    // SQLite keeps the primary code in the low byte, so the extended busy code 517 (2 * 256 + 5)
    // masks to 5. An error code that is not a number counts as not busy.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

// Copies the error text before the ROLLBACK, then returns a fresh outcome. Row counts gathered by
// earlier steps are dropped with it, because the rollback has undone those changes.
ReconcileOutcome failStep(QSqlDatabase &db, const QString &shareId, const QString &scope, const char *step,
                          const QSqlQuery &query)
{
    const QString text = query.lastError().text();
    qWarning() << "[share] reconcile" << step << "failed for" << shareId << "—" << text;
    QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    ReconcileOutcome outcome;
    outcome.scope = scope;
    outcome.why = QStringLiteral("%1: %2").arg(QLatin1String(step), text);
    return outcome;
}

// A failed prepare leaves its error in the query, where failStep picks it up.
bool runBound(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    if (!query.prepare(sql))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

// Runs as one write transaction: take the lock, read the scope, adjust share_album, commit. Each
// exit after a successful BEGIN must end the transaction, through failStep or a ROLLBACK of its
// own, or the connection would stay inside it.
ReconcileOutcome reconcileShare(QSqlDatabase &db, const QString &shareId, const std::atomic_bool *stop, int budgetMs)
{
    ReconcileOutcome outcome;
    if (shareId.isEmpty()) {
        outcome.why = QStringLiteral("no share id");
        return outcome;
    }

    // Each attempt waits as long as the connection's busy timeout; the budget bounds the attempts.
    QElapsedTimer timer;
    timer.start();
    // BEGIN IMMEDIATE takes the write lock up front, so the scope read below cannot be outdated by
    // another writer before the rows change.
    for (;;) {
        QSqlQuery begin(db);
        if (begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            break;
        const QSqlError error = begin.lastError();
        const bool busy = isBusy(error);
        // Stays set if a later attempt succeeds, so a successful outcome can still tell that it
        // met another writer.
        if (busy)
            outcome.busy = true;
        // Budget and stop flag are looked at after an attempt, so there is at least one: with
        // budgetMs 0 the first busy answer ends the loop.
        if (busy && timer.elapsed() < budgetMs && !(stop && stop->load()))
            continue;
        outcome.busy = busy;
        outcome.why = error.text();
        if (busy)
            qWarning() << "[share] reconcile: could not begin for" << shareId << "—" << outcome.why
                       << "(another writer holds the library; it is retried at the next scan)";
        else
            qWarning() << "[share] reconcile: could not begin for" << shareId << "—" << outcome.why;
        return outcome;
    }

    QSqlQuery query(db);
    if (!runBound(query, QStringLiteral("SELECT scope_kind FROM share WHERE id=?"), {shareId}))
        return failStep(db, shareId, QString(), "scope", query);
    if (!query.next()) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        qWarning() << "[share] reconcile: unknown share" << shareId;
        outcome.why = QStringLiteral("unknown share");
        return outcome;
    }
    outcome.scope = query.value(0).toString();
    // Releases the finished SELECT before the query object is reused.
    query.finish();

    // Prunes first, then adds what is new under the folders. In the second statement '0' is the
    // character right after '/', so for "/m/a" the range runs from "/m/a/" up to "/m/a0" and takes
    // in "/m/a/x" but not "/m/ab". A library share falls through both branches, as its scope needs
    // no rows.
    if (outcome.scope == QLatin1String("folders")) {
        // Keeps a row only while its album exists under one of the share's folders.
        if (!runBound(query,
                      QStringLiteral("DELETE FROM share_album WHERE share_id=? AND NOT EXISTS ("
                                     "  SELECT 1 FROM albums a WHERE a.id=share_album.album_id AND EXISTS ("
                                     "    SELECT 1 FROM share_root r WHERE r.share_id=? "
                                     "      AND (a.dir = r.path OR substr(a.dir,1,length(r.path)+1) = r.path || '/')))"),
                      {shareId, shareId}))
            return failStep(db, shareId, outcome.scope, "prune", query);
        // Must be read before the next runBound reuses the query and replaces the count.
        outcome.removed = query.numRowsAffected();
        // The range lets the index on albums.dir find the candidates; the prefix test decides.
        if (!runBound(query,
                      QStringLiteral("INSERT OR IGNORE INTO share_album(share_id,album_id) SELECT ?, a.id "
                                     "FROM share_root r CROSS JOIN albums a WHERE r.share_id=? "
                                     "  AND (a.dir = r.path OR (a.dir >= r.path || '/' AND a.dir < r.path || '0')) "
                                     "  AND (a.dir = r.path OR substr(a.dir,1,length(r.path)+1) = r.path || '/')"),
                      {shareId, shareId}))
            return failStep(db, shareId, outcome.scope, "populate", query);
        // Pairs turned away by OR IGNORE are not counted, so this is the number of rows really
        // inserted.
        outcome.added = query.numRowsAffected();
    } else if (outcome.scope != QLatin1String("library")) {
        // The ids are collected before the DELETE because afterwards they could no longer be
        // named. Both statements use the same condition inside one transaction, so they concern
        // the same rows.
        if (!runBound(query,
                      QStringLiteral("SELECT album_id FROM share_album WHERE share_id=? "
                                     "  AND NOT EXISTS (SELECT 1 FROM albums a WHERE a.id=share_album.album_id)"),
                      {shareId}))
            return failStep(db, shareId, outcome.scope, "orphan list", query);
        QStringList vanished;
        while (query.next())
            vanished.append(query.value(0).toString());
        query.finish();
        if (!vanished.isEmpty()) {
            if (!runBound(query,
                          QStringLiteral("DELETE FROM share_album WHERE share_id=? "
                                         "  AND NOT EXISTS (SELECT 1 FROM albums a WHERE a.id=share_album.album_id)"),
                          {shareId}))
                return failStep(db, shareId, outcome.scope, "orphan prune", query);
            outcome.removed = query.numRowsAffected();
            // Adds to earlier losses: 3 from one scan and 2 from the next make 5, until setAlbums
            // resets the column. COALESCE is needed because NULL plus a number is NULL.
            if (!runBound(query, QStringLiteral("UPDATE share SET lost = COALESCE(lost,0) + ? WHERE id=?"),
                          {outcome.removed, shareId}))
                return failStep(db, shareId, outcome.scope, "lost count", query);
            qWarning().noquote()
                << QStringLiteral("[share] share %1 LOST %2 hand-picked record(s) — their rows are gone from the "
                                  "library (re-scanned under a new id?); album ids %3%4. The owner must pick them again.")
                       .arg(shareId)
                       .arg(outcome.removed)
                       .arg(vanished.mid(0, lostIdsNamed).join(QLatin1Char(',')),
                            vanished.size() > lostIdsNamed ? QStringLiteral(",…") : QString());
        }
    }

    QSqlQuery commit(db);
    // A refused COMMIT can leave the transaction open, so it too goes through failStep and its
    // ROLLBACK.
    if (!commit.exec(QStringLiteral("COMMIT")))
        return failStep(db, shareId, outcome.scope, "commit", commit);
    // Set only once the COMMIT has gone through, so added and removed describe saved rows when ok
    // is true.
    outcome.ok = true;
    outcome.why.clear();
    return outcome;
}

} // namespace velmora::sharestore
