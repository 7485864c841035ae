// The small pieces every writer of library.db goes through: the logged statement runners, the
// schema probes, the path of the database and the process-wide readiness flags.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <thread>

namespace velmora {

// Runs a query the caller prepared and bound; a failure is logged as "[db] <label> failed: <error>".
bool execLogged(QSqlQuery &query, const char *label);
// Runs an SQL text on the given query, logged the same way.
bool execLogged(QSqlQuery &query, const QString &sql, const char *label);
// The trimmed error text of the last statement that failed through a runner on this thread.
QString lastLoggedError();
void clearLoggedError();
// Logs a statement that ran some other way (straight on the SQLite handle) as the runners log
// theirs, and keeps its text for lastLoggedError.
void logRefusedStatement(const char *label, const QString &errorText);
// Runs an SQL text once on a fresh query of the connection, logged the same way.
bool execOn(QSqlDatabase &db, const QString &sql, const char *label);

// The first column of the first row as a 64-bit integer, or the fallback; never logs.
qint64 scalarOr(const QSqlDatabase &db, const QString &sql, qint64 fallback);
inline qint64 queryInt(const QSqlDatabase &db, const QString &sql, qint64 fallback)
{
    return scalarOr(db, sql, fallback);
}

// Whether a table has a column of exactly that name (case-sensitive).
bool columnExists(const QSqlDatabase &db, const QString &table, const QString &column);
// Adds a column when it is missing: 0 when it was there, 1 when added, -1 when the ALTER failed.
int addColumn(QSqlDatabase &db, const QString &table, const QString &column, const char *type);
inline int addTextColumn(QSqlDatabase &db, const QString &table, const QString &column)
{
    return addColumn(db, table, column, "TEXT");
}
// Whether meta holds a row for the key.
bool metaHas(const QSqlDatabase &db, const QString &key);
inline bool metaHasKey(const QSqlDatabase &db, const QString &key) { return metaHas(db, key); }
// The meta value of a key, or an empty text.
QString metaValue(const QSqlDatabase &db, const QString &key);
// Whether a table of that name exists.
bool tableExists(const QSqlDatabase &db, const QString &table);

// meta schema_version: 0 when missing, -1 when unreadable or not a 32-bit decimal integer.
int schemaVersion(const QSqlDatabase &db);
inline int readSchemaVersion(const QSqlDatabase &db) { return schemaVersion(db); }

// The settings folder (created when missing) with "/library.db".
QString libraryDbPath();

// The calling job thread takes the batch class at nice 10.
void lowerThreadPriority();

// A look's connection copies its write-ahead log into the library file when the look says so,
// not inside the commit that makes the log long: the listener sees the records first.
void holdCheckpoints(QSqlDatabase &db);
// Copies what the log holds into the library file as far as no reader needs it (a passive
// checkpoint); false when SQLite refused it.
bool checkpointNow(QSqlDatabase &db);
// The same on a connection and a thread of their own, so that the caller goes on writing while
// the log is copied, and the library file flushed to the disk after it; the caller joins the
// thread before anything that needs the copy done, and before starting another.
std::thread checkpointBeside(const QString &databasePath);

// Process-wide readiness flags: stored by the opening, the scan commit and the tidy pass, read
// anywhere without a lock.
namespace flags {
inline std::atomic<bool> albumSearchReady{false};
inline std::atomic<bool> trackSearchReady{false};
inline std::atomic<bool> wallHiddenReady{false};
inline std::atomic<bool> folderKeysReady{false};
inline std::atomic<bool> libraryFromNewerVersion{false};
} // namespace flags

inline bool albumSearchReady() { return flags::albumSearchReady.load(); }
inline bool trackSearchReady() { return flags::trackSearchReady.load(); }
inline bool wallHiddenReady() { return flags::wallHiddenReady.load(); }
inline bool folderKeysReady() { return flags::folderKeysReady.load(); }
inline bool libraryFromNewerVersion() { return flags::libraryFromNewerVersion.load(); }

// The text written for a label that was not given.
inline QString labelText(const char *label)
{
    return label ? QString::fromUtf8(label) : QString();
}

} // namespace velmora
