/*
 * Empties the table family_dirty, in bounded batches or for one named family. Deleting a key and
 * rebuilding its family share a transaction, so when either fails both are undone and the key is
 * still owed. A batch reads its keys before the transaction opens, then works through them until
 * the list, the time budget or the caller's stop ends it.
 */
#include "rebuildqueue.h"

#include "library/families/familybuilder.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

namespace velmora::family {

Rebuilt rebuildDirtyFamilies(QSqlDatabase &db, int limit, int budgetMs, const QString &identity,
                             const std::function<bool()> &stop, int *outCount)
{
    if (outCount)
        *outCount = 0;
    QStringList keys;
    {
        // The select has a scope of its own so that it is closed before the write transaction
        // begins.
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        pick.prepare(QStringLiteral("SELECT family FROM family_dirty LIMIT ?"));
        // One key beyond limit is asked for, only to learn whether the queue goes on: with limit
        // 20, a 21st key sets more and is dropped again.
        pick.addBindValue(limit + 1);
        if (!execLogged(pick, "family: pick"))
            return Rebuilt::Failed;
        while (pick.next())
            keys << pick.value(0).toString();
    }
    if (keys.isEmpty())
        return Rebuilt::Done;
    bool more = false;
    if (keys.size() > limit) {
        more = true;
        keys.removeLast();
    }
    QElapsedTimer timer;
    timer.start();
    SqlTransaction tx(db, "family");
    if (!tx.begin())
        return Rebuilt::Failed;
    QSqlQuery dequeue(db);
    dequeue.prepare(QStringLiteral("DELETE FROM family_dirty WHERE family=?"));
    FamilyStatements statements(db);
    int count = 0;
    for (const QString &key : std::as_const(keys)) {
        if (stop && stop()) {
            more = true;
            break;
        }
        // count > 0 lets the first family through even with a budget of 0, so a caller that
        // repeats on More still gets forward.
        if (count > 0 && timer.elapsed() >= budgetMs) {
            more = true;
            break;
        }
        // The delete comes before the build: a key queued again while its family is being built
        // then stays queued, where the reverse order would wipe it.
        dequeue.bindValue(0, key);
        if (!execLogged(dequeue, "family: dequeue") || !buildFamily(statements, key, identity)) {
            tx.rollback();
            return Rebuilt::Failed;
        }
        ++count;
    }
    if (!tx.commit())
        return Rebuilt::Failed;
    if (outCount)
        *outCount = count;
    if (more)
        return Rebuilt::More;
    // The picked keys are done, but others may have been queued since the pick, so the table is
    // asked once more.
    return scalarOr(db, QStringLiteral("SELECT EXISTS(SELECT 1 FROM family_dirty)"), 0) == 1 ? Rebuilt::More
                                                                                           : Rebuilt::Done;
}

bool rebuildFamilyNow(QSqlDatabase &db, const QString &family, const QString &identity)
{
    SqlTransaction tx(db, "family now");
    if (!tx.begin())
        return false;
    QSqlQuery dequeue(db);
    dequeue.prepare(QStringLiteral("DELETE FROM family_dirty WHERE family=?"));
    dequeue.addBindValue(family);
    // A delete that hits no row still succeeds, so a family that was not queued is rebuilt all the
    // same.
    if (!execLogged(dequeue, "family now: dequeue") || !buildFamily(db, family, identity)) {
        tx.rollback();
        return false;
    }
    return tx.commit();
}

} // namespace velmora::family
