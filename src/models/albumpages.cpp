/*
 * Counts and reads the albums behind a shelf or wall with SQL over the albums table, one page at a
 * time. The count and the page read both test for the several list first, then the recent one,
 * then the filtered shelf. Pinned folders are fetched by countWithPins and left out of what is
 * counted or paged after them, so that no album shows twice. The condition texts carry named
 * marks, so a statement built from them needs the matching bind calls after its prepare. A
 * statement that fails ends in a count of 0 or a shorter page, not in an error.
 */
#include "models/albumpages.h"

#include "library/queries/albumquery.h"
#include "library/queries/albumrows.h"
#include "library/schema/dbutil.h"

#include <QtSql/QSqlQuery>

namespace velmora::albumpages {

using namespace albumquery;
using albumrows::albumColumnsSql;
using albumrows::albumRowToMap;

// Gives mark names, not folder texts: three pins make :pin0,:pin1,:pin2. bindPins must number the
// same way, from 0 over a list of the same length.
static QString pinNames(int n)
{
    QStringList names;
    for (int i = 0; i < n; ++i)
        names << QStringLiteral(":pin%1").arg(i);
    return names.join(QLatin1Char(','));
}

void bindPins(QSqlQuery &query, const QStringList &folders)
{
    for (int i = 0; i < folders.size(); ++i)
        query.bindValue(QStringLiteral(":pin%1").arg(i), folders.at(i));
}

QString pinsExclusionSql(const QStringList &folders)
{
    // The text below begins with AND, so it can only follow a condition; without pins nothing is
    // added.
    if (folders.isEmpty())
        return QString();
    return QStringLiteral(" AND albums.dir NOT IN (%1)").arg(pinNames(int(folders.size())));
}

static QString baseCondition(bool useExists, const View &v)
{
    // Callers bind :g only when there is a genre, in step with this choice. Without one the filter
    // starts from 1=1, so that clauses beginning with AND can follow it.
    if (!v.genre.isEmpty())
        return shelfFilterSql(useExists, v.searchText, v.artistFilter);
    return QStringLiteral("1=1") + artistFamilySql(v.searchText, v.artistFilter);
}

// A savepoint: it begins a read transaction on its own, or nests in the caller's.
class ReadTogether
{
public:
    explicit ReadTogether(const QSqlDatabase &db) : m_db(db), m_open(QSqlQuery(db).exec(QStringLiteral("SAVEPOINT read_together"))) {}
    ~ReadTogether()
    {
        // Only a savepoint that was opened is released. The release also ends the read transaction
        // when this savepoint began it.
        if (m_open)
            QSqlQuery(m_db).exec(QStringLiteral("RELEASE read_together"));
    }
    ReadTogether(const ReadTogether &) = delete;
    ReadTogether &operator=(const ReadTogether &) = delete;

private:
    QSqlDatabase m_db;
    bool m_open;
};

static int firstInt(QSqlQuery &q)
{
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// Prepares with an index hint, and again without it on a library that lacks the index.
static bool prepareHinted(QSqlQuery &q, const QString &sql, const QString &hint)
{
    // SQLite refuses to prepare a statement whose INDEXED BY names an index it does not have,
    // hence the second try. The sql must arrive with one place mark left, the one for the hint.
    if (q.prepare(sql.arg(hint)))
        return true;
    return q.prepare(sql.arg(QString()));
}

int countAlbums(const QSqlDatabase &db, const View &v, const QStringList &pins)
{
    QSqlQuery q(db);
    if (v.several) {
        if (!wallHiddenReady())
            return 0;
        if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE face=1 AND family_n>1%1").arg(pinsExclusionSql(pins))))
            return 0;
        bindPins(q, pins);
        return firstInt(q);
    }
    if (v.recent) {
        // The pins take their places out of the recent list: two pins leave recentLimit - 2, so
        // pins and rest together stay within recentLimit. The inner LIMIT stops the count there.
        const int limit = qMax(0, recentLimit - int(pins.size()));
        if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM albums WHERE %2%3 LIMIT %1)")
                           .arg(QString::number(limit), recentFamilySql(), pinsExclusionSql(pins))))
            return 0;
        bindPins(q, pins);
        return firstInt(q);
    }
    const SearchCondition cond = searchConditionSql(v.searchText);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE %2%1%3")
                       .arg(artistFilterSql(cond.sql), baseCondition(false, v), pinsExclusionSql(pins))))
        return 0;
    if (!v.genre.isEmpty())
        q.bindValue(QStringLiteral(":g"), v.genre);
    bindArtistKeys(q, v.artistFilter);
    bindSearch(q, v.searchText, cond);
    bindPins(q, pins);
    return firstInt(q);
}

