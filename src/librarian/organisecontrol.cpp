/*
 * Gathers small helpers for organising the library: starting a transaction, wording a duration,
 * reading an edition's date, forgetting unplaced answers and counting the work ahead.
 * organisePlanCounts rests on countOf, which turns a failed query into 0, so a count in the plan
 * cannot tell an error from an empty result.
 */
#include "librarian/organisecontrol.h"

#include "library/scan/recordsinuse.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/matcher.h"

#include <QtSql/QSqlQuery>

namespace velmora {

bool beginImmediate(SqlTransaction &guard)
{
    return guard.beginPlain();
}

// Fractions are cut, not rounded: 59999 ms gives "59 s", 61500 ms gives "1 min 1 s", and 120400 ms
// gives "2 min" because no whole second remains.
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

// An unknown release gives a null string, which also tests as empty.
QString editionDateOf(const mb::Matcher &reader, const QString &mbid)
{
    const mb::Edition edition = reader.editionByMbid(mbid);
    return edition.found ? edition.date : QString();
}

// sql must yield a single number in its first column. A closed connection, a failed query and an
// empty result all give 0.
int countOf(const QSqlDatabase &db, const QString &sql)
{
    if (!db.isOpen())
        return 0;
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return 0;
    return q.value(0).toInt();
}

// The result is the number of unplaced records counted before the update. Records marked
// MB_MIXTAPE are not touched.
int resetUnplacedAnswers(QSqlDatabase &db)
{
    QSqlQuery count(db);
    if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status IN ('MB_NOMATCH','MB_MAYBE')"))
        || !count.next())
        return 0;
    const int unplaced = count.value(0).toInt();
    if (unplaced > 0) {
        QSqlQuery reset(db);
        // Clearing mb_status is what makes these records count as toIdentify again in
        // organisePlanCounts; the old match and its confidence go with it.
        execLogged(reset,
                   QStringLiteral("UPDATE enrich_album SET mb_status=NULL, mbid=NULL, confidence=NULL, names_at=NULL "
                                  "WHERE mb_status IN ('MB_NOMATCH','MB_MAYBE')"),
                   "ask again: forget unplaced answers");
    }
    return unplaced;
}

// A closed connection gives an empty map, which a caller can tell from a plan whose counts are all
// 0.
QVariantMap organisePlanCounts(QSqlDatabase &db)
{
    if (!db.isOpen())
        return {};
    const int albums = countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums"));
    // Counts both albums with no enrich_album row and those whose row has no status yet.
    const int toIdentify = countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums a WHERE NOT EXISTS (SELECT 1 FROM "
                                                      "enrich_album e WHERE e.dir=a.dir AND e.mb_status IS NOT NULL)"));
    const int toLink = countOf(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album e WHERE e.mb_status='MB_OK' AND "
                                                  "e.mbid IS NOT NULL AND NOT EXISTS (SELECT 1 FROM album_person p "
                                                  "WHERE p.dir=e.dir)"));
    const int toCover = countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums a JOIN enrich_album e ON e.dir=a.dir "
                                                   "WHERE (a.cover='' OR a.cover IS NULL) AND e.mb_status='MB_OK' AND "
                                                   "e.art_status IS NULL"));
    const int unresolved = countOf(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status IN "
                                                      "('MB_NOMATCH','MB_MAYBE')"));
    // The LEFT JOIN keeps albums that have no enrich_album row; their mb_status reads as NULL, so
    // they pass the test as well.
    const int neverIdentifiedBare = countOf(db, QStringLiteral("SELECT COUNT(*) FROM albums a LEFT JOIN enrich_album e "
                                                               "ON e.dir=a.dir WHERE (a.cover='' OR a.cover IS NULL) "
                                                               "AND e.mb_status IS NULL"));
    QVariantMap plan;
    plan.insert(QStringLiteral("albums"), albums);
    plan.insert(QStringLiteral("toIdentify"), toIdentify);
    plan.insert(QStringLiteral("toLink"), toLink);
    plan.insert(QStringLiteral("toCover"), toCover);
    plan.insert(QStringLiteral("unresolved"), unresolved);
    // An estimate: 45 percent of the unidentified records without a cover, plus all those in
    // toCover. 10 and 3 give 7.5, cut to 7.
    plan.insert(QStringLiteral("sleevesLater"), static_cast<int>(neverIdentifiedBare * 0.45 + toCover));
    plan.insert(QStringLiteral("batch"), 0);
    plan.insert(QStringLiteral("willIdentify"), toIdentify);
    // Weighs each record to identify at 0.075 and each to link at 0.02: 100 and 10 give 7.5 + 0.2
    // + 1 = 8.7, cut to 8. The added 1 keeps the figure from being 0.
    plan.insert(QStringLiteral("seconds"), static_cast<int>(toIdentify * 0.075 + toLink * 0.02 + 1));
    return plan;
}

} // namespace velmora
