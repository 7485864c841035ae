// The one shape in which a phone sees an album, built from the album map of the shared album
// queries; a wall tile adds its family's size and the album its opening shows, and a guest's
// answer names albums by the share's tokens. No state: callers on any thread pass their own
// connection or query.
#pragma once
#include "remote/queries/sharehooks.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class QSqlQuery;

namespace velmora {

QJsonObject albumJson(const QVariantMap &album);
// The statement every albumJsonForDir query is prepared with.
QString albumForDirSql();
// query: prepared with albumForDirSql, reused for every folder of one answer. {} for an empty
// folder or one without a row.
QJsonObject albumJsonForDir(QSqlQuery &query, const QString &dir);
QJsonObject albumTileJson(const QSqlDatabase &db, const QVariantMap &album);
// Unscoped: unchanged. Scoped: "dir" becomes the share's token, "openAs" goes.
QJsonObject scopeAlbumJson(const ShareScope &scope, QJsonObject record);

} // namespace velmora
