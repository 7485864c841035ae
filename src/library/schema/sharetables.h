// The share tables of library.db: made and brought up to date at every opening of the library, in
// every build, whether or not this build lends.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::sharestore {

// Creates the missing share tables and indexes and upgrades older layouts in place; a no-op on a
// current database. Failing statements are not reported: a later operation on a missing table
// fails as that operation says.
void ensureSchema(QSqlDatabase &db);

// Adds the column (with its full definition, e.g. "seq INTEGER NOT NULL DEFAULT 0") when the table
// lacks it. False when the column was there; true when the ALTER ran, whether or not it succeeded.
// Table and column are the store's own constants, never outside input.
bool addMissingColumns(QSqlDatabase &db, const QString &table, const QString &column, const QString &definition);

} // namespace velmora::sharestore
