// One search text answered as groups of artists, albums, tracks, shelves and playlists, each with
// its total; the first view of every group, or one group page by page. Shared with the remote.
#pragma once
#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

#include <functional>

namespace velmora::findquery {

using AlbumToJson = std::function<QJsonObject(const QVariantMap &)>;

QJsonObject findAll(const QSqlDatabase &db, const QString &term, const QString &kind, int perGroup, int pageSize,
                    int offset, const QJsonArray &playlists, const AlbumToJson &albumToJson, bool faceCount);

// The album words: folded, trimmed of what is neither letter nor digit at both ends, the four
// longest when there are more.
QStringList albumFindWords(const QString &term);

} // namespace velmora::findquery
