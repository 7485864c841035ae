// The states of the structures the program adds to the album database, read through the
// matcher's own read-only connection.
#include "common/textfold.h"
#include "records/identity.h"
#include "records/matcher.h"
#include "records/matcher_p.h"

#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <mutex>

namespace velmora::mb {
namespace {

struct Stamp
{
    bool read = false;
    int schema = 0;
    QString ident;
    qint64 last = 0;
    int done = 0;
};

Stamp readStamp(const QSqlDatabase &db, const char *table)
{
    Stamp stamp;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select schema, ident, last, done from %1").arg(QLatin1String(table))) && q.next()) {
        stamp.read = true;
        stamp.schema = q.value(0).toInt();
        stamp.ident = q.value(1).toString();
        stamp.last = q.value(2).toLongLong();
        stamp.done = q.value(3).toInt();
    }
    return stamp;
}

bool tableExists(const QSqlDatabase &db, const char *name, bool *asked = nullptr)
{
    QSqlQuery q(db);
    const bool ran = q.exec(QStringLiteral("select 1 from sqlite_master where type='table' and name='%1'")
                                .arg(QLatin1String(name)));
    if (asked)
        *asked = ran;
    return ran && q.next();
}

// Steps shared by the stamps compared with the highest release id.
IndexState againstHighestRelease(const QSqlDatabase &db, const Stamp &stamp)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select max(id) from release")) || !q.next())
        return IndexState::Stale;
    const qint64 highest = q.value(0).toLongLong();
    if (stamp.done == 0 || stamp.last < highest)
        return IndexState::Partial;
    return IndexState::Ready;
}

} // namespace

IndexState Matcher::stampedState(const char *stampTable) const
{
    if (!isOpen())
        return IndexState::Absent;
    const QSqlDatabase db = database();
    const Stamp stamp = readStamp(db, stampTable);
    if (!stamp.read)
        return IndexState::Absent;
    if (stamp.schema != 3 || stamp.ident != identityText(db))
        return IndexState::Stale;
    return againstHighestRelease(db, stamp);
}

IndexState Matcher::boxIndexState() const
{
    return stampedState("boxdisc_meta");
}

IndexState Matcher::lengthsIndexState() const
{
    return stampedState("durfp_meta");
}

IndexState Matcher::searchIndexState() const
{
    if (!isOpen())
        return IndexState::Absent;
    const QSqlDatabase db = database();
    const bool hasIndex = tableExists(db, "ftx");
    const Stamp stamp = readStamp(db, "ftx_meta");
    if (stamp.read) {
        if (!hasIndex)
            return IndexState::Absent;
        if (stamp.schema != 1 || stamp.ident != indexIdentity(db))
            return IndexState::Stale;
        return againstHighestRelease(db, stamp);
    }
    if (!hasIndex)
        return IndexState::Absent;
    // An index delivered without any stamp table is taken as complete; an empty stamp table is not.
    bool asked = false;
    if (tableExists(db, "ftx_meta", &asked) && asked)
        return IndexState::Absent;
    return IndexState::Ready;
}

IndexState Matcher::wordBagState()
{
    if (!isOpen())
        return IndexState::Absent;
    const QSqlDatabase db = database();
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("select 1 from pragma_table_info('album') where name='tracks'")) || !q.next()) {
            d->wordBag = false;
            return IndexState::Absent;
        }
    }
    d->wordBag = true;
    const Stamp stamp = readStamp(db, "tracksbag_meta");
    if (!stamp.read || stamp.schema != 1 || stamp.ident != indexIdentity(db))
        return IndexState::Stale;
    return stamp.done == 0 ? IndexState::Partial : IndexState::Ready;
}

bool Matcher::nonLatinIndexCurrent() const
{
    if (!isOpen())
        return true;
    const QSqlDatabase db = database();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select key, value from meta where key in ('fold','ftg_rules')")))
        return false;
    QString fold;
    QString rules;
    while (q.next()) {
        if (q.value(0).toString() == QLatin1String("fold"))
            fold = q.value(1).toString();
        else
            rules = q.value(1).toString();
    }
    // No stamp says nothing about the rules an index was folded with: it is built again, as for
    // an old stamp, unless this program already rebuilt it with its own.
    const QString ours = QLatin1String(textfold::foldRulesStamp());
    if (fold != ours && rules != ours)
        return false;
    // A file stamped with our rules that ships no index still needs one: the search over it could
    // not even be prepared.
    return tableExists(db, "ftg");
}

bool Matcher::hasTrigram() const
{
    if (!isOpen())
        return false;
    static std::once_flag probed;
    static bool trigram = false;
    std::call_once(probed, [this] {
        QSqlQuery q(database());
        trigram = q.exec(QStringLiteral("create virtual table temp.velmora_trigram_probe using fts5(x, tokenize=\"trigram\")"));
        if (trigram)
            q.exec(QStringLiteral("drop table temp.velmora_trigram_probe"));
    });
    return trigram;
}

} // namespace velmora::mb
