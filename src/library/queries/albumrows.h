// The album map: the one QVariantMap that describes an album to QML and to the phone remote,
// built from a row that selects the album column list first.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class QSqlQuery;

namespace velmora::albumrows {

// dir,title,artist,genre,cover,badge,base,accent,track_count, the not-all-here column nah, extra.
QString albumColumnsSql(const QString &extra = QString(), const QString &table = QStringLiteral("albums"));
QVariantMap albumRowToMap(const QSqlQuery &query, bool withNah);
QVariantMap addAlbumYear(const QSqlQuery &query, bool withNah);
// Makes each tile stand for a record: versions, record title, year and sleeve, box sets, discs,
// new versions and the folder that plays.
void familyRowsInto(const QSqlDatabase &db, QList<QVariantMap> &rows, bool newVersions, bool membersApart);

} // namespace velmora::albumrows
