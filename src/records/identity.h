// The identity text of an album database: the stamps of its meta table in one line, stored beside
// everything the library learned from that database so that a new database can be told apart.
#pragma once
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

namespace velmora::mb {

// "data_version=… · distill=… · fold=… · id_epoch=… · schema=…" for the stamps present (in key
// order); "maxid=" and the highest release id when meta holds none; empty when neither reads.
QString identityText(const QSqlDatabase &db);

// The identity text of the file, read on a read-only connection of its own that is removed
// again; empty when the file does not exist, does not open or is not of schema 11. Never logs.
QString identityOfFile(const QString &path);

// Whether two identity texts name the same row ids (schema, id_epoch and fold all equal), so that
// answers stored under one hold in the other. False when either is empty.
bool sameIds(const QString &a, const QString &b);
// Whether the second identity text should be taken as carrying newer data than the first.
bool isNewerData(const QString &oldIdentity, const QString &newIdentity);

} // namespace velmora::mb
