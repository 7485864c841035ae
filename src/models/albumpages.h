// The count and page statements of the wall's shelves, artist walls, the recent shelf and the
// versions shelf. A page holds 100 albums; pinned folders are shown first and left out of pages.
#pragma once
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>
#include <QtSql/QSqlDatabase>

class QSqlQuery;

namespace velmora::albumpages {

constexpr int pageSize = 100;
constexpr int recentLimit = 40;

struct View
{
    bool recent = false;
    bool several = false;
    QString genre;
    QString artistFilter;
    QString searchText;
    QString order; // empty: artist order; "year"; anything else: title order
};

void bindPins(QSqlQuery &query, const QStringList &folders);
QString pinsExclusionSql(const QStringList &folders);

// The albums of the view that are not pinned; 0 when a statement fails.
int countAlbums(const QSqlDatabase &db, const View &view, const QStringList &pins);
// The count job: the count after the pinned rows found, and those rows in the order of pinned.
QPair<int, QList<QVariantMap>> countWithPins(const QSqlDatabase &db, const View &view, const QStringList &pinned,
                                             int knownCount);
// One page of the view in its order, pinned folders left out.
QList<QVariantMap> readPage(const QSqlDatabase &db, const View &view, bool shelfScanWins, int page, int restCount,
                            const QStringList &pinnedFolders);
// The first album of a shelf, artist and search, by lower(artist), lower(title), folder.
QVariantMap firstMatch(const QSqlDatabase &db, const QString &genre, const QString &artistFilter, const QString &searchText);

} // namespace velmora::albumpages
