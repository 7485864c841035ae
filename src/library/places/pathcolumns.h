// The columns of library.db that hold folder and file paths, and their rewriting to location keys.
#pragma once
#include "common/loc.h"

#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

namespace velmora::libint {

QStringList tablesWithColumn(QSqlDatabase &db, const QString &column);
qint64 countPathsNotKeys(QSqlDatabase &db, const QString &table, const QString &column);
bool indexLeadsWith(QSqlDatabase &db, const QString &column, const QString &index);
// Rewrites every full path that an anchor covers into the key of its deepest anchor, with the
// indexes of the column set aside meanwhile. Sorts the list in place. Run inside a transaction.
bool rewriteColumnToKeys(QSqlDatabase &db, const QString &table, const QString &column, QList<loc::Anchor> &anchors);
QString sha1Hex(const QString &text);
// A table or column name from the schema itself, written as a quoted identifier.
QString quoteIdent(const QString &name);

} // namespace velmora::libint