QPair<int, QList<QVariantMap>> countWithPins(const QSqlDatabase &db, const View &v, const QStringList &pinned,
                                             int knownCount)
{
    QList<QVariantMap> rows;
    QStringList found;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE dir=?").arg(albumColumnsSql()));
        for (const QString &folder : pinned) {
            q.bindValue(0, folder);
            // A pin whose folder has no album is left out of both lists. The others keep their
            // order, and only they are excluded from the count.
            if (q.exec() && q.next()) {
                rows << albumRowToMap(q, true);
                found << folder;
            }
            // Frees the prepared statement for the next folder's bind and exec.
            q.finish();
        }
    }
    if (!rows.isEmpty())
        albumrows::familyRowsInto(db, rows, v.recent, false);
    // A known genre count still includes the pins that belong to that filtered shelf, and only
    // those may come off. With 240 known and 3 pins found, 2 of them on the shelf, 238 remain, and
    // the model shows 241 rows.
    if (knownCount >= 0 && !found.isEmpty() && !v.genre.isEmpty()) {
        const SearchCondition cond = searchConditionSql(v.searchText);
        QSqlQuery q(db);
        if (q.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE %1%2 AND albums.dir IN (%3)")
                          .arg(shelfFilterSql(false, v.searchText, v.artistFilter), artistFilterSql(cond.sql),
                               pinNames(int(found.size()))))) {
            q.bindValue(QStringLiteral(":g"), v.genre);
            bindArtistKeys(q, v.artistFilter);
            bindSearch(q, v.searchText, cond);
            bindPins(q, found);
            if (q.exec() && q.next())
                return {qMax(0, knownCount - q.value(0).toInt()), rows};
        }
    }
    return {countAlbums(db, v, found), rows};
}

static void readRows(QSqlQuery &q, QList<QVariantMap> &out, bool withYear)
{
    while (q.next()) {
        QVariantMap m = albumRowToMap(q, true);
        // Index 10 is the year only when the select list was built with the year added, so
        // withYear must agree with the statement, and a change to albumColumnsSql must keep that
        // index.
        if (withYear)
            m.insert(QStringLiteral("year"), q.value(10).toInt());
        out << m;
    }
}

