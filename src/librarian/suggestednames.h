// The listener's switch between the album database's names for a record (overrides of source 'mb')
// and the folder's own (the same rows kept as 'mb-off', the folder's names in their `was`).
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

class Library;

namespace velmora {

// 0 no names from the album database, 1 they are on screen, 2 the folder's own are; 0 when the
// question fails.
int suggestedNamesCounts(const QSqlDatabase &db, const QString &dir);

// Switches the album database's names off (turnOff) or back on, inside the caller's transaction:
// the shown names, the search texts, the crown among the record's shelves and the full-text rows.
// 1 switched, 0 nothing to do (no such record), -1 a write failed (the caller rolls back).
int flipSuggestedNames(const Library &library, QSqlDatabase &db, const QString &dir, bool turnOff);

} // namespace velmora
