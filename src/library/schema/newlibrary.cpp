/*
 * Fills an empty library file inside one SqlTransaction: the emptiness check, the whole schema
 * text, the drive anchors and the version stamp, with the commit last. Each failing step leaves
 * through the same helper, and the open transaction is undone when its guard goes out of scope.
 * The meta table must exist beforehand, since the check reads it and the schema text leaves it
 * out.
 */
#include "newlibrary.h"

#include "common/sqlitestatement.h"
#include "dbutil.h"
#include "schemaladder.h"
#include "sqltransaction.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlQuery>

#include <sqlite3.h>

namespace velmora {

bool isEmptyLibrary(const QSqlDatabase &db)
{
    // The fallback of -1 keeps a count that could not be read apart from 0, so a file without a
    // meta table counts as not empty.
    return scalarOr(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name<>'meta' AND name NOT LIKE 'sqlite_%'"), -1) == 0
        && scalarOr(db, QStringLiteral("SELECT count(*) FROM meta"), -1) == 0;
}

bool createNewLibrary(QSqlDatabase &db, QString *errorText)
{
    const auto refuse = [errorText](const QString &why) {
        qWarning().noquote() << QStringLiteral("[db] a new library could not be made in one step (%1) — the file is left as it was").arg(why);
        if (errorText)
            *errorText = why;
        return false;
    };
    QElapsedTimer timer;
    timer.start();
    SqlTransaction tx(db, "a new library");
    if (!tx.begin())
        return refuse(QStringLiteral("no write transaction"));
    // Looked at inside the transaction: a second launch may have made it meanwhile.
    if (!isEmptyLibrary(db))
        return refuse(QStringLiteral("the file is not empty"));
    // Qt's SQLite driver runs one statement per query, so the many-statement text goes through
    // sqlite3_exec on the same connection, inside tx.
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return refuse(QStringLiteral("no SQLite connection"));
    char *message = nullptr;
    if (sqlite3_exec(handle, newLibrarySql(), nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied into a QString before sqlite3_free releases the buffer; message may still be null
        // here.
        const QString why = QString::fromUtf8(message ? message : "refused");
        sqlite3_free(message);
        return refuse(why);
    }
    // The one step that reads outside the file: where the music folders in the settings live.
    if (!libint::stepLocAnchors(db, SchemaProgress()))
        return refuse(QStringLiteral("the music folders' drives — %1").arg(lastLoggedError()));
    QSqlQuery stamp(db);
    stamp.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('schema_version',?)"));
    stamp.addBindValue(QString::number(currentSchemaVersion));
    if (!execLogged(stamp, "schema_version stamp"))
        return refuse(QStringLiteral("the version stamp — %1").arg(lastLoggedError()));
    if (!tx.commit())
        return refuse(QStringLiteral("the commit"));
    qInfo().noquote() << QStringLiteral("[db] a new library at schema %1 in %2 ms").arg(currentSchemaVersion).arg(timer.elapsed());
    return true;
}

} // namespace velmora
