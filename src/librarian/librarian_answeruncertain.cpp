// The listener's yes or no to a record identification was unsure of.
#include "librarian/librarian.h"

#include "library/guiconnection.h"
#include "library/library.h"
#include "librarian/peoplelinks.h"

#include "librarian/organisecontrol.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/scanpace.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/matcher.h"

#include <QtSql/QSqlQuery>

// Reads the release and its credits before the write transaction opens, then changes the answer
// and the people links inside one transaction, so that both are kept or neither is.
bool Librarian::answerUncertain(const QString &dir, bool itIs)
{
    const QString label = itIs ? tr("«yes, it is that record»") : tr("«no, it is not that record»");
    QSqlDatabase db = QSqlDatabase::database(guiConnection, false);
    if (!db.isOpen() || dir.isEmpty()) {
        m_library.warnNotSaved(label);
        return false;
    }
    QString mbid;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT mbid FROM enrich_album WHERE dir=?"));
        q.addBindValue(dir);
        if (q.exec() && q.next())
            mbid = q.value(0).toString();
    }
    QStringList people;
    // The same people, kept by the same identifiers, as the other writers of album_person.
    if (itIs && !mbid.isEmpty())
        if (velmora::mb::Matcher *matcher = m_library.guiMatcher())
            people = velmora::linkedPeople(matcher->credits(mbid));

    velmora::SqlTransaction tx(db, "answerUncertain");
    if (!velmora::beginImmediate(tx)) {
        m_library.warnNotSaved(label);
        return false;
    }
    QSqlQuery answer(db);
    // A yes leaves mbid as it is and raises the confidence to 1.0; a no clears mbid and sets the
    // confidence to 0, so the row no longer names a release.
    answer.prepare(itIs ? QStringLiteral("UPDATE enrich_album SET mb_status='MB_OK', confidence=1.0, mb_why='confirmed by "
                                         "you' WHERE dir=?")
                        : QStringLiteral("UPDATE enrich_album SET mb_status='MB_NOMATCH', mbid=NULL, confidence=0 WHERE "
                                         "dir=?"));
    answer.addBindValue(dir);
    bool ok = velmora::execLogged(answer, itIs ? "answerUncertain: yes" : "answerUncertain: no");
    if (ok && !people.isEmpty()) {
        QSqlQuery person(db);
        // Only a yes fills people, so a no adds no links. With OR IGNORE a pair the table refuses
        // as a duplicate is skipped instead of failing the whole answer.
        person.prepare(QStringLiteral("INSERT OR IGNORE INTO album_person(dir,person) VALUES(?,?)"));
        for (const QString &name : std::as_const(people)) {
            person.addBindValue(dir);
            person.addBindValue(name);
            if (!velmora::execLogged(person, "answerUncertain: people")) {
                ok = false;
                break;
            }
        }
    }
    // A failed statement skips the commit, and the rollback then undoes the status change together
    // with the links already inserted.
    if (!ok || !tx.commit()) {
        tx.rollback();
        m_library.warnNotSaved(label);
        return false;
    }
    // Reached only after the commit, so what reads the tables from here on finds the new answer.
    velmora::scan::refreshCoversPending(&m_library);
    // The record now has a release whose sleeve can be fetched.
    if (itIs)
        velmora::scan::lookNeighbours().afterLookSettled(&m_library);
    return true;
}
