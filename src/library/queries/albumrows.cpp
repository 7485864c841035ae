/*
 * Reads album rows into maps by column position, then adjusts finished maps by what the database
 * holds on each album's family. albumColumnsSql fixes the order that albumRowToMap and
 * addAlbumYear count on, so the three must change together. familyRowsInto runs after them: it
 * finds each album again through the map's path and adds or replaces keys, without removing a tile
 * or changing the order.
 */
#include "library/queries/albumrows.h"

#include "library/queries/albumquery.h"
#include "library/pictures/coverurl.h"
#include "library/details/defaultversion.h"
#include "library/schema/dbutil.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

namespace velmora::albumrows {

QString albumColumnsSql(const QString &extra, const QString &table)
{
    // The nah column is NULL if the album has no not_all_here entry, 2 if the reason begins with
    // "clicks at ", and 1 for other reasons. The table argument must be the name the outer query
    // uses for albums, or the inner lookup cannot refer to its row.
    return QStringLiteral("dir,title,artist,genre,cover,badge,base,accent,track_count") +
           QStringLiteral(",(SELECT CASE WHEN e.nah_why LIKE 'clicks at %' THEN 2 ELSE 1 END FROM enrich_album e WHERE "
                          "e.dir=%1.dir AND e.not_all_here IS NOT NULL) AS nah")
               .arg(table) +
           extra;
}

QVariantMap albumRowToMap(const QSqlQuery &q, bool withNah)
{
    QVariantMap m;
    m.insert(QStringLiteral("path"), q.value(0).toString());
    m.insert(QStringLiteral("title"), q.value(1).toString());
    m.insert(QStringLiteral("artist"), q.value(2).toString());
    m.insert(QStringLiteral("genre"), q.value(3).toString());
    m.insert(QStringLiteral("cover"), coverRefToUrl(q.value(4).toString()));
    m.insert(QStringLiteral("badge"), q.value(5).toString());
    m.insert(QStringLiteral("base"), q.value(6).toString());
    m.insert(QStringLiteral("accent"), q.value(7).toString());
    m.insert(QStringLiteral("tracks"), q.value(8).toInt());
    if (withNah) {
        // A NULL reads as 0, so an album without an entry gets notAllHere false. The nahClicks key
        // is there only when it is true.
        const int n = q.value(9).toInt();
        m.insert(QStringLiteral("notAllHere"), n > 0);
        if (n == 2)
            m.insert(QStringLiteral("nahClicks"), true);
    }
    return m;
}

QVariantMap addAlbumYear(const QSqlQuery &q, bool withNah)
{
    QVariantMap m = albumRowToMap(q, withNah);
    // The year must be the first extra column: position 10 with nah, 9 without. If the statement
    // selected none, the key is left out and not set to 0.
    const int at = 9 + (withNah ? 1 : 0);
    if (q.record().count() > at)
        m.insert(QStringLiteral("year"), q.value(at).toInt());
    return m;
}

// Sorts tiles into three kinds. A face that is not new takes the title, year and sleeve of its
// family. A member whose family has a box as its face keeps its own and gets the box keys beside
// them. The rest only get flags and perhaps another folder to open. A tile whose path is not in
// albums stays as it was.
void familyRowsInto(const QSqlDatabase &db, QList<QVariantMap> &rows, bool newVersions, bool membersApart)
{
    if (rows.isEmpty() || !wallHiddenReady())
        return;
    QElapsedTimer timer;
    timer.start();
    QSqlQuery record(db), badge(db), box(db), discs(db);
    // The columns are read by position below. A NULL face makes face=1 false but still passes IS
    // NOT 2, so a member without a face counts as grouped. The family cover is used only while
    // family_cover_of and family_box agree, two NULLs included.
    record.prepare(QStringLiteral("SELECT family_n, face=1, family IS NOT NULL AND face IS NOT 2, %1, family, "
                                  "coalesce(family_title,''), coalesce(family_year,0), CASE WHEN family_cover_of IS "
                                  "family_box THEN coalesce(family_cover,'') ELSE '' END, family_box IS NOT NULL FROM "
                                  "albums WHERE dir=?")
                       .arg(newVersions ? QStringLiteral("family IS NOT NULL AND ") + albumquery::familyFirstSql()
                                        : QStringLiteral("0")));
    badge.prepare(QStringLiteral("SELECT coalesce(badge,'') FROM albums WHERE dir=?"));
    box.prepare(QStringLiteral("SELECT f.dir, coalesce(f.family_title,''), coalesce(f.family_year,0), CASE WHEN "
                               "f.family_cover_of IS f.family_box THEN coalesce(f.family_cover,'') ELSE f.cover END FROM "
                               "albums f WHERE f.family=? AND f.face=1 AND f.family_box IS NOT NULL"));
    // part_first 0 gives the full part_of as the count. Otherwise the distinct parts in the family
    // are counted: folders for discs 1, 2 and 2 of a set of 4 give 2, so cds is 2 and cdsOf is 4.
    discs.prepare(QStringLiteral("SELECT e.part_of, CASE WHEN e.part_first=0 THEN e.part_of ELSE (SELECT COUNT(DISTINCT "
                                 "x.part_first) FROM albums y JOIN enrich_album x ON x.dir=y.dir WHERE y.family=? AND "
                                 "x.part_of=e.part_of AND x.part_from IS x.derived_from AND x.part_first > 0) END FROM "
                                 "enrich_album e WHERE e.dir=? AND e.part_from IS e.derived_from AND e.part_of > 1 AND "
                                 "e.part_first >= 0"));
    int grouped = 0;
    for (QVariantMap &map : rows) {
        const QString path = map.value(QStringLiteral("path")).toString();
        record.bindValue(0, path);
        if (!record.exec() || !record.next()) {
            record.finish();
            continue;
        }
        const QString family = record.value(4).toString();
        const bool face = record.value(1).toBool();
        if (face && record.value(0).toInt() > 1)
            map.insert(QStringLiteral("versions"), record.value(0).toInt());
        bool isGrouped = record.value(2).toBool();
        // With membersApart a member stands for itself, so it is not marked as grouped and is not
        // sent to another version's folder.
        if (!face && membersApart)
            isGrouped = false;
        const bool isNew = record.value(3).toBool();
        const QString title = record.value(5).toString();
        const int year = record.value(6).toInt();
        const QString sleeve = coverRefToUrl(record.value(7).toString());
        const bool isBox = record.value(8).toBool();
        // Everything needed has been copied out by now; finish drops the row and leaves the
        // statement free for the next tile.
        record.finish();

        auto discsStep = [&] {
            discs.bindValue(0, family);
            discs.bindValue(1, path);
            if (discs.exec() && discs.next() && discs.value(1).toInt() >= 2) {
                map.insert(QStringLiteral("cds"), discs.value(1).toInt());
                map.insert(QStringLiteral("cdsOf"), discs.value(0).toInt());
            }
            discs.finish();
        };
        auto openingStep = [&] {
            if (family.isEmpty())
                return;
            ++grouped;
            // Copies of a QSqlDatabase share one connection, so the lookup runs on the same
            // database while db itself stays const.
            QSqlDatabase connection = db;
            const QString target = velmora::versionToOpenFor(connection, path, family);
            // The badge changes along with the folder, so that it describes the version that opens
            // and not the one the tile was built from.
            if (target != path) {
                map.insert(QStringLiteral("open"), target);
                badge.bindValue(0, target);
                if (badge.exec() && badge.next())
                    map.insert(QStringLiteral("badge"), badge.value(0).toString());
                badge.finish();
            }
        };

        // A face that is itself a new version skips this branch and keeps its own title, year and
        // cover.
        if (face && !isNew) {
            if (!title.isEmpty()) {
                // The folder's own title is saved before the family title overwrites it.
                map.insert(QStringLiteral("folderTitle"), map.value(QStringLiteral("title")));
                map.insert(QStringLiteral("title"), title);
            }
            if (year > 0)
                map.insert(QStringLiteral("year"), year);
            if (!sleeve.isEmpty())
                map.insert(QStringLiteral("cover"), sleeve);
            if (isBox)
                map.insert(QStringLiteral("box"), true);
            if (isGrouped) {
                map.insert(QStringLiteral("grouped"), true);
                discsStep();
                openingStep();
            } else {
                discsStep();
            }
            continue;
        }
        if (!face && !family.isEmpty()) {
            box.bindValue(0, family);
            if (box.exec() && box.next()) {
                map.insert(QStringLiteral("boxPath"), box.value(0));
                map.insert(QStringLiteral("boxTitle"), box.value(1));
                map.insert(QStringLiteral("boxYear"), box.value(2).toInt());
                map.insert(QStringLiteral("boxCover"), coverRefToUrl(box.value(3).toString()));
                box.finish();
                if (isNew)
                    map.insert(QStringLiteral("newVersion"), true);
                // A member of a box ends here, without the grouped and open keys.
                continue;
            }
            box.finish();
        }
        if (isGrouped) {
            map.insert(QStringLiteral("grouped"), true);
            if (isNew) {
                map.insert(QStringLiteral("newVersion"), true);
                // A new version is not sent through openingStep, so it keeps its own folder and
                // badge.
                continue;
            }
            openingStep();
        } else if (isNew) {
            map.insert(QStringLiteral("newVersion"), true);
        }
    }
    const qint64 ms = timer.elapsed();
    // Only a pass of 100 ms or more is logged. The record count covers the tiles that went through
    // the folder choice, not all tiles with a family.
    if (ms >= 100)
        qInfo().noquote() << QStringLiteral("[wall] the versions of %1 tiles (%2 records) took %3 ms")
                                 .arg(rows.size())
                                 .arg(grouped)
                                 .arg(ms);
}

} // namespace velmora::albumrows
