// The writers of the listener's version choices on listener_version, and the one transaction a
// choice is applied in. Each writer runs inside that transaction on the connection it is given.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::family {

// Binds its own arguments; takes the connection and the record's family key.
using VersionWriter = std::function<bool(QSqlDatabase &db, const QString &familyKey)>;

bool setStarRow(QSqlDatabase &db, const QString &dir, const QString &familyKey, const QString &wayKey, bool on);
bool setSeparateRow(QSqlDatabase &db, const QString &dir, const QString &familyKey, bool on);
bool setCdsApartRow(QSqlDatabase &db, const QString &dir, bool on);
bool setApartRow(QSqlDatabase &db, const QString &dir, const QString &familyKey, bool on);

// One choice on an identified record, in one transaction: drops the record's choices signed under
// another release, runs the writer and commits. False, with nothing written, otherwise.
bool writeVersionChoice(QSqlDatabase &db, const QString &dir, const VersionWriter &writer);

} // namespace velmora::family
