#include "models/trackresultsmodel.h"

#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "library/listener/uiholdtimer.h"
#include "models/modelframe.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

using namespace velmora;

TrackResultsModel::TrackResultsModel(QObject *parent) : SearchResultsModel(parent) {}
TrackResultsModel::~TrackResultsModel() = default;

QHash<int, QByteArray> TrackResultsModel::roleNames() const
{
    return models::numberedRoles(
        {"track", "albumTitle", "artist", "cover", "base", "accent", "badge", "trackIndex", "path", "album"});
}

QVariant TrackResultsModel::data(const QModelIndex &index, int role) const
{
    const int r = index.row();
    if (r < 0 || r >= m_rows.size())
        return QVariant();
    const Row &row = m_rows.at(r);
    switch (role - Qt::UserRole) {
    case 1: return row.track;
    case 2: return row.albumTitle;
    case 3: return row.artist;
    case 4: return row.cover;
    case 5: return row.base;
    case 6: return row.accent;
    case 7: return row.badge;
    case 8: return row.trackIndex;
    case 9: return row.path;
    case 10: return row.album;
    default: return QVariant();
    }
}

QList<TrackResultsModel::Row> TrackResultsModel::searchTracks(const QSqlDatabase &db, const QString &query,
                                                              const QString &shelf, const QString &artist)
{
    using namespace albumquery;
    const QStringList words = searchWords(query);
    if (words.isEmpty())
        return {};
    for (const QString &word : words) {
        if (!albumSearchReady() || codePoints(word) < 3 || word.contains(QLatin1Char('"')))
            return {};
    }
    if (!db.isOpen())
        return {};
    const SearchCondition cond = searchConditionSql(query);
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT %2 FROM albums WHERE (:sf='' OR dir IN (SELECT dir FROM album_shelf WHERE "
                                  "genre=:sf))%1 LIMIT :acap")
                       .arg(artistFilterSql(cond.sql), albumrows::albumColumnsSql(QStringLiteral(",tracklist")))))
        return {};
    q.bindValue(QStringLiteral(":sf"), boundText(shelf));
    bindArtistKeys(q, artist);
    bindSearch(q, query, cond);
    q.bindValue(QStringLiteral(":acap"), 60);
    if (!q.exec())
        return {};
    QList<Row> out;
    while (out.size() < 30 && q.next()) {
        const QVariantMap album = albumrows::albumRowToMap(q, true);
        const QJsonArray tracks = QJsonDocument::fromJson(q.value(10).toString().toUtf8()).array();
        QSet<QString> seen;
        for (int i = 0; i < tracks.size() && out.size() < 30; ++i) {
            const QString title = tracks.at(i).toObject().value(QStringLiteral("title")).toString();
            const QString key = searchFold(title);
            bool all = true;
            for (const QString &word : words)
                all = all && key.contains(word);
            if (!all || seen.contains(key))
                continue;
            seen.insert(key);
            Row row;
            row.track = title;
            row.albumTitle = album.value(QStringLiteral("title")).toString();
            row.artist = album.value(QStringLiteral("artist")).toString();
            row.cover = album.value(QStringLiteral("cover")).toString();
            row.base = album.value(QStringLiteral("base")).toString();
            row.accent = album.value(QStringLiteral("accent")).toString();
            row.badge = album.value(QStringLiteral("badge")).toString();
            row.path = album.value(QStringLiteral("path")).toString();
            row.trackIndex = i;
            row.album = album;
            out << row;
        }
    }
    return out;
}

void TrackResultsModel::startJob(const QString &query, const QString &shelf, const QString &artist)
{
    startSearch(this, &TrackResultsModel::m_rows, "tracks", "TrackResultsModel::apply", &TrackResultsModel::searchTracks, query, shelf, artist);
}
