// The record page's mark beside the title: which names are on screen, the album database's or the
// folder's own, and the tap that switches between them; and the note under a sleeve that came from
// another edition of the same album.
#include "library.h"

#include "librarian/organisecontrol.h"
#include "librarian/suggestednames.h"
#include "library/schema/sqltransaction.h"
#include "library/uiholdtimer.h"

#include <QtSql/QSqlQuery>

using namespace velmora;

int Library::suggestedNamesState(const QString &dir) const
{
    UiHoldTimer hold("suggestedNamesState");
    const QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    return db.isOpen() ? suggestedNamesCounts(db, dir) : 0;
}

bool Library::toggleSuggestedNames(const QString &dir)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    const QString label = tr("the names on this record");
    if (!db.isOpen()) {
        warnNotSaved(label);
        return false;
    }
    const int state = suggestedNamesState(dir);
    if (state == 0)
        return true;
    SqlTransaction guard(db, "toggleSuggestedNames");
    if (!beginImmediate(guard)) {
        warnNotSaved(label);
        return false;
    }
    const int flipped = flipSuggestedNames(*this, db, dir, state == 1);
    if (flipped < 0) {
        warnNotSaved(label);
        guard.rollback();
        return false;
    }
    if (flipped == 0) {
        guard.rollback();
        return false;
    }
    if (!guard.commit()) {
        warnNotSaved(label);
        return false;
    }
    Q_EMIT shelvesChanged();
    return true;
}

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
