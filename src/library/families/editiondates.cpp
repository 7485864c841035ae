/*
 * Uses the table itself as its queue: a row is owed while its edition_of differs from its mbid. A
 * batch of such rows is read, the two callbacks supply a date and a title for them, and one
 * transaction writes the results. That write also sets edition_of, which takes the row off the
 * queue, so the caller can repeat the call for as long as it returns 1.
 */
#include "editiondates.h"

#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

namespace velmora::family {

int editionDates(QSqlDatabase &db, const ReleaseText &dateOf, int batch, int *written, const ReleaseText &titleOf)
{
    if (written)
        *written = 0;
    struct Owed
    {
        QString dir;
        QString mbid;
        bool ofASet = false;
        QString date;
        QString title;
    };
    QList<Owed> owed;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        // IS NOT also holds when edition_of is NULL, where <> would skip the row, so folders never
        // handled before are picked too.
        pick.prepare(QStringLiteral("SELECT dir, mbid, coalesce(part_of,0) > 1 FROM enrich_album INDEXED BY i_ea_edition "
                                    "WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND edition_of IS NOT mbid LIMIT ?"));
        pick.addBindValue(batch);
        if (!execLogged(pick, "edition dates: queue"))
            return 2;
        while (pick.next())
            owed.append({pick.value(0).toString(), pick.value(1).toString(), pick.value(2).toBool(), {}, {}});
    }
    if (owed.isEmpty())
        return 0;
    // The album database is asked before the write lock is taken.
    for (Owed &o : owed) {
        o.date = dateOf ? dateOf(o.mbid) : QString();
        o.title = o.ofASet && titleOf ? titleOf(o.mbid) : QString();
    }
    SqlTransaction tx(db, "edition dates");
    if (!tx.begin())
        return 2;
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE enrich_album SET edition_date=?, edition_title=?, edition_of=? WHERE dir=? AND mbid=?"));
    const QVariant none{QMetaType(QMetaType::QString)};
    // edition_of is set even when no date came back, otherwise the same rows would fill every
    // later batch. The mbid in the WHERE leaves a folder alone if it was identified anew since the
    // read.
    for (const Owed &o : std::as_const(owed)) {
        write.bindValue(0, o.date.isEmpty() ? none : QVariant(o.date));
        write.bindValue(1, o.title.isEmpty() ? none : QVariant(o.title));
        write.bindValue(2, o.mbid);
        write.bindValue(3, o.dir);
        write.bindValue(4, o.mbid);
        if (!execLogged(write, "edition dates: write")) {
            tx.rollback();
            return 2;
        }
    }
    if (!tx.commit())
        return 2;
    if (written)
        *written = int(owed.size());
    // With a batch of 50, exactly 50 rows give 1 even if nothing is left; the next call then finds
    // an empty queue and returns 0.
    return owed.size() >= batch ? 1 : 0;
}

} // namespace velmora::family
