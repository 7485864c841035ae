// The work of one track and the other performances of its part.
#include "library/details/builders.h"
#include "library/details/worktitles.h"
#include "library/details/detailsworker.h"

#include "library/names/years.h"
#include "records/matcher.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

namespace velmora {

// Builds the heading for one track in stages, each able to end with what is gathered so far:
// composer and count of other performances come from the library alone, while the work and
// movement names need the matcher. performancesCompute uses the result as its head.
QVariantMap workOf(const QString &dir, int index, QSqlDatabase &db, mb::Matcher *matcher)
{
    QVariantMap answer;
    if (dir.isEmpty() || index < 0 || !db.isOpen())
        return answer;
    QSqlQuery track(db);
    track.setForwardOnly(true);
    if (!track.prepare(QStringLiteral(
            "SELECT tc.composition, tc.canon, tc.grp, tc.perf, coalesce(tc.composer,''), coalesce(ac.title,''), "
            "coalesce(ac.catno,''), coalesce(ac.composer_name,''), coalesce(a.artist_search,'') FROM albums a JOIN "
            "track_composition tc ON tc.album=a.id AND tc.idx=? LEFT JOIN album_composition ac ON ac.album=a.id AND "
            "ac.composition=tc.grp WHERE a.dir=?")))
        return answer;
    // The index is bound first because its placeholder stands in the join, ahead of the one for
    // the folder.
    track.addBindValue(index);
    track.addBindValue(dir);
    if (!track.exec() || !track.next())
        return answer;
    const qint64 composition = track.value(0).toLongLong();
    const qint64 canon = track.value(1).toLongLong();
    const qint64 grp = track.value(2).toLongLong();
    const QString perf = track.value(3).toString();
    const QString composerKey = track.value(4).toString();
    const QString workTitle = track.value(5).toString();
    const QString catno = track.value(6).toString();
    const QString composerName = track.value(7).toString();
    const QString ownArtist = track.value(8).toString();
    track.finish();

    // A songwriter's own songs name no composer beside the artist.
    const bool ownSong = !composerKey.isEmpty() && composerKey == ownArtist;
    // The composer's key is compared with the album's artist_search text. The name comes from the
    // left-joined album_composition row, so a track without such a row gets no composer here.
    if (!composerName.isEmpty() && !ownSong) {
        answer.insert(QStringLiteral("composer"), composerName);
        answer.insert(QStringLiteral("composerKey"), composerKey);
    }

    QSqlQuery others(db);
    others.setForwardOnly(true);
    // Counts performances, not tracks: if the part is found under perf a, a, b and c and this
    // track is a, the result is 2. When the query fails the key is left out and the rest still
    // follows.
    if (others.prepare(QStringLiteral("SELECT count(DISTINCT perf) FROM track_composition WHERE canon=? AND perf<>?"))) {
        others.addBindValue(canon);
        others.addBindValue(perf);
        if (others.exec() && others.next())
            answer.insert(QStringLiteral("others"), others.value(0).toInt());
    }

    // A track that is its own group is a whole work and has no movement to name, so it ends here,
    // as does a call without an open matcher.
    if (grp == composition || !matcher || !matcher->isOpen())
        return answer;
    const QHash<qint64, mb::CompositionInfo> infos = matcher->compositionInfo({composition, grp});
    const QString movementTitle = infos.value(composition).title;
    const QString movement = shortPartName(movementTitle, workTitle);
    // Checked before any of the classical keys is set, so they appear together or not at all.
    if (movement.isEmpty())
        return answer;
    answer.insert(QStringLiteral("classical"), true);
    answer.insert(QStringLiteral("work"), workTitle);
    answer.insert(QStringLiteral("movement"), movement);
    // The number is added only where the title does not already show it, whatever the case of its
    // letters.
    if (!catno.isEmpty() && !workTitle.contains(catno, Qt::CaseInsensitive))
        answer.insert(QStringLiteral("catno"), catno);
    if (const mb::ParentWork *top = smallestCollection(infos.value(grp).parents))
        answer.insert(QStringLiteral("top"), top->title);
    return answer;
}

} // namespace velmora

