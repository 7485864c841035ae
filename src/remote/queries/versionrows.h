// The versions of one record in the flat form a phone reads: the edition groups of the album
// details answer turned into one list of rows, each with its format line, its loudness and its
// album record, and a box set's discs. No state: the caller passes its own prepared query.
#pragma once
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QSqlQuery;

namespace velmora {

// "Edition not identified" for an edition without an identifier or without any known fact.
QString editionLine(const QVariantMap &edition);
QString formatLine(const QVariantMap &version);
QJsonObject loudnessJson(const QVariantMap &version);
// versions: the details answer with its loudness added. albumQuery: prepared with albumForDirSql,
// reused for every folder.
QJsonObject versionsJson(const QVariantMap &versions, QSqlQuery &albumQuery);

} // namespace velmora
