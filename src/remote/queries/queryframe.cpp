/*
 * Holds one phone request from parsing to its answer. Fields are read once in the constructor;
 * useConnection() then settles the share scope, which the guest gate and keepsToShare() depend on
 * and so must follow. The search condition and the paging limits are settled by calls of their
 * own, and until then condition() is empty and offset() and limit() give the values as asked.
 * Every form of answer ends in send(), which lets only the first one out.
 */
#include "remote/queries/queryframe.h"

#include <QtCore/QDebug>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// A value of another type reads as empty, just like a missing field.
QString frameText(const QJsonObject &m, const char *key)
{
    const QJsonValue v = m.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

// Only an integral number counts; anything else keeps the default. Out of range is held at the edge.
int frameInt(const QJsonObject &m, const char *key, int fallback)
{
    const QJsonValue v = m.value(QLatin1String(key));
    if (!v.isDouble())
        return fallback;
    const double d = v.toDouble();
    // 12.0 is accepted as 12, while 12.5 gives the fallback.
    if (!std::isfinite(d) || std::floor(d) != d)
        return fallback;
    // The limits are tested before the cast, because converting a double outside the range of int
    // is undefined behaviour.
    if (d >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (d <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(d);
}

// A plain text search: it shows that the restriction's wording is in the statement, not how the
// surrounding conditions use it.
bool hasShareRestriction(const QString &sql)
{
    return sql.contains(QLatin1String(shareRestrictionSql));
}

QueryFrame::QueryFrame(const QJsonObject &message, Emit out)
    : m_message(message)
    , m_emit(std::move(out))
    , m_id(message.value(QLatin1String("id")))
    , m_name(frameText(message, "q"))
    , m_search(frameText(message, "search"))
    , m_artist(frameText(message, "artist"))
    , m_genre(frameText(message, "genre"))
    , m_offset(frameInt(message, "offset", 0))
    , m_limit(frameInt(message, "limit", 50))
    , m_guest(message.value(QLatin1String("_guest")).toBool(false))
    , m_share(frameText(message, "_share"))
{
}

void QueryFrame::useConnection(const QSqlDatabase &db)
{
    m_db = db;
    m_scope = shareScopeFor(m_db, m_share);
}

bool QueryFrame::refusedByGuestGate()
{
    // A guest whose share did not resolve to a scope is stopped here, since an unscoped frame
    // carries no restriction for later statements.
    if (m_guest && !m_scope.scoped) {
        queryError(QStringLiteral("forbidden"), QStringLiteral("share is no longer available"));
        return true;
    }
    // For a scoped request, a query name missing from this list is refused, so a new query stays
    // closed to shares until it is added here.
    static const QStringList shareable{QStringLiteral("albums"), QStringLiteral("tracks"), QStringLiteral("artists"),
                                       QStringLiteral("genres"), QStringLiteral("search")};
    if (m_scope.scoped && !shareable.contains(m_name)) {
        queryError(QStringLiteral("forbidden"), QStringLiteral("not available on a shared library"));
        return true;
    }
    return false;
}

void QueryFrame::buildSearchCondition()
{
    m_condition = albumquery::searchConditionSql(m_search);
}

void QueryFrame::settlePaging()
{
    // An offset of -5 becomes 0, a limit of 0 becomes 1 and a limit of 1000 becomes 200.
    m_offset = std::max(m_offset, 0);
    m_limit = std::clamp(m_limit, 1, 200);
}

void QueryFrame::withId(QJsonObject &answer) const
{
    // A request without an id, or with null, gets an answer without one; otherwise the value goes
    // back with the type it came in.
    if (!m_id.isUndefined() && !m_id.isNull())
        answer.insert(QLatin1String("id"), m_id);
}

void QueryFrame::send(const QJsonObject &answer)
{
    if (m_answered) {
        qWarning().noquote() << QStringLiteral("remote: a second answer to the phone's '%1' was dropped").arg(m_name.left(24));
        return;
    }
    // Set before the call out, so that an answer attempted from inside m_emit is dropped as well.
    m_answered = true;
    m_emit(answer);
}

void QueryFrame::replyRows(int total, const QJsonArray &rows, bool atLeast)
{
    QJsonObject answer{{QLatin1String("t"), QLatin1String("r")}};
    // The order of writing decides which value wins. Extras go in first, so total and rows replace
    // fields of the same name; the final fields go in last and replace anything. With total 12, an
    // extra "total" of 5 is lost, but a final "total" of 7 is what the phone gets.
    for (auto it = m_extras.constBegin(); it != m_extras.constEnd(); ++it)
        answer.insert(it.key(), it.value());
    withId(answer);
    answer.insert(QLatin1String("total"), total);
    if (atLeast)
        answer.insert(QLatin1String("atLeast"), true);
    else
        answer.remove(QLatin1String("atLeast"));
    answer.insert(QLatin1String("rows"), rows);
    if (m_name == QLatin1String("artists"))
        answer.insert(QLatin1String("composersPlace"), 1);
    for (auto it = m_final.constBegin(); it != m_final.constEnd(); ++it)
        answer.insert(it.key(), it.value());
    send(answer);
}

void QueryFrame::replyOwn(QJsonObject answer)
{
    answer.insert(QLatin1String("t"), QLatin1String("r"));
    // Removes an id the branch may have set, so that only the request's own can appear.
    answer.remove(QLatin1String("id"));
    withId(answer);
    send(answer);
}

void QueryFrame::queryError(const QString &code, const QString &message)
{
    QJsonObject answer{{QLatin1String("t"), QLatin1String("err")}};
    withId(answer);
    answer.insert(QLatin1String("code"), code);
    if (!message.isEmpty())
        answer.insert(QLatin1String("msg"), message);
    send(answer);
}

void QueryFrame::queryFailed(const QSqlQuery &statement, const QString &label)
{
    // The database's error text goes to the log only; the phone gets a general message.
    qWarning().noquote() << QStringLiteral("remote: query «%1» failed: %2").arg(label, statement.lastError().text());
    queryError(QStringLiteral("bad-request"), QStringLiteral("that request could not be answered"));
}

bool QueryFrame::keepsToShare(const QString &sql)
{
    // A frame without a share clause passes any statement. On false the error has already been
    // sent, so the caller must neither run the statement nor answer again.
    if (m_scope.clause.isEmpty() || hasShareRestriction(sql))
        return true;
    queryError(QStringLiteral("forbidden"), QString());
    return false;
}

} // namespace velmora
