// Moving every stored path under one folder key to another key, with the names derived from
// those paths, inside the caller's write transaction.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::libint {

// True when everything moved; false (reason in *why, logged) when the caller must roll back.
bool moveFolderKeys(QSqlDatabase &db, const QString &from, const QString &to, QString *why);
bool moveFail(QString *why, const QString &text);

} // namespace velmora::libint
