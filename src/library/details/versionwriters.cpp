/*
 * Stores a listener's choices about versions in listener_version and has the affected family
 * rebuilt. Each setter switches one choice on by an upsert for a single folder, or off by clearing
 * its columns; the row itself stays, since other choices share it. Switching on also writes the
 * record's current mbid to sig, by which readers can tell whether a choice still fits the folder's
 * identity. writeVersionChoice checks the identity, clears outdated choices, runs the writer it is
 * given and commits these together before it asks for the rebuild.
 */
#include "library/details/versionwriters.h"

#include "library/families/rebuildqueue.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtSql/QSqlQuery>

namespace velmora::family {

namespace {

// Binds the values by position, so their order must follow the placeholders. With needRow a
// statement that changed nothing counts as failed: switching on selects from albums and
// enrich_album and writes no row for a folder missing there. Switching off passes false, since
// there may be nothing to clear.
bool runBound(QSqlDatabase &db, const QString &sql, const QVariantList &values, const char *label, bool needRow)
{
    QSqlQuery q(db);
    if (!q.prepare(sql)) {
        execLogged(q, label);
        return false;
    }
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!execLogged(q, label))
        return false;
    return !needRow || q.numRowsAffected() > 0;
}

// A QString variant without a value is bound as SQL NULL, so a star on no particular way is stored
// as NULL and not as an empty text.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

} // namespace

// The clearing runs for both on and off. It finds stars by the family they were set for and by the
// folder's present work id, so a star is also found after its folder has moved to another work.
// The new star is stored as 0, and versionsOfFamily tests for NOT NULL, so 0 still means starred.
bool setStarRow(QSqlDatabase &db, const QString &dir, const QString &familyKey, const QString &wayKey, bool on)
{
    // A family never keeps more than one star.
    if (!runBound(db, QStringLiteral("UPDATE listener_version SET starred=NULL, starred_way=NULL, star_of=NULL WHERE "
                                     "starred IS NOT NULL AND (star_of=? OR dir IN (SELECT dir FROM enrich_album WHERE "
                                     "work_id=?))"),
                  {familyKey, familyKey}, "star: clear", false))
        return false;
    if (!on)
        return true;
    return runBound(db, QStringLiteral("INSERT INTO listener_version(dir, starred, starred_way, star_of, sig) SELECT "
                                       "a.dir, 0, ?, ?, coalesce(e.mbid,'') FROM albums a JOIN enrich_album e ON "
                                       "e.dir=a.dir WHERE a.dir=? ON CONFLICT(dir) DO UPDATE SET starred=0, "
                                       "starred_way=excluded.starred_way, star_of=excluded.star_of, sig=excluded.sig"),
                    {textOrNull(wayKey), familyKey, dir}, "star: set", true);
}

// Switching on marks this folder alone; switching off clears the mark on all folders of the
// family, whichever one it was set on.
bool setSeparateRow(QSqlDatabase &db, const QString &dir, const QString &familyKey, bool on)
{
    if (on)
        return runBound(db, QStringLiteral("INSERT INTO listener_version(dir, separate, separate_of, sig) SELECT a.dir, "
                                           "1, ?, coalesce(e.mbid,'') FROM albums a JOIN enrich_album e ON e.dir=a.dir "
                                           "WHERE a.dir=? ON CONFLICT(dir) DO UPDATE SET separate=1, "
                                           "separate_of=excluded.separate_of, sig=excluded.sig"),
                        {familyKey, dir}, "separate: on", true);
    return runBound(db, QStringLiteral("UPDATE listener_version SET separate=NULL, separate_of=NULL WHERE separate IS NOT "
                                       "NULL AND (dir IN (SELECT dir FROM enrich_album WHERE work_id=?) OR "
                                       "separate_of=?)"),
                    {familyKey, familyKey}, "separate: off", false);
}

bool setCdsApartRow(QSqlDatabase &db, const QString &dir, bool on)
{
    if (on)
        return runBound(db, QStringLiteral("INSERT INTO listener_version(dir, cds_apart, sig) SELECT a.dir, 1, "
                                           "coalesce(e.mbid,'') FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE "
                                           "a.dir=? ON CONFLICT(dir) DO UPDATE SET cds_apart=1, sig=excluded.sig"),
                        {dir}, "cds apart: on", true);
    // Matches by release and not by folder, as versionsCompute reads it; otherwise a mark set from
    // another folder of the release would survive.
    return runBound(db, QStringLiteral("UPDATE listener_version SET cds_apart=NULL WHERE cds_apart IS NOT NULL AND "
                                       "sig=(SELECT mbid FROM enrich_album WHERE dir=?)"),
                    {dir}, "cds apart: off", false);
}

bool setApartRow(QSqlDatabase &db, const QString &dir, const QString &familyKey, bool on)
{
    if (on)
        return runBound(db, QStringLiteral("INSERT INTO listener_version(dir, apart, apart_of, sig) SELECT a.dir, 1, ?, "
                                           "coalesce(e.mbid,'') FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE "
                                           "a.dir=? ON CONFLICT(dir) DO UPDATE SET apart=1, apart_of=excluded.apart_of, "
                                           "sig=excluded.sig"),
                        {familyKey, dir}, "apart: on", true);
    return runBound(db, QStringLiteral("UPDATE listener_version SET apart=NULL, apart_of=NULL WHERE dir=?"), {dir},
                    "apart: off", false);
}

bool writeVersionChoice(QSqlDatabase &db, const QString &dir, const VersionWriter &writer)
{
    QString familyKey, mbid, identity;
    {
        QSqlQuery who(db);
        who.prepare(QStringLiteral("SELECT e.work_id, coalesce(e.mbid,''), coalesce(e.derived_from,'') FROM albums a "
                                   "JOIN enrich_album e ON e.dir=a.dir WHERE a.dir=? AND e.mb_status='MB_OK'"));
        who.addBindValue(dir);
        if (!execLogged(who, "choice: who") || !who.next())
            return false;
        familyKey = who.value(0).toString();
        mbid = who.value(1).toString();
        const QString derivedFrom = who.value(2).toString();
        // Takes what follows the mbid and the bar: mbid "m1" with derived_from "m1|abc" gives
        // "abc". Any other form leaves identity empty, and no immediate rebuild is asked for.
        if (!mbid.isEmpty() && derivedFrom.startsWith(mbid + QLatin1Char('|')))
            identity = derivedFrom.mid(mbid.size() + 1);
    }
    // Only an identified record of an album takes version choices.
    if (familyKey.isEmpty() || !writer)
        return false;
    SqlTransaction tx(db, "version choice");
    if (!tx.begin())
        return false;
    // Must run before the writer, which sets sig to the current mbid; older choices in the same
    // row would then pass as made for this release. Rows whose sig is NULL are left alone.
    if (!runBound(db, QStringLiteral("UPDATE listener_version SET starred=NULL, starred_way=NULL, star_of=NULL, "
                                     "separate=NULL, separate_of=NULL, not_this=NULL, chosen_mbid=NULL, apart=NULL, "
                                     "apart_of=NULL WHERE dir=? AND sig IS NOT NULL AND sig<>?"),
                  {dir, mbid}, "choice: stale", false))
        return false;
    if (!writer(db, familyKey))
        return false;
    // The triggers on listener_version have queued the family; with an identity to check the
    // members against, the listener sees it rebuilt at once.
    if (!tx.commit())
        return false;
    // The choice is already committed here, so false from the rebuild does not mean that it was
    // lost. Without an identity the queued rebuild is relied on and the result is true.
    return identity.isEmpty() || rebuildFamilyNow(db, familyKey, identity);
}

} // namespace velmora::family
