/*
 * Watches the SQL that goes through a Qt database connection by reaching the SQLite handle beneath
 * it. One function traces the statements a callback runs; the other asks SQLite for a statement's
 * plan and picks out the steps that scan a table. Text from the first can be fed to the second.
 */
#include "queryplans.h"

#include <QtCore/QRegularExpression>
#include <QtSql/QSqlDriver>

#include <sqlite3.h>

namespace velmora::test {
namespace {

sqlite3 *handleOf(const QSqlDatabase &db)
{
    // The QVariant stores a sqlite3 pointer, so constData() points at that pointer and has to be
    // dereferenced once.
    const QVariant handle = db.driver()->handle();
    return handle.isValid() ? *static_cast<sqlite3 *const *>(handle.constData()) : nullptr;
}

} // namespace

QStringList statementsRun(const QSqlDatabase &db, const std::function<void()> &call)
{
    QStringList seen;
    sqlite3 *connection = handleOf(db);
    if (!connection) {
        call();
        return seen;
    }
    const auto note = [](unsigned, void *context, void *statement, void *) -> int {
        static_cast<QStringList *>(context)->append(QString::fromUtf8(sqlite3_sql(static_cast<sqlite3_stmt *>(statement))));
        return 0;
    };
    // The tracer writes into the local list, so it has to be off again before the function
    // returns.
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, note, &seen);
    call();
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    return seen;
}

QStringList tableScans(const QSqlDatabase &db, const QString &sql, const QStringList &allowed)
{
    sqlite3 *connection = handleOf(db);
    if (!connection)
        return {QStringLiteral("no SQLite connection")};
    // Straight through SQLite: a traced statement carries the driver's own placeholders.
    sqlite3_stmt *plan = nullptr;
    const QByteArray text = "EXPLAIN QUERY PLAN " + sql.toUtf8();
    if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &plan, nullptr) != SQLITE_OK)
        return {QStringLiteral("does not prepare: ") + QString::fromUtf8(sqlite3_errmsg(connection))};
    // "SCAN albums" captures "albums" for the check against allowed; "SCAN CONSTANT ROW" and
    // "SEARCH" steps do not match.
    static const QRegularExpression scan(QStringLiteral("^SCAN (?!\\(subquery|CONSTANT ROW)(\\S+)"));
    QStringList scans;
    bool any = false;
    while (sqlite3_step(plan) == SQLITE_ROW) {
        any = true;
        const QString step = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(plan, 3)));
        const QRegularExpressionMatch m = scan.match(step);
        if (m.hasMatch() && !allowed.contains(m.captured(1)))
            scans << step;
    }
    sqlite3_finalize(plan);
    // An empty result means no scans, so a plan without rows must leave an entry.
    if (!any)
        scans << QStringLiteral("no plan");
    return scans;
}

} // namespace velmora::test
