// What every build of the structures the program adds inside the album database shares: their
// states, the room check, the writable connection a build writes through, the plain words for a
// write error and the per-file build lock.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <mutex>

namespace velmora::mb {

enum class IndexState { Ready = 0, Absent = 1, Partial = 2, Stale = 3 };

// identityText of the connection followed by the stamp of this build's folding rules: the stamp of
// the indexes that store folded text.
QString indexIdentity(const QSqlDatabase &db);

// Whether the disk holding the database has room for a build: needed is fixedBytes, or the file's
// size times factor when that is more. Without room the message goes to *error and the log.
bool hasRoomFor(const QString &path, qint64 fixedBytes, const char *what, QString *error = nullptr,
                double factor = 0);
// The same decision on given figures; availableBytes below 0 means the platform cannot tell.
bool hasRoomWith(qint64 availableBytes, qint64 fileBytes, qint64 fixedBytes, const char *what, QString *error,
                 double factor);

// Why a builder refuses a database adopted from an older program until its quick check has passed.
QString awaitingCheckText();

// The bytes free on the disk of a folder come from the platform unless a test answers them.
using FreeSpaceTest = qint64 (*)(const QString &folder);
void setFreeSpaceTest(FreeSpaceTest test);

// Opens the file writable for a build under connectionName: busy wait, cache and journal limits,
// temporary files beside the database, WAL so that readers keep answering. The caller closes the
// connection and removes its name whatever the result.
bool openForBuilding(QSqlDatabase &database, const QString &connectionName, const QString &path);

// Marks a derived index complete up to last in its meta table: the row's last and done are set, or a
// first row is written with schema and ident when the table has none. False when it cannot be written.
bool stampIndexDone(const QSqlDatabase &db, const QString &metaTable, int schema, const QString &ident, qint64 last);

// A write error in words a listener can act on; other texts unchanged.
QString plainWriteError(const QString &text);

// The tables the program adds to an album database.
QStringList derivedTables();

// The mutex that keeps two builds of the file at path apart, across all threads.
std::mutex &buildLock(const QString &path);

} // namespace velmora::mb
