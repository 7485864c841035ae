/*
 * Runs SQL for the library database, mostly on a connection the caller supplies, and reports
 * failure through return values. The logged runners end in logRefusedStatement, which writes the
 * warning and keeps its text for the same thread to read back. A later success does not clear that
 * text, so a caller interested in one statement clears it first. The silent probes fold a failed
 * query into their negative or fallback answer. checkpointBeside stands apart: it opens and closes
 * a connection of its own on a new thread.
 */
#include "dbutil.h"

#include "common/crashrecord.h"
#include "common/platform.h"
#include "common/settings.h"
#include "common/sqliteopen.h"
#include "common/sqlitestatement.h"

#include <sqlite3.h>

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtSql/QSqlError>

namespace velmora {
namespace {

thread_local QString lastErrorText;

void logFailure(const char *label, const QSqlQuery &query)
{
    logRefusedStatement(label, query.lastError().text());
}

} // namespace

void logRefusedStatement(const char *label, const QString &errorText)
{
    lastErrorText = errorText.trimmed();
    qWarning().noquote() << QStringLiteral("[db] %1 failed: %2").arg(labelText(label), lastErrorText);
}

QString lastLoggedError()
{
    return lastErrorText;
}

void clearLoggedError()
{
    lastErrorText.clear();
}

bool execLogged(QSqlQuery &query, const char *label)
{
    if (query.exec())
        return true;
    logFailure(label, query);
    return false;
}

bool execLogged(QSqlQuery &query, const QString &sql, const char *label)
{
    if (query.exec(sql))
        return true;
    logFailure(label, query);
    return false;
}

bool execOn(QSqlDatabase &db, const QString &sql, const char *label)
{
    QSqlQuery q(db);
    return execLogged(q, sql, label);
}

qint64 scalarOr(const QSqlDatabase &db, const QString &sql, qint64 fallback)
{
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return fallback;
    return q.value(0).toLongLong();
}

bool columnExists(const QSqlDatabase &db, const QString &table, const QString &column)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == column)
            return true;
    }
    return false;
}

int addColumn(QSqlDatabase &db, const QString &table, const QString &column, const char *type)
{
    if (columnExists(db, table, column))
        return 0;
    QSqlQuery q(db);
    // The bytes are held in a named variable because the runner gets a bare pointer into them.
    const QByteArray label = column.toUtf8();
    const bool ok = execLogged(q, QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                       .arg(table, column, QString::fromUtf8(type)),
                               label.constData());
    return ok ? 1 : -1;
}

bool metaHas(const QSqlDatabase &db, const QString &key)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    q.addBindValue(key);
    return q.exec() && q.next();
}

QString metaValue(const QSqlDatabase &db, const QString &key)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    q.addBindValue(key);
    if (q.exec() && q.next())
        return q.value(0).toString();
    return {};
}

bool tableExists(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

int schemaVersion(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!execLogged(q, QStringLiteral("SELECT value FROM meta WHERE key='schema_version'"),
                    "schema_version read"))
        return -1;
    if (!q.next())
        return 0;
    const QString text = q.value(0).toString();
    bool ok = false;
    // Text such as "54" gives 54, while "54a", an empty text or a number beyond the int range
    // gives -1, so damage is not mistaken for the 0 of a missing row.
    const int v = text.toInt(&ok, 10);
    return ok ? v : -1;
}

QString libraryDbPath()
{
    const QString dir = settingsDir();
    QDir().mkpath(dir);
    return dir + QStringLiteral("/library.db");
}

void lowerThreadPriority()
{
    platform::lowerPriority(0);
}

void holdCheckpoints(QSqlDatabase &db)
{
    // SQLite keeps this setting per connection, so other connections to the same file go on
    // checkpointing by themselves.
    execOn(db, QStringLiteral("PRAGMA wal_autocheckpoint=0"), "wal_autocheckpoint");
}

bool checkpointNow(QSqlDatabase &db)
{
    return execOn(db, QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"), "checkpoint");
}

std::thread checkpointBeside(const QString &databasePath)
{
    // Qt knows connections by name, and adding a second one under a name in use replaces the
    // first; the counter keeps overlapping calls apart.
    static std::atomic<int> serial{0};
    const QString name = QStringLiteral("velmora_checkpoint_%1").arg(serial++);
    return std::thread([databasePath, name]() {
        velmora::platform::ensureAltSignalStack();
        lowerThreadPriority();
        {
            // The handle lives in an inner scope so that it is gone before removeDatabase, which
            // must not run while a QSqlDatabase still refers to the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(databasePath);
            if (openSqlite(db, 8000) && checkpointNow(db)) {
                // A checkpoint the caller's writes overtook leaves the file unflushed, and the next
                // checkpoint would flush all of it on the caller's time: flushed here, beside.
                sqlite3_file *file = nullptr;
                if (sqlite3 *handle = sqliteHandle(db);
                    handle && sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file
                    && file->pMethods)
                    file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
}

} // namespace velmora