QList<QVariantMap> readPage(const QSqlDatabase &db, const View &v, bool shelfScanWins, int page, int restCount,
                            const QStringList &pins)
{
    const SearchCondition cond = searchConditionSql(v.searchText);
    const int offset = page * pageSize;
    QList<QVariantMap> out;
    QSqlQuery q(db);
    // Binds the page's limit and offset, reads the rows and adds the family keys.
    const auto readAll = [&](bool withYear, bool newVersions) {
        q.bindValue(QStringLiteral(":lim"), pageSize);
        q.bindValue(QStringLiteral(":off"), offset);
        if (q.exec())
            readRows(q, out, withYear);
        albumrows::familyRowsInto(db, out, newVersions, false);
        return out;
    };
    if (v.several) {
        // The arg call fills %1 and %2 and leaves %3, which prepareHinted replaces with the index
        // hint or with nothing.
        const QString sql = QStringLiteral("SELECT %1 FROM albums%3 WHERE face=1 AND family_n>1%2 ORDER BY first_seen DESC, "
                                           "mtime DESC, dir DESC LIMIT :lim OFFSET :off")
                                .arg(albumColumnsSql(), pinsExclusionSql(pins));
        if (!prepareHinted(q, sql, QStringLiteral(" INDEXED BY i_al_several_new")))
            return out;
        bindPins(q, pins);
        return readAll(false, false);
    }
    if (v.recent) {
        if (!q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE %3%4 ORDER BY %2 LIMIT :lim OFFSET :off")
                           .arg(albumColumnsSql(), QStringLiteral("first_seen DESC, mtime DESC, dir DESC"),
                                recentFamilySql(), pinsExclusionSql(pins))))
            return out;
        bindPins(q, pins);
        return readAll(false, true);
    }
    if (!v.order.isEmpty()) {
        // The first key is 0 for dated albums and 1 for undated ones, so the undated come last:
        // years 1990, 0 and 1975 read as 1975, 1990, 0. A dated album with face=1 and a
        // family_year sorts by that year instead, so year 2011 with family_year 1973 stands at
        // 1973. Any other order text sorts by title.
        const QString sortKey = v.order == QLatin1String("year")
                                    ? QStringLiteral("(year IS NULL OR year=0), CASE WHEN face=1 AND family_year > 0 THEN "
                                                     "family_year ELSE year END, lower(title), dir")
                                    : QStringLiteral("lower(title), dir");
        const QString where = QStringLiteral("%1%2%3").arg(baseCondition(shelfScanWins, v), artistFilterSql(cond.sql),
                                                           pinsExclusionSql(pins));
        const auto bindWhere = [&](QSqlQuery &s) {
            bindPins(s, pins);
            if (!v.genre.isEmpty())
                s.bindValue(QStringLiteral(":g"), v.genre);
            bindArtistKeys(s, v.artistFilter);
            bindSearch(s, v.searchText, cond);
        };
        if (offset == 0) {
            if (!q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE %2 ORDER BY %3 LIMIT :lim OFFSET :off")
                               .arg(albumColumnsSql(QStringLiteral(",year")), where, sortKey)))
                return out;
            bindWhere(q);
            return readAll(true, false);
        }
        // A deep page: SQLite keeps OFFSET + LIMIT whole rows in a tree while it sorts, one insert
        // at a time. Sorting the ids alone without a limit and stepping past the earlier pages
        // costs half as much; the page's own rows are then read by id. The order is total (it ends
        // in the unique folder), so the page holds the same rows as under LIMIT and OFFSET.
        // One read for both statements, so the page is of one state of the library.
        const ReadTogether together(db);
        QVariantList ids;
        {
            // The block closes the walk, which may stop before its last row, ahead of the second
            // statement and the release.
            QSqlQuery walk(db);
            walk.setForwardOnly(true);
            if (!walk.prepare(QStringLiteral("SELECT id FROM albums WHERE %1 ORDER BY %2").arg(where, sortKey)))
                return out;
            bindWhere(walk);
            if (!walk.exec())
                return out;
            // Page 2 has offset 200: rows 0 to 199 are stepped past and the ids of rows 200 to 299
            // are kept. The bound is tested before next(), so no row beyond the page is fetched.
            for (int row = 0; row < offset + pageSize && walk.next(); ++row) {
                if (row >= offset)
                    ids << walk.value(0);
            }
        }
        if (ids.isEmpty())
            return out;
        QStringList marks;
        for (int i = 0; i < ids.size(); ++i)
            marks << QStringLiteral("?");
        // IN gives no order of its own, so the same sort key is applied again to the page's rows.
        if (!q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE id IN (%2) ORDER BY %3")
                           .arg(albumColumnsSql(QStringLiteral(",year")), marks.join(QLatin1Char(',')), sortKey)))
            return out;
        for (const QVariant &id : std::as_const(ids))
            q.addBindValue(id);
        if (q.exec())
            readRows(q, out, true);
        albumrows::familyRowsInto(db, out, false, false);
        return out;
    }
    // Artist order: the named albums, then those without an artist; a page may hold both.
    const QString c = shelfFilterSql(shelfScanWins, v.searchText, v.artistFilter) + artistFilterSql(cond.sql) +
                      pinsExclusionSql(pins);
    auto bindAll = [&](QSqlQuery &s) {
        s.bindValue(QStringLiteral(":g"), v.genre);
        bindArtistKeys(s, v.artistFilter);
        bindSearch(s, v.searchText, cond);
        bindPins(s, pins);
    };
    // The border between the two parts has to be known to place the page. A restCount of 250 with
    // 30 unnamed gives 220 named; page 2, at offset 200, then takes 20 named rows, and the unnamed
    // query fills up with limit 80 and offset 0.
    int unnamed = 0;
    {
        QSqlQuery n(db);
        if (!n.prepare(QStringLiteral("SELECT COUNT(*) FROM albums WHERE (%1) AND (artist IS NULL OR artist='')").arg(c)))
            return out;
        bindAll(n);
        if (!n.exec() || !n.next())
            return out;
        unnamed = n.value(0).toInt();
    }
    const int named = qMax(0, restCount - unnamed);
    if (offset < named) {
        if (!q.prepare(QStringLiteral("SELECT %1 FROM albums WHERE (%2) AND artist IS NOT NULL AND artist<>'' ORDER BY %3 "
                                      "LIMIT :lim OFFSET :off")
                           .arg(albumColumnsSql(), c, QStringLiteral("lower(artist),lower(title),dir"))))
            return out;
        bindAll(q);
        q.bindValue(QStringLiteral(":lim"), pageSize);
        q.bindValue(QStringLiteral(":off"), offset);
        if (!q.exec())
            return out;
        while (q.next())
            out << albumrows::addAlbumYear(q, true);
    }
    if (out.size() < pageSize && unnamed > 0) {
        QSqlQuery u(db);
        const QString sql = QStringLiteral("SELECT %1 FROM albums%3 WHERE (%2) AND (artist IS NULL OR artist='') ORDER BY "
                                           "lower(title),dir LIMIT :lim OFFSET :off")
                                .arg(albumColumnsSql(), c);
        if (prepareHinted(u, sql, QStringLiteral(" INDEXED BY idx_albums_unnamed"))) {
            bindAll(u);
            u.bindValue(QStringLiteral(":lim"), pageSize - int(out.size()));
            // Past the named albums the offset counts from the first unnamed one: 220 named and
            // offset 300 start at 80. On a page that holds both kinds the difference is negative
            // and is held at 0.
            u.bindValue(QStringLiteral(":off"), qMax(0, offset - named));
            if (u.exec()) {
                while (u.next())
                    out << albumrows::addAlbumYear(u, true);
            }
        }
    }
    albumrows::familyRowsInto(db, out, false, false);
    return out;
}

// Gives the first album by artist, title and folder that passes the same filters as the shelf
// count, searching the whole library when the genre is empty. An empty map stands for a closed
// database, a failed statement or no match.
QVariantMap firstMatch(const QSqlDatabase &db, const QString &genre, const QString &artistFilter, const QString &searchText)
{
    if (!db.isOpen())
        return {};
    View v;
    v.genre = genre;
    v.artistFilter = artistFilter;
    v.searchText = searchText;
    const SearchCondition cond = searchConditionSql(searchText);
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT %2 FROM albums WHERE %3%1 ORDER BY lower(artist),lower(title),dir LIMIT 1")
                       .arg(artistFilterSql(cond.sql), albumColumnsSql(), baseCondition(false, v))))
        return {};
    if (!genre.isEmpty())
        q.bindValue(QStringLiteral(":g"), genre);
    bindArtistKeys(q, artistFilter);
    bindSearch(q, searchText, cond);
    if (q.exec() && q.next())
        return albumRowToMap(q, true);
    return {};
}

} // namespace velmora::albumpages
