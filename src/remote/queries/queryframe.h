// What every library query of a phone shares on the query worker: the request fields read for
// all names, the share scope, the paging values, the search condition, and the answer forms. One
// frame lives for one call and answers it exactly once. Worker thread only.
#pragma once
#include "library/queries/albumquery.h"
#include "remote/queries/sharehooks.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <functional>

class QSqlQuery;

namespace velmora {

// True when a statement keeps to a share's albums.
// A phone's integer field: an integral number, held within int; anything else reads as fallback.
int frameInt(const QJsonObject &m, const char *key, int fallback);

bool hasShareRestriction(const QString &sql);

class QueryFrame
{
public:
    using Emit = std::function<void(const QJsonObject &)>;

    QueryFrame(const QJsonObject &message, Emit out);
    QueryFrame(const QueryFrame &) = delete;
    QueryFrame &operator=(const QueryFrame &) = delete;

    const QJsonObject &message() const { return m_message; }
    const QString &name() const { return m_name; }
    const QString &search() const { return m_search; }
    const QString &artist() const { return m_artist; }
    const QString &genre() const { return m_genre; }
    int offset() const { return m_offset; }
    int limit() const { return m_limit; }
    bool guest() const { return m_guest; }
    QSqlDatabase &db() { return m_db; }
    const ShareScope &scope() const { return m_scope; }
    const albumquery::SearchCondition &condition() const { return m_condition; }
    // Fields a branch adds to the common reply, and those that replace what the reply sets.
    QJsonObject &extras() { return m_extras; }
    QJsonObject &finalFields() { return m_final; }

    // Takes the connection and settles the share scope.
    void useConnection(const QSqlDatabase &db);
    // Refuses a guest without a live share and a scoped request the share cannot answer; true
    // when it answered.
    bool refusedByGuestGate();
    void buildSearchCondition();
    void settlePaging();

    void replyRows(int total, const QJsonArray &rows, bool atLeast = false);
    // A branch's own answer form; the request's id is added here.
    void replyOwn(QJsonObject answer);
    void queryError(const QString &code, const QString &message);
    void queryFailed(const QSqlQuery &statement, const QString &label);
    // A scoped statement that lost its restriction is not run: answers "forbidden" and gives false.
    bool keepsToShare(const QString &sql);
    bool answered() const { return m_answered; }

private:
    void withId(QJsonObject &answer) const;
    void send(const QJsonObject &answer);

    QJsonObject m_message;
    Emit m_emit;
    QJsonValue m_id;
    QString m_name;
    QString m_search;
    QString m_artist;
    QString m_genre;
    int m_offset = 0;
    int m_limit = 50;
    bool m_guest = false;
    QString m_share;
    QSqlDatabase m_db;
    ShareScope m_scope;
    albumquery::SearchCondition m_condition;
    QJsonObject m_extras;
    QJsonObject m_final;
    bool m_answered = false;
};

} // namespace velmora
