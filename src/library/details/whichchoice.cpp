/*
 * Stores the listener's answer for a folder and makes the folder's identity follow it.
 * writeWhichChoice opens the transaction and writes listener_version, then calls writeIdentity,
 * which replaces the identity columns of enrich_album and calls resetIdentity to remove what the
 * former identity had brought into the other tables. Only writeWhichChoice begins and commits; the
 * other two work on the connection they are given and leave both to their caller. Each step runs
 * only if the one before it succeeded, and a false result is passed up before the commit.
 */
#include "library/details/whichchoice.h"

#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"

#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace {

// Values are bound by position, so the list must follow the order of the question marks. A
// statement that fails to prepare also goes through execLogged, so both kinds of failure are
// reported under the same label.
bool runFor(QSqlDatabase &db, const QString &sql, const QVariantList &values, const char *label)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return execLogged(q, label);
    for (const QVariant &v : values)
        q.addBindValue(v);
    return execLogged(q, label);
}

} // namespace

// Each statement is skipped once one has failed. Having no matching rows is no failure, so this
// also works for a folder with nothing derived. The covers folder is passed twice, once for its
// length and once for the comparison; substr matches it literally, where LIKE would read a % or _
// in the path as a wildcard.
bool resetIdentity(QSqlDatabase &db, const QString &dir, const QString &coversFolderUrl)
{
    bool ok = runFor(db,
                     QStringLiteral("UPDATE enrich_album SET work_id=NULL, mb_artist=NULL, derived_from=NULL, names_at=NULL, "
                                    "genres_at=NULL, spell_at=NULL, people_at=NULL, art_status=NULL, art_mbid=NULL WHERE dir=?"),
                     {dir}, "which: derived");
    // Only a sleeve fetched from the album database goes; one from the folder or the listener stays.
    ok = ok
         && runFor(db,
                   QStringLiteral("UPDATE albums SET cover=NULL WHERE dir=? AND (cover LIKE 'cache:mb-%' OR "
                                  "(substr(cover, 1, length(?))=? AND instr(cover, '/mb-')>0))"),
                   {dir, coversFolderUrl, coversFolderUrl}, "which: sleeve");
    // A track name the listener gave an artist of their own keeps that artist.
    ok = ok
         && runFor(db,
                   QStringLiteral("UPDATE overrides SET title=NULL, was=NULL, source=NULL WHERE dir=? AND track_index>=0 AND "
                                  "source IN ('mb','mb-off') AND artist IS NOT NULL"),
                   {dir}, "which: derived");
    // Must run after the update above, which empties source on the tracks whose artist is kept and
    // so hides them from this delete. In the reverse order those artists would be lost.
    ok = ok
         && runFor(db, QStringLiteral("DELETE FROM overrides WHERE dir=? AND source IN ('mb','mb-off')"), {dir},
                   "which: derived");
    // Genres with another source stay; the two deletes after it make no such distinction and empty
    // their tables for the folder.
    ok = ok && runFor(db, QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='mb'"), {dir}, "which: derived");
    ok = ok && runFor(db, QStringLiteral("DELETE FROM enrich_proposal WHERE dir=?"), {dir}, "which: derived");
    ok = ok && runFor(db, QStringLiteral("DELETE FROM album_person WHERE dir=?"), {dir}, "which: derived");
    return ok;
}

bool writeWhichChoice(QSqlDatabase &db, const QString &dir, const QString &gid, const QString &coversFolderUrl)
{
    SqlTransaction tx(db, "which album");
    if (!tx.begin())
        return false;
    {
        QSqlQuery q(db);
        // Taking a choice back is a plain update: a folder without a row gets none, and an
        // existing row keeps its star, its separations and its sig.
        if (gid.isEmpty()) {
            q.prepare(QStringLiteral("UPDATE listener_version SET chosen_mbid=NULL WHERE dir=?"));
            q.addBindValue(dir);
        } else {
            // The listener's star and separations belong to the release they were made for.
            q.prepare(QStringLiteral(
                "INSERT INTO listener_version(dir, chosen_mbid, sig) VALUES(?, ?, ?) ON CONFLICT(dir) DO UPDATE SET "
                "chosen_mbid=excluded.chosen_mbid, not_this=NULL, "
                "starred=CASE WHEN sig=excluded.sig THEN starred END, "
                "starred_way=CASE WHEN sig=excluded.sig THEN starred_way END, "
                "star_of=CASE WHEN sig=excluded.sig THEN star_of END, "
                "separate=CASE WHEN sig=excluded.sig THEN separate END, "
                "separate_of=CASE WHEN sig=excluded.sig THEN separate_of END, "
                "apart=CASE WHEN sig=excluded.sig THEN apart END, "
                "apart_of=CASE WHEN sig=excluded.sig THEN apart_of END, "
                "sig=excluded.sig"));
            // The release id is bound twice, as chosen_mbid and as sig. In the update a bare sig
            // means the value before the change, even though sig is assigned too. Choosing A over
            // a row signed A keeps the star; choosing B, or "-", clears it, as does a row whose
            // sig was NULL.
            q.addBindValue(dir);
            q.addBindValue(gid);
            q.addBindValue(gid);
        }
        if (!execLogged(q, "which: choice"))
            return false;
    }
    const bool none = gid == QLatin1String("-");
    const bool release = !gid.isEmpty() && !none;
    // A typed null is bound as SQL NULL, so taking a choice back leaves id, status and reason
    // unset instead of empty texts.
    const QVariant nullText{QMetaType(QMetaType::QString)};
    if (!writeIdentity(db, dir, release ? QVariant(gid) : nullText,
                       release ? QVariant(QStringLiteral("MB_OK")) : none ? QVariant(QStringLiteral("MB_NOMATCH")) : nullText,
                       release ? QVariant(QStringLiteral("chosen by you"))
                       : none  ? QVariant(QStringLiteral("you said none of these"))
                               : nullText,
                       release ? 1.0 : 0.0, coversFolderUrl, "which: identity"))
        return false;
    return tx.commit();
}

bool writeIdentity(QSqlDatabase &db, const QString &dir, const QVariant &mbid, const QVariant &status, const QVariant &why,
                   double confidence, const QString &coversFolderUrl, const char *label)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO enrich_album(dir, mbid, mb_status, confidence, fetched_at, mb_why) VALUES(?, ?, ?, ?, ?, ?) "
        "ON CONFLICT(dir) DO UPDATE SET mbid=excluded.mbid, mb_status=excluded.mb_status, "
        "confidence=excluded.confidence, fetched_at=excluded.fetched_at, mb_why=excluded.mb_why, work_id=NULL, "
        "mb_artist=NULL, derived_from=NULL"));
    // The values follow the column list, not the parameter list: confidence and the time come
    // before the reason.
    q.addBindValue(dir);
    q.addBindValue(mbid);
    q.addBindValue(status);
    q.addBindValue(confidence);
    q.addBindValue(QDateTime::currentMSecsSinceEpoch());
    q.addBindValue(why);
    // The identity is written first and cleared around afterwards; resetIdentity leaves the id,
    // status, confidence and reason just stored alone.
    return execLogged(q, label) && resetIdentity(db, dir, coversFolderUrl);
}

} // namespace velmora
