// Small services every step of the librarian uses: the write guard its batches begin with, the
// duration text of its notes, the album database in use and the organise plan's counts.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

namespace velmora {

class SqlTransaction;
namespace mb {
class Matcher;
}

// Begins the guard's transaction with "BEGIN IMMEDIATE", logged under the guard's label, and
// marks the guard open when it began. Unlike SqlTransaction::begin it does not first refuse a
// guard that is open already. Any thread, on the guard's connection.
bool beginImmediate(SqlTransaction &guard);

// "999 ms", "59 s", "1 min", "1 min 1 s" for a count of milliseconds; negative counts read as ms.
QString durationText(qint64 ms);

// The identity text of the album database in use; empty when there is none, it is missing or of
// another schema. Any thread.
QString currentDatabaseIdentity();

// The release date of an edition as the reader knows it; empty when the release is not there.
QString editionDateOf(const mb::Matcher &reader, const QString &mbid);

// The number a COUNT query answers on the connection; 0 when it fails or yields no row.
int countOf(const QSqlDatabase &db, const QString &sql);

// Forgets the answers that placed no record (no match, or uncertain), so that identification asks
// about them again; answers how many there were, 0 when the count fails.
int resetUnplacedAnswers(QSqlDatabase &db);

// What an organise run would do, counted on the connection: albums, toIdentify, toLink, toCover,
// unresolved, sleevesLater, batch, willIdentify and seconds; empty when the connection is closed.
QVariantMap organisePlanCounts(QSqlDatabase &db);

} // namespace velmora
