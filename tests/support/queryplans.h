// What an answer's statements cost: the statements a call really runs on a connection, and the
// steps of a statement's plan that read a whole table.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::test {

// The text of every statement call() runs on db, in the order run, repeats included.
QStringList statementsRun(const QSqlDatabase &db, const std::function<void()> &call);

// The steps of sql's plan that walk a whole table ("SCAN t"), leaving out constant rows, a
// subquery's own rows and the tables (or aliases) named in allowed. A statement that does not
// prepare gives one entry saying why.
QStringList tableScans(const QSqlDatabase &db, const QString &sql, const QStringList &allowed = {});

} // namespace velmora::test
