/*
 * Turns the people credited on releases into rows of album_person. Credits are filtered and
 * reduced to unique identifiers, gathered for a batch of records without touching the library,
 * then written in one transaction that checks each record again. Rows from gatherLinks may go to
 * writeLinkBatch only when it answered true.
 */
#include "librarian/peoplelinks.h"

#include "librarian/organisecontrol.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"
#include "records/people.h"

#include <QtCore/QDebug>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

namespace velmora {

bool linksPerson(const mb::Credit &credit)
{
    return !credit.gid.isEmpty() && !credit.name.isEmpty() && credit.name != QLatin1String("[unknown]");
}

QStringList linkedPeople(const QList<mb::Credit> &credits)
{
    QStringList people;
    QSet<QString> seen;
    for (const mb::Credit &credit : credits) {
        if (!linksPerson(credit) || seen.contains(credit.gid))
            continue;
        seen.insert(credit.gid);
        people << credit.gid;
    }
    return people;
}

bool gatherLinks(const mb::Matcher &matcher, const QList<QPair<QString, QString>> &records, QList<LinkRow> *rows,
                 const std::function<bool()> &between)
{
    // An empty list of people can mean no credits or a question that failed, so failures are
    // counted before and after instead of being read from the rows.
    const int failuresBefore = mb::askFailures();
    for (const auto &[dir, mbid] : records) {
        rows->append({dir, mbid, linkedPeople(matcher.credits(mbid))});
        if (between && !between())
            break;
    }
    return mb::askFailures() == failuresBefore;
}

bool writeLinkBatch(QSqlDatabase &db, const QList<LinkRow> &rows, LinkWriter writer, qint64 seenAt, int *written)
{
    *written = 0;
    if (rows.isEmpty())
        return true;
    const bool step = writer == LinkWriter::Step;
    const char *insLabel = step ? "stepLink: ins" : "people: ins";
    SqlTransaction transaction(db, step ? "stepLink" : "people");
    if (!beginImmediate(transaction))
        return false;
    // The mark (or, for the index, a look) is guarded by the answer the people were read for, so
    // a record identified otherwise meanwhile gets neither the old release's people nor a mark.
    QSqlQuery still(db), person(db);
    // For Step the update is check and mark in one. Because of people_at IS NULL, a record already
    // marked changes no row, counts as not current and gets no people.
    if (step)
        still.prepare(QStringLiteral("UPDATE enrich_album SET people_at=? WHERE dir=? AND mbid=? AND "
                                     "mb_status='MB_OK' AND people_at IS NULL"));
    else
        still.prepare(QStringLiteral("SELECT 1 FROM enrich_album WHERE dir=? AND mbid=? AND mb_status='MB_OK'"));
    person.prepare(QStringLiteral("INSERT OR IGNORE INTO album_person(dir,person) VALUES(?,?)"));
    int done = 0;
    for (const LinkRow &row : rows) {
        if (step)
            still.addBindValue(seenAt);
        still.addBindValue(row.dir);
        still.addBindValue(row.mbid);
        if (!execLogged(still, step ? "stepLink: seen" : "people: still identified"))
            return false;
        const bool current = step ? still.numRowsAffected() > 0 : still.next();
        // Resets the statement before the next record's values are bound.
        still.finish();
        if (!current)
            continue;
        for (const QString &id : row.people) {
            person.addBindValue(row.dir);
            person.addBindValue(id);
            if (!execLogged(person, insLabel))
                return false;
        }
        ++done;
    }
    // written keeps its 0 until the commit has succeeded, so a failed batch never reports records.
    if (!transaction.commit())
        return false;
    *written = done;
    return true;
}

} // namespace velmora
