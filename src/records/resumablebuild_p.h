// The batch loop the lengths and box-set index builds share: room, build connection, batches that
// each commit with their stamp row, and the final stamp; and the repair of chosen rows.
#pragma once
#include "records/albumdbopen.h"
#include "records/derivedindexes.h"
#include "records/identity.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <functional>

namespace velmora::mb::build {

// Everything that differs between one index build and another; runBatches supplies the order of
// work. The const char pointers are borrowed, so they must outlive the run, as string literals do.
struct Plan
{
    QString path;
    QString connectionName;
    // Partial keeps the existing tables and continues after the stamped id; with another state the
    // drop statements run first and the build begins at id 0.
    IndexState state = IndexState::Absent;
    const char *what = "";
    QStringList dropStatements;
    QStringList createStatements;
    QString metaTable;
    // Takes two positional values, the last id already done and then batchSize. Its rows must come
    // in rising id order, because the id of the last row read becomes the next starting point.
    QString batchStatement;
    const char *batchLabel = "";
    // Must be set above zero: as a row limit, 0 would give an empty batch, which runBatches takes
    // as the end of the source.
    int batchSize = 0;
    QString insertStatement;
};

// 200 MiB, in bytes.
inline constexpr qint64 fixedRoom = 209715200;

// Runs the statements; false at the first that fails.
inline bool runAll(const QSqlDatabase &db, const QStringList &statements)
{
    // There is no transaction here, so statements that ran before a failing one keep their effect.
    for (const QString &statement : statements) {
        QSqlQuery q(db);
        if (!q.exec(statement))
            return false;
    }
    return true;
}

inline bool writeStamp(const QSqlDatabase &db, const QString &metaTable, const QString &ident, qint64 last, int done)
{
    // The table holds a single stamp row, replaced by delete and insert. The caller needs an open
    // transaction around both, or a failure between them would leave the index with no stamp.
    QSqlQuery clear(db);
    if (!clear.exec(QStringLiteral("delete from %1").arg(metaTable)))
        return false;
    QSqlQuery insert(db);
    if (!insert.prepare(QStringLiteral("insert into %1(schema,ident,last,done,at) values(?,?,?,?,?)").arg(metaTable)))
        return false;
    insert.addBindValue(3);
    insert.addBindValue(ident);
    insert.addBindValue(last);
    insert.addBindValue(done);
    insert.addBindValue(QDateTime::currentSecsSinceEpoch());
    return insert.exec();
}

// collect reads one row of a batch into rows to write and answers the row's source id; bind binds
// one of them to the insert. True when the index ended complete and stamped.
template <typename Row>
bool runBatches(const Plan &plan, const std::function<qint64(const QSqlQuery &, QList<Row> &)> &collect,
                const std::function<void(QSqlQuery &, const Row &)> &bind, const std::function<bool()> &keepGoing,
                const std::function<void(qint64, qint64)> &progress, QString *error)
{
    const bool partial = plan.state == IndexState::Partial;
    if (!hasRoomFor(plan.path, fixedRoom, plan.what, error, partial ? 0.0 : 0.1))
        return false;
    bool complete = false;
    {
        QSqlDatabase db;
        // The work sits in a lambda so that an early return destroys its queries before the
        // connection is closed below.
        if (openForBuilding(db, plan.connectionName, plan.path))
            complete = [&] {
                if (!partial && !runAll(db, plan.dropStatements))
                    return false;
                // These run for a partial index too, so they have to accept tables that already
                // exist.
                if (!runAll(db, plan.createStatements))
                    return false;
                qint64 resume = 0;
                if (partial) {
                    QSqlQuery q(db);
                    if (q.exec(QStringLiteral("select last from %1").arg(plan.metaTable)) && q.next())
                        resume = q.value(0).toLongLong();
                }
                qint64 highest = 0;
                {
                    QSqlQuery q(db);
                    if (!q.exec(QStringLiteral("select max(id) from release")) || !q.next())
                        return false;
                    highest = q.value(0).toLongLong();
                }
                // An empty release table gives a null maximum, read as 0; the build then ends as
                // not complete and writes no stamp.
                if (highest <= 0)
                    return false;
                // Prepared once for all batches, and after the create statements, since its table
                // must exist by then.
                QSqlQuery insert(db);
                if (!insert.prepare(plan.insertStatement))
                    return false;
                const QString ident = identityText(db);

                while (resume < highest) {
                    QList<Row> rows;
                    qint64 batchLast = resume;
                    bool anyRow = false;
                    {
                        // The query lives in this inner block so that reading has ended before the
                        // write transaction begins. A failure to prepare or execute leaves the
                        // outer loop with resume below highest, which ends in false.
                        QSqlQuery q(db);
                        q.setForwardOnly(true);
                        if (!prepareOrWarn(q, plan.batchStatement, plan.batchLabel))
                            break;
                        q.addBindValue(resume);
                        q.addBindValue(plan.batchSize);
                        if (!q.exec())
                            break;
                        while (q.next()) {
                            anyRow = true;
                            batchLast = collect(q, rows);
                        }
                    }
                    // No source rows remain above resume, even if the highest id was not among
                    // those selected. Moving resume to highest lets the build be stamped as done.
                    if (!anyRow) {
                        resume = highest;
                        break;
                    }
                    // The rows and the stamp naming their last id commit together. If a batch ends
                    // at id 1750, a kill before the commit leaves the previous stamp and none of
                    // these rows, and a kill after it lets the next run start past 1750.
                    if (!db.transaction())
                        break;
                    bool written = true;
                    for (const Row &row : rows) {
                        bind(insert, row);
                        if (!insert.exec()) {
                            if (error && error->isEmpty())
                                *error = insert.lastError().text().trimmed();
                            written = false;
                            break;
                        }
                    }
                    // The stamp is written even when collect produced no rows to write, so such a
                    // batch still moves the resume point on.
                    if (written)
                        written = writeStamp(db, plan.metaTable, ident, batchLast, 0) && db.commit();
                    if (!written) {
                        db.rollback();
                        break;
                    }
                    if (progress)
                        progress(batchLast, highest);
                    // Asked after the commit, so stopping loses no finished batch. Because resume
                    // is moved before the test, a stop requested on the last batch still reaches
                    // the final stamp.
                    const bool more = !keepGoing || keepGoing();
                    resume = batchLast;
                    if (resume >= highest || !more)
                        break;
                }
                // Stopped or failed early: the committed batches stay under a stamp with done 0,
                // from which a run in the Partial state continues.
                if (resume < highest)
                    return false;

                return stampIndexDone(db, plan.metaTable, 3, ident, highest);
            }();
        db.close();
    }
    // Qt requires that no QSqlDatabase or query still uses a connection when it is removed, hence
    // the enclosing block that ends first.
    QSqlDatabase::removeDatabase(plan.connectionName);
    return complete;
}

// The statements for repairing chosen rows. The read statement takes one source id; the stamp
// statement takes the identity text first and the highest release id second.
struct RepairPlan
{
    QString path;
    QString connectionName;
    QString deleteStatement; // with %1 for the placeholders
    QString readStatement;
    const char *readLabel = "";
    QString insertStatement;
    const char *insertLabel = "";
    QString stampStatement;
    const char *stampLabel = "";
};

// Rewrites the rows of the given source ids. rowsOf reads one id's row from its query (already
// stepped onto it) into rows to write.
template <typename Row>
bool repairRows(const RepairPlan &plan, const QList<qint64> &ids,
                const std::function<void(qint64, const QSqlQuery &, QList<Row> &)> &rowsOf,
                const std::function<void(QSqlQuery &, const Row &)> &bind)
{
    bool ok = false;
    {
        QSqlDatabase db;
        // Deletes, inserts and the stamp share one transaction, so readers do not see the chosen
        // ids with their old rows gone and the new ones not yet written.
        if (openForBuilding(db, plan.connectionName, plan.path) && db.transaction()) {
            bool failed = false;
            // SQLite limits the bound values of one statement, so the ids go in groups: 950 ids
            // make deletes of 400, 400 and 150. With no ids the loop is skipped and the stamp is
            // still renewed.
            for (qsizetype start = 0; start < ids.size(); start += 400) {
                const QList<qint64> chunk = ids.mid(start, 400);
                QStringList marks;
                for (qsizetype i = 0; i < chunk.size(); ++i)
                    marks << QStringLiteral("?");
                QSqlQuery del(db);
                // For three ids the %1 becomes "?,?,?", one placeholder for each value bound
                // below.
                bool done = del.prepare(plan.deleteStatement.arg(marks.join(QLatin1Char(','))));
                for (qint64 id : chunk)
                    del.addBindValue(id);
                if (!done || !del.exec())
                    failed = true;
            }
            QSqlQuery read(db);
            const bool readReady = prepareOrWarn(read, plan.readStatement, plan.readLabel);
            QSqlQuery insert(db);
            if (!prepareOrWarn(insert, plan.insertStatement, plan.insertLabel))
                failed = true;
            for (qint64 id : ids) {
                if (!readReady)
                    break;
                read.bindValue(0, id);
                // An id no longer in the source has nothing to write again, and its old rows stay
                // deleted.
                if (!read.exec() || !read.next())
                    continue;
                QList<Row> rows;
                rowsOf(id, read, rows);
                // rowsOf must have copied what it needs into rows by now: finishing releases the
                // result so that the same prepared query can serve the next id.
                read.finish();
                for (const Row &row : rows) {
                    if (failed)
                        break;
                    bind(insert, row);
                    if (!insert.exec())
                        failed = true;
                }
            }
            QSqlQuery highest(db);
            if (highest.exec(QStringLiteral("select max(id) from release")) && highest.next()) {
                const qint64 last = highest.value(0).toLongLong();
                highest.finish();
                QSqlQuery stamp(db);
                const bool stampReady = prepareOrWarn(stamp, plan.stampStatement, plan.stampLabel);
                if (failed || !stampReady) {
                    db.commit();
                    ok = false;
                } else {
                    stamp.addBindValue(identityText(db));
                    stamp.addBindValue(last);
                    const bool stamped = stamp.exec();
                    ok = db.commit() && stamped;
                }
            } else {
                highest.finish();
                ok = db.commit() && !failed;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(plan.connectionName);
    return ok;
}

} // namespace velmora::mb::build
