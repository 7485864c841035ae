// Small pieces the share store's sources share; not part of its interface.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

namespace velmora::sharestore::detail {

// How long a new share lives.
inline constexpr qint64 shareLifetimeSeconds = 2592000; // thirty days

// A statement without values (BEGIN IMMEDIATE, COMMIT, ROLLBACK).
inline bool plain(QSqlDatabase &db, const char *sql)
{
    QSqlQuery q(db);
    return q.exec(QString::fromLatin1(sql));
}

// The path is the folder or lies below it at a "/" boundary.
inline bool isAtOrUnder(const QString &path, const QString &folder)
{
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

} // namespace velmora::sharestore::detail
