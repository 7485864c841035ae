// Opening an album database file on a named connection, and the frame every question to it uses.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora::mb {

enum class OpenMode { ReadOnly = 0, Writable = 1, Immutable = 2 };

// Registers `name` with the SQLite driver, opens the file at `path` in `mode`, turns trusted_schema
// off and checks that the file holds only the tables and indexes an album database may hold.
// False with a reason in *error (when given) otherwise; the connection stays registered either
// way and the caller removes the name when done.
bool openAlbumDatabase(QSqlDatabase &db, const QString &name, const QString &path, OpenMode mode,
                       QString *error = nullptr);

// Whether a schema entry of that kind and name may be in an album database.
bool isKnownSchemaEntry(const QString &kind, const QString &name);

// Prepares the statement; a failure is counted, and warned about once per label in the process.
bool prepareOrWarn(QSqlQuery &query, const QString &statement, const char *label);
// Questions that failed to prepare since the process started.
int askFailures();

} // namespace velmora::mb
