#include "librarian/organisecontrol.h"

#include "librarian/recordsinuse.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/matcher.h"

#include <QtSql/QSqlQuery>

namespace velmora {

bool beginImmediate(SqlTransaction &guard)
{
    return guard.beginPlain();
}

QString durationText(qint64 ms)
{
    if (ms < 1000)
        return QStringLiteral("%1 ms").arg(ms);
    if (ms < 60000)
        return QStringLiteral("%1 s").arg(ms / 1000);
    const qint64 minutes = ms / 60000;
    const qint64 seconds = (ms % 60000) / 1000;
    if (seconds != 0)
        return QStringLiteral("%1 min %2 s").arg(minutes).arg(seconds);
    return QStringLiteral("%1 min").arg(minutes);
}

QString currentDatabaseIdentity()
{
    return currentAlbumDatabaseIdentity();
}

QString editionDateOf(const mb::Matcher &reader, const QString &mbid)
{
    const mb::Edition edition = reader.editionByMbid(mbid);
    return edition.found ? edition.date : QString();
}

int countOf(const QSqlDatabase &db, const QString &sql)
{
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return 0;
    return q.value(0).toInt();
}

} // namespace velmora
