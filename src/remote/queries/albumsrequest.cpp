/*
 * Turns one request frame into the WHERE text, the ORDER BY text and the bound values of an album
 * query. The constructor reads the frame's scope, search condition and filters at once, so the
 * frame must have its connection and its search condition before this object is made, and must
 * outlive it. The order is settled there for good, while the condition can be rebuilt with the
 * other genre form. Building and binding test the same frame fields, so a change to one needs the
 * matching change in the other.
 */
#include "remote/queries/albumsrequest.h"

#include "library/library.h"
#include "library/queries/albumquery.h"
#include "remote/queries/queryframe.h"

#include <QtSql/QSqlQuery>

namespace velmora {

using namespace albumquery;

// The table name is pasted into the statement, so it has to be a fixed name from code; the genre
// itself travels as :g. The correlated form refers to albums.dir, so the outer query must expose
// the table under the name albums.
QString genreClauseSql(bool useExists, const QString &table)
{
    if (useExists)
        return QStringLiteral("EXISTS (SELECT 1 FROM %1 g WHERE g.dir=albums.dir AND g.genre=:g)").arg(table);
    return QStringLiteral("dir IN (SELECT dir FROM %1 WHERE genre=:g)").arg(table);
}

AlbumsRequest::AlbumsRequest(QueryFrame &frame)
    : m_frame(frame)
{
    m_condition = build(!frame.scope().clause.isEmpty());
    const bool search = !frame.search().trimmed().isEmpty();
    const bool filtered = !frame.genre().isEmpty() || !frame.artist().isEmpty();
    const QString sort = frame.message().value(QLatin1String("sort")).toString();
    // A search outranks any requested sort. With a genre or artist set, "year" counts only when
    // there is an artist; a genre alone with sort "year" falls back to name order. Unfiltered, a
    // missing or unknown sort means newest first.
    if (search)
        m_order = Order::Relevance;
    else if (!filtered)
        m_order = sort == QLatin1String("name") ? Order::NameUnnamedLast
                  : sort == QLatin1String("year") ? Order::Year
                                                  : Order::Newest;
    else
        m_order = sort == QLatin1String("year") && !frame.artist().isEmpty() ? Order::Year : Order::NameUnnamedLast;
}

void AlbumsRequest::useGenreForm(bool useExists)
{
    m_condition = build(useExists);
}

QString AlbumsRequest::build(bool useExists) const
{
    const ShareScope &scope = m_frame.scope();
    const QString &s = m_frame.condition().sql;
    if (!m_frame.genre().isEmpty()) {
        const QString g = scope.scoped ? genreClauseSql(useExists, QStringLiteral("album_shelf"))
                                       : shelfFilterSql(useExists, m_frame.search(), m_frame.artist());
        return g + artistFilterSql(s) + scope.clause;
    }
    // Unscoped walls show each family once; a share lists exactly its albums.
    const QString family = scope.scoped ? QString() : artistFamilySql(m_frame.search(), m_frame.artist());
    // The pieces are joined without separators, so each one after the head must bring its own AND.
    // "1=1" gives them something to follow when no artist is set.
    const QString head = m_frame.artist().isEmpty() ? QStringLiteral("1=1") : artistMatchSql(QStringLiteral("albums"));
    return head + s + family + scope.clause;
}

QString AlbumsRequest::orderSql() const
{
    switch (m_order) {
    case Order::Relevance:
        // A lower number sorts first: 1 when the artist or the search text starts with the term, 2
        // when a later word does, 3 otherwise.
        return QStringLiteral("CASE WHEN artist_search LIKE :pfx ESCAPE '\\' THEN 1      WHEN search        LIKE :pfx "
                              "ESCAPE '\\' THEN 1      WHEN search        LIKE :wrd ESCAPE '\\' THEN 2      ELSE 3 END, "
                              "lower(artist),lower(title),dir");
    case Order::Year:
        // The leading test is 0 for a dated album and 1 for one without a year, which puts undated
        // albums last. A row with face=1, year 2011 and family_year 1975 sorts at 1975.
        return QStringLiteral("(year IS NULL OR year=0), CASE WHEN face=1 AND family_year > 0 THEN family_year ELSE year "
                              "END, lower(title), dir");
    case Order::Newest:
        return QStringLiteral("first_seen DESC, mtime DESC, dir DESC");
    case Order::NameUnnamedLast:
        break;
    }
    return QStringLiteral("lower(artist),lower(title),dir");
}

void AlbumsRequest::bindFilters(QSqlQuery &q) const
{
    if (!m_frame.genre().isEmpty())
        q.bindValue(QStringLiteral(":g"), m_frame.genre());
    // A genre alone also needs the artist keys, because build() adds the artist filter to every
    // genre condition, even with an empty artist.
    if (!m_frame.artist().isEmpty() || !m_frame.genre().isEmpty())
        bindArtistKeys(q, m_frame.artist());
    if (!m_frame.scope().clause.isEmpty())
        q.bindValue(QStringLiteral(":share"), m_frame.scope().shareId);
    bindSearch(q, m_frame.search(), m_frame.condition());
}

void AlbumsRequest::bindRelevance(QSqlQuery &q) const
{
    // Only the relevance order text holds these two placeholders.
    if (m_order != Order::Relevance)
        return;
    // Escaping comes before the wildcards are added, so that only the added % signs act as
    // wildcards. A term that folds to "blue" gives "blue%" and "% blue%".
    const QString p = escapeLike(Library::fold(m_frame.search()));
    q.bindValue(QStringLiteral(":pfx"), p + QLatin1Char('%'));
    q.bindValue(QStringLiteral(":wrd"), QStringLiteral("% ") + p + QLatin1Char('%'));
}

} // namespace velmora
