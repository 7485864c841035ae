// The note under a sleeve that came from another edition of the same album.
#include "library.h"

#include "library/listener/uiholdtimer.h"

#include <QtSql/QSqlQuery>

using namespace velmora;

// Gives the note only when the album's row holds two non-empty ids, one for the album and one for
// its art, and they differ. A closed database, a missing row or equal ids give an empty string.
QString Library::coverNote(const QString &dir) const
{
    UiHoldTimer hold("coverNote");
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT mbid, art_mbid FROM enrich_album WHERE dir=?"));
    q.addBindValue(dir);
    if (!q.exec() || !q.next())
        return {};
    const QString mbid = q.value(0).toString();
    const QString artMbid = q.value(1).toString();
    if (mbid.isEmpty() || artMbid.isEmpty() || mbid == artMbid)
        return {};
    return tr("another edition");
}