namespace {

// The "time" text of one track of a stored track list, read by SQLite; NULL where a parse of the
// list would give no text: a list that is not JSON, no such track, a time that is no string.
QString trackTimeColumn(const QString &tracklist, const QString &index)
{
    // This is SQL text, not a finished path: the index is joined in for each row by SQLite. For a
    // row whose index is 4 it becomes $[4].time.
    const QString path = QStringLiteral("'$['||%1||'].time'").arg(index);
    // The tests run from left to right inside the CASE. json_valid has to come before json_type,
    // which raises an error on malformed JSON and would end the whole query over one bad list.
    return QStringLiteral("CASE WHEN %2>=0 AND json_valid(%1) AND json_type(%1,%3)='text' THEN json_extract(%1,%3) END")
        .arg(tracklist, index, path);
}

// One performance of the part while the answer is built.
struct PerformanceRow
{
    QString dir;
    QString time; // the track's "time" in the record's track list
    int index = -1;
    // Starts below the ranks 1 to 3 given to real rows, so the first row of a performance is
    // always taken.
    int rank = -1;
};

} // namespace

QVariantMap velmora::DetailsWorker::performancesCompute(const QString &dir, int index, QSqlDatabase &db, velmora::mb::Matcher *matcher)
{
    QVariantMap answer;
    if (dir.isEmpty() || index < 0 || !db.isOpen())
        return answer;
    qint64 canon = 0;
    QString ownPerf;
    {
        QSqlQuery track(db);
        track.setForwardOnly(true);
        if (!track.prepare(QStringLiteral("SELECT tc.canon, tc.perf FROM albums a JOIN track_composition tc ON "
                                          "tc.album=a.id AND tc.idx=? WHERE a.dir=?")))
            return answer;
        track.addBindValue(index);
        track.addBindValue(dir);
        if (!track.exec() || !track.next())
            return answer;
        canon = track.value(0).toLongLong();
        ownPerf = track.value(1).toString();
    }
    // Set before the list is queried, so a failure further down still returns the heading without
    // rows.
    answer.insert(QStringLiteral("head"), velmora::workOf(dir, index, db, matcher));

    // The asked track first, whatever the cut of the others leaves out. Each row carries only its
    // track's time, not the whole track list.
    const QString time = trackTimeColumn(QStringLiteral("a.tracklist"), QStringLiteral("tc.idx"));
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // The limit sits inside the second half and so cannot cut the asked track from the first. The
    // time expression replaces %1 in both halves.
    if (!rows.prepare(QStringLiteral("SELECT * FROM (SELECT a.dir, tc.idx, tc.perf, coalesce(a.face,0), %1 FROM albums a "
                                     "JOIN track_composition tc ON tc.album=a.id AND tc.idx=? WHERE a.dir=?) UNION ALL "
                                     "SELECT * FROM (SELECT a.dir, tc.idx, tc.perf, coalesce(a.face,0), %1 FROM "
                                     "track_composition tc JOIN albums a ON a.id=tc.album WHERE tc.canon=? LIMIT 400)")
                          .arg(time)))
        return answer;
    rows.addBindValue(index);
    rows.addBindValue(dir);
    rows.addBindValue(canon);
    if (!rows.exec())
        return answer;
    QHash<QString, PerformanceRow> performances;
    // The hash has no usable order, so the first appearance of each performance is noted here. The
    // asked track's own performance leads because its row is read first.
    QStringList order;
    while (rows.next()) {
        const QString rowDir = rows.value(0).toString();
        const QString perf = rows.value(2).toString();
        // The asked folder outranks a record marked as face, which outranks the rest.
        const int rank = rowDir == dir ? 3 : rows.value(3).toInt() == 1 ? 2 : 1;
        auto it = performances.find(perf);
        if (it == performances.end()) {
            order.append(perf);
            it = performances.insert(perf, PerformanceRow());
        }
        // Only a higher rank replaces the record shown. The asked track comes back in the second
        // half with rank 3 again and changes nothing, nor does another track of the same folder
        // and performance. A face record read after a plain one takes over, but the performance
        // keeps its place in the order.
        if (rank > it->rank) {
            it->dir = rowDir;
            it->time = rows.value(4).toString();
            it->index = rows.value(1).toInt();
            it->rank = rank;
        }
    }
    QVariantList list;
    for (const QString &perf : std::as_const(order)) {
        const PerformanceRow &row = performances.value(perf);
        // The seconds are worked out here, once for each performance shown, from the text the
        // chosen row brought along.
        list.append(QVariantMap{{QStringLiteral("dir"), row.dir},
                                {QStringLiteral("index"), row.index},
                                {QStringLiteral("secs"), velmora::timeSeconds(row.time)},
                                {QStringLiteral("here"), perf == ownPerf}});
    }
    answer.insert(QStringLiteral("rows"), list);
    return answer;
}
