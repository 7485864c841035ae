#include "library/details/whichchoice.h"

#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "librarian/neighbourseams.h"

#include <QtCore/QDateTime>
#include <QtSql/QSqlQuery>

namespace velmora {

bool writeWhichChoice(QSqlDatabase &db, const QString &dir, const QString &gid, const QString &coversFolderUrl)
{
    SqlTransaction tx(db, "which album");
    if (!tx.begin())
        return false;
    {
        QSqlQuery q(db);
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
            q.addBindValue(dir);
            q.addBindValue(gid);
            q.addBindValue(gid);
        }
        if (!execLogged(q, "which: choice"))
            return false;
    }
    {
        const bool none = gid == QLatin1String("-");
        const bool release = !gid.isEmpty() && !none;
        const QVariant nullText{QMetaType(QMetaType::QString)};
        QSqlQuery q(db);
        q.prepare(QStringLiteral(
            "INSERT INTO enrich_album(dir, mbid, mb_status, confidence, fetched_at, mb_why) VALUES(?, ?, ?, ?, ?, ?) "
            "ON CONFLICT(dir) DO UPDATE SET mbid=excluded.mbid, mb_status=excluded.mb_status, "
            "confidence=excluded.confidence, fetched_at=excluded.fetched_at, mb_why=excluded.mb_why, work_id=NULL, "
            "mb_artist=NULL, derived_from=NULL"));
        q.addBindValue(dir);
        q.addBindValue(release ? QVariant(gid) : nullText);
        q.addBindValue(release ? QVariant(QStringLiteral("MB_OK"))
                       : none  ? QVariant(QStringLiteral("MB_NOMATCH"))
                               : nullText);
        q.addBindValue(release ? 1.0 : 0.0);
        q.addBindValue(QDateTime::currentMSecsSinceEpoch());
        q.addBindValue(release ? QVariant(QStringLiteral("chosen by you"))
                       : none  ? QVariant(QStringLiteral("you said none of these"))
                               : nullText);
        if (!execLogged(q, "which: identity"))
            return false;
    }
    if (!resetIdentity(db, dir, coversFolderUrl))
        return false;
    return tx.commit();
}

} // namespace velmora
