#include "models/topresultsmodel.h"

#include "library/listener/uiholdtimer.h"
#include "models/modelframe.h"
#include "models/rankedsearch.h"

#include <QtCore/QPointer>

using namespace velmora;

TopResultsModel::TopResultsModel(QObject *parent) : SearchResultsModel(parent) {}
TopResultsModel::~TopResultsModel() = default;

QHash<int, QByteArray> TopResultsModel::roleNames() const
{
    return models::numberedRoles(
        {"title", "artist", "genre", "cover", "badge", "base", "accent", "path", "albumData", "tier", "notAllHere"});
}

QVariant TopResultsModel::data(const QModelIndex &index, int role) const
{
    const int r = index.row();
    if (r < 0 || r >= m_rows.size())
        return QVariant();
    const Row &row = m_rows.at(r);
    switch (role - Qt::UserRole) {
    case 1: return row.title;
    case 2: return row.artist;
    case 3: return row.genre;
    case 4: return row.cover;
    case 5: return row.badge;
    case 6: return row.base;
    case 7: return row.accent;
    case 8: return row.path;
    case 9: return row.albumData;
    case 10: return row.tier;
    case 11: return row.albumData.value(QStringLiteral("notAllHere"), false);
    default: return QVariant();
    }
}

QList<TopResultsModel::Row> TopResultsModel::searchTop(const QSqlDatabase &db, const QString &query,
                                                       const QString &shelf, const QString &artist)
{
    QList<Row> out;
    bool strong = false;
    for (const QVariant &v : rankedsearch::rankedAlbumSearch(db, query, shelf, artist, 12)) {
        QVariantMap m = v.toMap();
        Row row;
        row.tier = m.value(QStringLiteral("tier")).toInt();
        m.remove(QStringLiteral("tier"));
        row.title = m.value(QStringLiteral("title")).toString();
        row.artist = m.value(QStringLiteral("artist")).toString();
        row.genre = m.value(QStringLiteral("genre")).toString();
        row.cover = m.value(QStringLiteral("cover")).toString();
        row.badge = m.value(QStringLiteral("badge")).toString();
        row.base = m.value(QStringLiteral("base")).toString();
        row.accent = m.value(QStringLiteral("accent")).toString();
        row.path = m.value(QStringLiteral("path")).toString();
        row.albumData = m;
        strong = strong || row.tier <= 2;
        out << row;
    }
    return strong ? out : QList<Row>();
}

void TopResultsModel::startJob(const QString &query, const QString &shelf, const QString &artist)
{
    startSearch(this, &TopResultsModel::m_rows, "top", "TopResultsModel::apply", &TopResultsModel::searchTop, query, shelf, artist);
}

QVariantList TopResultsModel::rankedForModel(int cap) const
{
    return rankedsearch::rankedAlbumSearch(models::guiConnection(), searchQuery(), shelfFilter(), artistFilter(), cap);
}

static QVariantMap firstWithoutTier(const QVariantList &list)
{
    if (list.isEmpty())
        return {};
    QVariantMap m = list.constFirst().toMap();
    m.remove(QStringLiteral("tier"));
    return m;
}

QVariantMap TopResultsModel::bestMatch() const
{
    return firstWithoutTier(rankedForModel(1));
}

QVariantMap TopResultsModel::bestMatchFor(const QString &term) const
{
    return firstWithoutTier(
        rankedsearch::rankedAlbumSearch(models::guiConnection(), term, shelfFilter(), artistFilter(), 1));
}

void TopResultsModel::requestBestMatch(const QString &term)
{
    const quint64 asked = ++m_bestAsked;
    QPointer<TopResultsModel> self(this);
    models::runInPool<QVariantMap>(
        "top",
        [term, shelf = shelfFilter(), artist = artistFilter()](QSqlDatabase db) {
            return firstWithoutTier(rankedsearch::rankedAlbumSearch(db, term, shelf, artist, 1));
        },
        [self, asked, term](bool, QVariantMap album) {
            if (!self || asked != self->m_bestAsked)
                return;
            emit self->bestMatchArrived(term, album);
        });
}
