#include "genrerows.h"

#include "library/schema/dbutil.h"

#include "library/scan/genregeography.h"

#include <QtSql/QSqlQuery>

namespace velmora {

QString genreMapVersion()
{
    return genreGeography()->mapv;
}

QString topGenresText(const QString &dirExpression)
{
    return QStringLiteral("(SELECT group_concat(genre,' \u00b7 ') FROM (SELECT genre FROM album_genre WHERE dir=%1 "
                          "AND top=1 AND genre<>'%2' ORDER BY genre))")
        .arg(dirExpression, QStringLiteral("Mixtape"));
}

QString writeTagGenres(QSqlDatabase &db, const QString &dir, const QString &shelf, const QString &raw, bool *ok)
{
    bool all = true;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE album_genre SET top=0 WHERE dir=?"));
        q.addBindValue(dir);
        all = q.exec() && all;
    }
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source IN ('tag','hint')"));
        q.addBindValue(dir);
        all = q.exec() && all;
    }
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) "
                                  "VALUES(?,?,1000,1,'tag',?,?) ON CONFLICT(dir,genre) DO UPDATE SET top=1"));
    const QString unspecified = QStringLiteral("Unspecified");
    QString answer;
    bool written = false;
    if (shelf == unspecified) {
        QSqlQuery max(db);
        max.prepare(QStringLiteral("SELECT MAX(share) FROM album_genre WHERE dir=?"));
        max.addBindValue(dir);
        const qint64 share = (max.exec() && max.next()) ? max.value(0).toLongLong() : 0;
        if (share > 0) {
            QSqlQuery crown(db);
            crown.prepare(QStringLiteral("UPDATE album_genre SET top=1 WHERE dir=? AND share=?"));
            crown.addBindValue(dir);
            crown.addBindValue(share);
            all = crown.exec() && all;
            QSqlQuery text(db);
            text.prepare(QStringLiteral("SELECT %1").arg(topGenresText(QStringLiteral("?"))));
            text.addBindValue(dir);
            if (text.exec() && text.next()) {
                const QString label = text.value(0).toString();
                if (!label.isEmpty()) {
                    answer = label;
                    written = true;
                }
            }
        }
        if (!written) {
            insert.addBindValue(dir);
            insert.addBindValue(unspecified);
            insert.addBindValue(unspecified);
            insert.addBindValue(genreMapVersion());
            all = insert.exec() && all;
            answer = unspecified;
        }
    } else {
        insert.addBindValue(dir);
        insert.addBindValue(shelf);
        insert.addBindValue(raw.isEmpty() ? shelf : raw);
        insert.addBindValue(genreMapVersion());
        all = insert.exec() && all;
        answer = shelf;
    }
    if (ok && !all)
        *ok = false;
    return answer;
}

bool createCrownTriggers(QSqlDatabase &db)
{
    const bool a = execOn(db,
                          QStringLiteral("CREATE TRIGGER ag_crown_i AFTER INSERT ON album_genre WHEN NEW.top=1 BEGIN "
                                         "UPDATE albums SET genre=%1 WHERE dir=NEW.dir; END")
                              .arg(topGenresText(QStringLiteral("NEW.dir"))),
                          "ag_crown_i");
    const bool b = execOn(db,
                          QStringLiteral("CREATE TRIGGER ag_crown_u AFTER UPDATE OF top ON album_genre BEGIN "
                                         "UPDATE albums SET genre=COALESCE(%1, genre) WHERE dir=NEW.dir; END")
                              .arg(topGenresText(QStringLiteral("NEW.dir"))),
                          "ag_crown_u");
    const bool c = execOn(db,
                          QStringLiteral("CREATE TRIGGER ag_crown_d AFTER DELETE ON album_genre WHEN OLD.top=1 BEGIN "
                                         "UPDATE albums SET genre=COALESCE(%1, genre) WHERE dir=OLD.dir; END")
                              .arg(topGenresText(QStringLiteral("OLD.dir"))),
                          "ag_crown_d");
    return a && b && c;
}

QString shelfShareCondition(const char *alias)
{
    return QStringLiteral("(%1.top=1 OR %1.share >= 10*(SELECT CAST(value AS INTEGER) FROM meta WHERE key='genreMinShare'))")
        .arg(QLatin1String(alias));
}

QString hiddenUpdateSql(const QString &condition)
{
    const QString exists =
        QStringLiteral("EXISTS (SELECT 1 FROM albums s JOIN album_genre sg ON sg.dir=s.dir WHERE s.family=%1 "
                       "AND s.face IS NOT NULL AND sg.genre=%2 AND %3)")
            .arg(QStringLiteral("(SELECT family FROM albums WHERE dir=album_genre.dir)"),
                 QStringLiteral("album_genre.genre"), shelfShareCondition("sg"));
    return QStringLiteral("UPDATE album_genre SET hidden=CASE WHEN %1 THEN 1 END WHERE %2").arg(exists, condition);
}

bool rejudgeWallHidden(QSqlDatabase &db)
{
    if (!execOn(db,
                QStringLiteral("INSERT OR REPLACE INTO meta(key,value) SELECT 'wallHiddenShare', "
                               "coalesce((SELECT value FROM meta WHERE key='genreMinShare'),'')"),
                "wall: share"))
        return false;
    const QString members = QStringLiteral("SELECT dir FROM albums WHERE family IS NOT NULL AND face IS NULL");
    if (!execOn(db,
                QStringLiteral("UPDATE album_genre SET hidden=NULL WHERE hidden IS NOT NULL AND dir NOT IN (%1)").arg(members),
                "wall: clear"))
        return false;
    return execOn(db, hiddenUpdateSql(QStringLiteral("dir IN (%1)").arg(members)), "wall: hide");
}

bool wallHiddenStale(QSqlDatabase &db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT (SELECT value FROM meta WHERE key='wallHiddenShare') IS NOT "
                               "(SELECT value FROM meta WHERE key='genreMinShare')"))
        || !q.next())
        return false;
    return q.value(0).toBool();
}

} // namespace velmora
