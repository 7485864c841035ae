// The condition, order and bindings of one "albums" page: genre, artist, search and the share's
// restriction joined into one WHERE text, and the binder that fills every placeholder it holds.
#pragma once
#include <QtCore/QString>

class QSqlQuery;

namespace velmora {

class QueryFrame;

// The genre condition over a shelf table: the correlated form or the "dir IN" form.
QString genreClauseSql(bool useExists, const QString &table);

class AlbumsRequest
{
public:
    enum class Order { Relevance, NameUnnamedLast, Year, Newest };

    // Builds the condition for counting: the "dir IN" genre form, or for a share restricted to
    // some albums the correlated one.
    explicit AlbumsRequest(QueryFrame &frame);

    // Rebuilds the genre condition in the chosen form for the list.
    void useGenreForm(bool useExists);
    const QString &condition() const { return m_condition; }
    Order order() const { return m_order; }
    QString orderSql() const;

    // ":g", the artist keys, ":share", ":sq" and the search condition's own values, each only
    // where the condition holds it.
    void bindFilters(QSqlQuery &q) const;
    // ":pfx" and ":wrd" of the relevance order.
    void bindRelevance(QSqlQuery &q) const;

private:
    QString build(bool useExists) const;

    QueryFrame &m_frame;
    QString m_condition;
    Order m_order = Order::Newest;
};

} // namespace velmora
