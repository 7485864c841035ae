// Which albums a search text means, best first: tier 1 where the artist key or the search text
// starts with it, tier 2 where a later word does, tier 3 anywhere else. Only the first 600
// matching albums are ranked.
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>

namespace velmora::rankedsearch {

constexpr int scanCap = 600;

QString searchRankSql(const QString &condition);
// Album maps with "tier"; empty when the search is refused (a word under three code points or
// holding a double quote, the index not ready, no words) or the statement fails. The words lose
// what is neither a letter nor a digit at their ends first, as the grouped find's words do.
QVariantList rankedAlbumSearch(const QSqlDatabase &db, const QString &text, const QString &shelf,
                               const QString &artistFilter, int cap);

} // namespace velmora::rankedsearch
