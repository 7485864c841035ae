// The box of different albums that a record is one disc of, and which of its discs the library
// holds.
#include "library/details/detailsworker.h"

#include "library/pictures/coverurl.h"
#include "records/matcher.h"

#include <QtCore/QSet>

#include <algorithm>
#include <QtSql/QSqlQuery>

namespace {

// The media of the release carry at least two different albums in the album database's box index.
bool boxOfDifferentAlbums(velmora::mb::Matcher *matcher, const QString &mbid, int media)
{
    if (!matcher)
        return false;
    qint64 seen = 0;
    for (int medium = 1; medium <= std::min(media, 200); ++medium) {
        const qint64 album = matcher->boxPartAlbum(mbid, medium);
        if (album <= 0)
            continue;
        if (seen > 0 && album != seen)
            return true;
        seen = album;
    }
    return false;
}

} // namespace

QVariantMap velmora::DetailsWorker::boxContents(const QString &dir, QSqlDatabase &db, velmora::mb::Matcher *matcher, bool *workFamily)
{
    if (workFamily)
        *workFamily = false;
    if (dir.isEmpty() || !db.isOpen())
        return {};
    QString mbid, workId;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT coalesce(e.mbid,''), coalesce(e.work_id,''), coalesce(a.family,'') FROM "
                                 "enrich_album e JOIN albums a ON a.dir=e.dir WHERE e.dir=? AND e.mb_status='MB_OK' AND "
                                 "e.part_first > 0 AND e.part_of > 1 AND e.part_from IS e.derived_from"));
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return {};
        mbid = q.value(0).toString();
        workId = q.value(1).toString();
        if (workFamily && !workId.isEmpty())
            *workFamily = q.value(2).toString() == workId;
    }
    if (mbid.isEmpty() || workId.isEmpty())
        return {};

    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral(
        "SELECT a.dir, e.part_first, coalesce(e.part_last, e.part_first), coalesce(e.box_album,''), coalesce(a.title,''), "
        "coalesce(a.year,''), coalesce(a.cover,''), coalesce(e.part_of,0), "
        "(SELECT f.dir FROM albums f WHERE f.family=e.box_album AND f.face=1 LIMIT 1) "
        "FROM enrich_album e JOIN albums a ON a.dir=e.dir WHERE e.work_id=? AND e.mbid=? AND e.mb_status='MB_OK' AND "
        "e.part_first > 0 AND e.part_from IS e.derived_from ORDER BY e.part_first, a.dir LIMIT 200"));
    q.addBindValue(workId);
    q.addBindValue(mbid);
    if (!q.exec())
        return {};
    QSet<int> taken;
    QSet<QString> albumKeys;
    int partOf = 0;
    QVariantList cds;
    while (q.next()) {
        const int first = q.value(1).toInt();
        // The first folder of each disc number wins.
        if (taken.contains(first))
            continue;
        taken.insert(first);
        const QString folder = q.value(0).toString();
        const int last = q.value(2).toInt();
        const QString albumKey = q.value(3).toString();
        const QString ownDir = q.value(8).toString();
        if (!albumKey.isEmpty())
            albumKeys.insert(albumKey);
        partOf = std::max(partOf, q.value(7).toInt());
        QVariantMap cd{{QStringLiteral("dir"), folder},
                       {QStringLiteral("n"), first},
                       {QStringLiteral("title"), q.value(4).toString()},
                       {QStringLiteral("year"), q.value(5).toString()},
                       {QStringLiteral("cover"), velmora::coverRefToUrl(q.value(6).toString())},
                       {QStringLiteral("album"), !albumKey.isEmpty()},
                       {QStringLiteral("albumId"), albumKey},
                       {QStringLiteral("alsoOwn"), !ownDir.isEmpty() && ownDir != folder},
                       {QStringLiteral("ownDir"), ownDir},
                       {QStringLiteral("here"), folder == dir}};
        if (first < last)
            cd.insert(QStringLiteral("last"), last);
        cds.append(cd);
    }
    // Only a box of at least two different albums is a box here. With fewer held than that, the
    // album database's own list of the box's media tells: one disc of such a box is still a disc of it.
    if (albumKeys.size() < 2 && !(albumKeys.size() == 1 && boxOfDifferentAlbums(matcher, mbid, partOf)))
        return {};
    QString title;
    if (matcher)
        title = matcher->releaseByMbid(mbid).title;
    return {{QStringLiteral("title"), title},
            {QStringLiteral("discs"), std::max(partOf, int(cds.size()))},
            {QStringLiteral("cds"), cds}};
}
