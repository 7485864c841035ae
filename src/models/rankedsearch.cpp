/*
 * Ranks albums for a typed text in a single SQL statement. The typed words are trimmed and checked
 * first, then bound both as the search condition that picks the albums and as the prefix patterns
 * that sort them into tiers. Rows come back as album maps in rank order. A refused search, a
 * failed statement and a search without hits all give the same empty list.
 */
#include "models/rankedsearch.h"

#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"

#include <QtSql/QSqlQuery>

namespace velmora::rankedsearch {

using namespace albumquery;

QString searchRankSql(const QString &condition)
{
    // The three texts go in through one arg call, so a percent sign inside the condition is not
    // taken for a placeholder.
    return QStringLiteral("SELECT %2, CASE WHEN artist_search LIKE :pfx ESCAPE '\\' THEN 1      WHEN search        LIKE "
                          ":pfx ESCAPE '\\' THEN 1      WHEN search        LIKE :wrd ESCAPE '\\' THEN 2      ELSE 3 END "
                          "AS tier FROM (SELECT %3,search,artist_search       FROM albums WHERE (:sf='' OR dir IN "
                          "(SELECT dir FROM album_shelf WHERE genre=:sf))%1 LIMIT :scan) x ORDER BY tier, lower(artist), "
                          "lower(title), dir LIMIT :tcap")
        .arg(condition, albumrows::albumColumnsSql(QString(), QStringLiteral("x")),
             QStringLiteral("dir,title,artist,genre,cover,badge,base,accent,track_count"));
}

QVariantList rankedAlbumSearch(const QSqlDatabase &db, const QString &typed, const QString &shelf,
                               const QString &artistFilter, int cap)
{
    // The words as the grouped find takes them, so both name the same albums for "(road"; a word
    // of symbols alone stays a word here.
    const QString text = trimmedSearchWords(typed, true).join(QLatin1Char(' '));
    const QString folded = foldSearchText(text);
    const QStringList words = searchWords(text);
    if (words.isEmpty() || !db.isOpen())
        return {};
    for (const QString &word : words) {
        if (!albumSearchReady() || codePoints(word) < 3 || word.contains(QLatin1Char('"')))
            return {};
    }
    const SearchCondition condition = searchConditionSql(text);
    const QString escaped = escapeLike(folded);
    QSqlQuery q(db);
    if (!q.prepare(searchRankSql(artistFilterSql(condition.sql))))
        return {};
    q.bindValue(QStringLiteral(":sf"), boundText(shelf));
    bindArtistKeys(q, artistFilter);
    bindSearch(q, text, condition);
    q.bindValue(QStringLiteral(":pfx"), escaped + QLatin1Char('%'));
    // The space before the text demands the start of a word: for "road", a search text "abbey
    // road" reaches tier 2, while "railroad" stays in tier 3.
    q.bindValue(QStringLiteral(":wrd"), QStringLiteral("% ") + escaped + QLatin1Char('%'));
    q.bindValue(QStringLiteral(":scan"), scanCap);
    q.bindValue(QStringLiteral(":tcap"), cap);
    if (!q.exec())
        return {};
    QVariantList out;
    while (q.next()) {
        QVariantMap m = albumrows::albumRowToMap(q, true);
        // Tier is selected after the album columns, so index 10 holds only while albumColumnsSql
        // yields ten of them.
        m.insert(QStringLiteral("tier"), q.value(10).toInt());
        out << m;
    }
    return out;
}

} // namespace velmora::rankedsearch
