#include "library/scan/owedwork.h"

#include "library/schema/schemaladder.h"
#include "library/scan/genregeography.h"
#include "library/scan/genrehints.h"
#include "library/scan/recordsinuse.h"

#include <QtSql/QSqlQuery>

namespace velmora::scan {

namespace {

// A meta value; a missing row reads as empty, a failed read answers false.
bool readMeta(const QSqlDatabase &db, const char *key, QString *value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM meta WHERE key=?"));
    q.addBindValue(QString::fromLatin1(key));
    if (!q.exec())
        return false;
    *value = q.next() ? q.value(0).toString() : QString();
    return true;
}

// An EXISTS question that answers 1; a failure counts as no.
bool holds(const QSqlDatabase &db, const char *sql)
{
    QSqlQuery q(db);
    return q.exec(QString::fromLatin1(sql)) && q.next() && q.value(0).toInt() == 1;
}

bool libraryWideOwed(const QSqlDatabase &db, const QString &mapVersion)
{
    QString hintMapv;
    if (readMeta(db, "hint_mapv", &hintMapv) && hintMapv != mapVersion)
        return true; // the genre hints were judged with another genre map
    QString loneAt;
    QString stamp;
    if (readMeta(db, "lone_genre_at", &loneAt) && readMeta(db, "mb_db_stamp", &stamp)
        && loneAt != mapVersion + QLatin1Char('|') + stamp)
        return true;
    if (holds(db, "SELECT EXISTS(SELECT 1 FROM family_dirty)"))
        return true;
    if (holds(db, "SELECT EXISTS(SELECT 1 FROM albums INDEXED BY i_al_soundfp WHERE family IS NOT NULL AND sound_fp_at IS "
                  "NOT mtime)"))
        return true;
    if (holds(db, "SELECT EXISTS(SELECT 1 FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND derived_from IS "
                  "NOT NULL AND part_from IS NOT derived_from AND substr(derived_from, 1, length(mbid) + 1) = mbid || '|')"))
        return true;
    if (holds(db, "SELECT EXISTS(SELECT 1 FROM meta WHERE key='sharedEditionsOwed')"))
        return true;
    const QString inUse = currentAlbumDatabaseIdentity();
    QString organisedAgainst;
    return !inUse.isEmpty() && readMeta(db, "mb_db_stamp", &organisedAgainst) && inUse != organisedAgainst;
}

} // namespace

QString owedPerRecordSql(const QString &hintCondition)
{
    static const QString identified = QStringLiteral("FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND ");
    return QStringLiteral("SELECT (SELECT COUNT(*) FROM albums a WHERE NOT EXISTS (SELECT 1 FROM enrich_album e WHERE "
                          "e.dir=a.dir AND e.mb_status IS NOT NULL))")
        + QStringLiteral(" + (SELECT COUNT(*) ") + identified + QStringLiteral("people_at IS NULL)")
        + QStringLiteral(" + (SELECT COUNT(*) ") + identified + QStringLiteral("names_at IS NULL)")
        + QStringLiteral(" + (SELECT COUNT(*) ") + identified + QStringLiteral("genres_at IS NULL)")
        + QStringLiteral(" + (SELECT COUNT(*) FROM albums a WHERE a.genre='Unspecified' AND NOT EXISTS (SELECT 1 FROM "
                         "album_genre g WHERE g.dir=a.dir AND g.source='hint')")
        + hintCondition + QLatin1Char(')')
        + QStringLiteral(" + (SELECT COUNT(*) ") + identified + QStringLiteral("spell_at IS NULL)")
        + QStringLiteral(" + (SELECT COUNT(*) ") + identified
        + QStringLiteral("derived_from IS NOT NULL AND works_from IS NOT derived_from AND part_from IS derived_from AND "
                         "substr(derived_from, 1, length(mbid) + 1) = mbid || '|')")
        + QStringLiteral(" + (SELECT COUNT(*) FROM enrich_album WHERE mb_status IN ('MB_NOMATCH','MB_MAYBE','MB_MIXTAPE') AND "
                         "guess_from IS NULL)")
        + QStringLiteral(" + (SELECT CASE coalesce((SELECT value FROM meta WHERE key='genre_rule'),'') WHEN '")
        + genreRuleVersion + QStringLiteral("' THEN 0 ELSE 1 END)");
}

int countOwedWork(QSqlDatabase &db)
{
    QString stamp;
    if (!readMeta(db, "mb_db_stamp", &stamp))
        stamp.clear();
    const QString mapVersion = genreGeography()->mapv;
    const QString hintCondition =
        createGenreHintTried(db) ? QStringLiteral(" AND ") + genreHintUntriedClause(mapVersion, stamp) : QString();

    QSqlQuery count(db);
    if (count.exec(owedPerRecordSql(hintCondition)) && count.next()) {
        const int owed = count.value(0).toInt();
        if (owed != 0)
            return owed;
    }
    return libraryWideOwed(db, mapVersion) ? 1 : 0;
}

} // namespace velmora::scan
