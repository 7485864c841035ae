// The works on a record and the other records that hold them.
#include "library/details/builders.h"
#include "library/details/detailsworker.h"
#include "library/details/worktitles.h"
#include "library/library.h"

#include "records/matcher.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace {

// Records of one performance of the asked record's works.
struct WorkAlbumRow
{
    QString dir;
    int year = 0; // of the record in dir
    // Starts below every real rank, so the first row read always fills dir and year.
    int rank = -1;
    // The asked record's works found in this performance; the size is compared with the number
    // asked for.
    QSet<qint64> canons;
    int parts = 0;
    // Turns false for good once a work has fewer parts here than in full. It speaks only of works
    // that were found, so the final test also compares their number.
    bool complete = true;
};

// Filled by position from a braced list, so the order of the fields must match the insert in
// albumWorksOf.
struct AlbumWorkRow
{
    QString title;
    QString catno;
    QString composer;
    int all = 0;
};

// Also filled by position, in an order that differs from the columns of its query. The grp leads
// to the work's row, while composition is the track's own and leads to its movement title.
struct TrackWorkRow
{
    qint64 grp = 0;
    qint64 composition = 0;
    int idx = 0;
};

// More than this many works of a record are left unread, and no work reads more records.
constexpr int worksLookedUp = 60;
// This goes into the query as its LIMIT, so rows of the asked record's own performance use up part
// of it.
constexpr int recordsPerWork = 300;

} // namespace

// Collects the record's classical works, gathers the other performances that hold them, and sorts
// these into rows. A failure on the way returns what is there so far: "works" without "rows" if
// the holders cannot be read.
QVariantMap velmora::DetailsWorker::workAlbumsCompute(const QString &dir, QSqlDatabase &db)
{
    QVariantMap answer;
    if (dir.isEmpty() || !db.isOpen())
        return answer;
    QList<qint64> canons;
    QString ownPerf;
    {
        QSqlQuery works(db);
        works.setForwardOnly(true);
        if (!works.prepare(QStringLiteral("SELECT ac.canon, ac.perf FROM albums a JOIN album_composition ac ON "
                                          "ac.album=a.id WHERE a.dir=? AND ac.classical=1")))
            return answer;
        works.addBindValue(dir);
        if (!works.exec())
            return answer;
        // The set drops repeated works while the list keeps the order in which they were read.
        QSet<qint64> seen;
        while (works.next()) {
            const qint64 canon = works.value(0).toLongLong();
            if (!seen.contains(canon)) {
                seen.insert(canon);
                canons.append(canon);
            }
            // Holders with this perf are left out below, which keeps the asked record and others
            // of the same performance from being listed.
            ownPerf = works.value(1).toString();
        }
    }
    if (canons.isEmpty())
        return answer;
    // This is the full number, even above the lookup limit. With 75 works only 60 are looked up,
    // so no row can then count as complete.
    answer.insert(QStringLiteral("works"), int(canons.size()));

    QSqlQuery holders(db);
    holders.setForwardOnly(true);
    if (!holders.prepare(QStringLiteral("SELECT ac.perf, a.dir, coalesce(a.face,0), ac.nparts_here, ac.nparts_all, a.year "
                                        "FROM album_composition ac JOIN albums a ON a.id=ac.album WHERE ac.canon=? LIMIT %1")
                             .arg(recordsPerWork)))
        return answer;
    QHash<QString, WorkAlbumRow> performances;
    QStringList order;
    for (qsizetype w = 0; w < canons.size() && w < worksLookedUp; ++w) {
        const qint64 canon = canons.at(w);
        holders.bindValue(0, canon);
        if (!holders.exec())
            return answer;
        // Renewed for each work, so a performance's parts are added once per work: a work of 4
        // parts on three records of one performance adds 4, not 12.
        QSet<QString> counted;
        while (holders.next()) {
            const QString perf = holders.value(0).toString();
            if (perf == ownPerf)
                continue;
            auto it = performances.find(perf);
            if (it == performances.end()) {
                // A QHash has no dependable order, so this list remembers which performance was
                // met first; the stable sort falls back on it for ties.
                order.append(perf);
                it = performances.insert(perf, WorkAlbumRow());
            }
            // The record that stands for its family shows the performance where one is read.
            const int rank = holders.value(2).toInt() == 1 ? 2 : 1;
            // This comes before the counted test, so a later record with face 1 can still take
            // over dir and year. Among equal ranks the first one read stays.
            if (rank > it->rank) {
                it->dir = holders.value(1).toString();
                it->year = holders.value(5).toInt();
                it->rank = rank;
            }
            if (counted.contains(perf))
                continue;
            counted.insert(perf);
            it->canons.insert(canon);
            const int here = holders.value(3).toInt();
            it->parts += here;
            if (here < holders.value(4).toInt())
                it->complete = false;
        }
    }

    // The pointers lead into performances, which must not be changed from here on, since an insert
    // may move its values.
    QList<const WorkAlbumRow *> sorted;
    sorted.reserve(order.size());
    for (const QString &perf : std::as_const(order))
        sorted.append(&*performances.constFind(perf));
    const auto complete = [&canons](const WorkAlbumRow *row) { return row->complete && row->canons.size() == canons.size(); };
    // An unknown year sorts last but is still sent as stored.
    const auto yearKey = [](const WorkAlbumRow *row) { return row->year <= 0 ? 9999 : row->year; };
    // For three works asked, a complete row from 1990 precedes an incomplete one with all three
    // from 1960, and that precedes a row with two works. Year decides only between rows equal in
    // both respects.
    std::stable_sort(sorted.begin(), sorted.end(), [&](const WorkAlbumRow *a, const WorkAlbumRow *b) {
        if (complete(a) != complete(b))
            return complete(a);
        if (a->canons.size() != b->canons.size())
            return a->canons.size() > b->canons.size();
        return yearKey(a) < yearKey(b);
    });
    QVariantList rows;
    rows.reserve(sorted.size());
    for (const WorkAlbumRow *row : std::as_const(sorted))
        rows.append(QVariantMap{{QStringLiteral("dir"), row->dir},
                                {QStringLiteral("works"), int(row->canons.size())},
                                {QStringLiteral("parts"), row->parts},
                                {QStringLiteral("year"), row->year},
                                {QStringLiteral("complete"), complete(row)}});
    answer.insert(QStringLiteral("rows"), rows);
    answer.insert(QStringLiteral("sorted"), true);
    return answer;
}

namespace velmora {

// Adds composers, then headings, then movement names, each stored as soon as it is ready, so a
// step that fails leaves the earlier ones in the answer.
QVariantMap albumWorksOf(const QString &dir, QSqlDatabase &db, mb::Matcher *matcher)
{
    QVariantMap answer;
    if (dir.isEmpty() || !db.isOpen())
        return answer;

    QSqlQuery composers(db);
    composers.setForwardOnly(true);
    // The composer with the most parts on the record comes first, and equal sums go by name so
    // that the order is steady. If the query fails, the key is simply absent.
    if (composers.prepare(QStringLiteral(
            "SELECT ac.composer_name, sum(ac.nparts_here) AS parts FROM albums a JOIN album_composition ac ON "
            "ac.album=a.id WHERE a.dir=? AND ac.composer_name<>'' GROUP BY ac.composer_name ORDER BY parts DESC, "
            "ac.composer_name LIMIT 12"))) {
        composers.addBindValue(dir);
        if (composers.exec()) {
            QStringList names;
            while (composers.next())
                names.append(composers.value(0).toString());
            if (!names.isEmpty())
                answer.insert(QStringLiteral("composers"), names);
        }
    }

    // Keyed by composition and looked up by a track's grp. Works with a single part here are not
    // read, so their tracks find no entry and get no heading.
    QHash<qint64, AlbumWorkRow> works;
    QList<TrackWorkRow> tracks;
    bool read = false;
    {
        QSqlQuery workRows(db), trackRows(db);
        workRows.setForwardOnly(true);
        trackRows.setForwardOnly(true);
        if (workRows.prepare(QStringLiteral(
                "SELECT ac.composition, ac.title, coalesce(ac.catno,''), coalesce(ac.composer_name,''), ac.nparts_all "
                "FROM albums a JOIN album_composition ac ON ac.album=a.id WHERE a.dir=? AND ac.nparts_here>1"))
            && trackRows.prepare(QStringLiteral("SELECT tc.idx, tc.grp, tc.composition FROM albums a JOIN "
                                                "track_composition tc ON tc.album=a.id WHERE a.dir=? ORDER BY tc.idx"))) {
            workRows.addBindValue(dir);
            trackRows.addBindValue(dir);
            if (workRows.exec() && trackRows.exec()) {
                // Headings need both results, so one failed query ends the work with the composers
                // alone.
                read = true;
                while (workRows.next())
                    works.insert(workRows.value(0).toLongLong(),
                                 {workRows.value(1).toString(), workRows.value(2).toString(),
                                  workRows.value(3).toString(), workRows.value(4).toInt()});
                while (trackRows.next())
                    tracks.append({trackRows.value(1).toLongLong(), trackRows.value(2).toLongLong(),
                                   trackRows.value(0).toInt()});
            }
        }
    }
    if (!read)
        return answer;

    QString albumTitle, albumArtists;
    {
        QSqlQuery album(db);
        album.setForwardOnly(true);
        if (album.prepare(QStringLiteral("SELECT coalesce(title,''), coalesce(artist,'') || ' ' || "
                                         "coalesce(shelf_artist,'') FROM albums WHERE dir=?"))) {
            album.addBindValue(dir);
            if (album.exec() && album.next()) {
                // Folded like the work titles below, so both sides compare in the same form. If
                // this row cannot be read, the texts stay empty and no heading is held back for
                // repeating the album title.
                albumTitle = Library::fold(album.value(0).toString());
                albumArtists = Library::fold(album.value(1).toString());
            }
        }
    }

    QVariantMap heads;
    QSet<int> covered;
    QString lastKey;
    int lastHead = -1;
    // Together with the empty lastKey this makes the first run open a heading of its own; a real
    // key holds at least the bar.
    int lastCovered = -2;
    for (qsizetype start = 0; start < tracks.size();) {
        qsizetype end = start + 1;
        // A run is a stretch of neighbouring tracks in one group. Tracks 0 to 2 in group 7, 3 in
        // group 9 and 4 to 5 in group 7 make three runs, and the middle one is too short for a
        // heading.
        while (end < tracks.size() && tracks.at(end).grp == tracks.at(start).grp
               && tracks.at(end).idx == tracks.at(end - 1).idx + 1)
            ++end;
        const TrackWorkRow &first = tracks.at(start);
        const int length = int(end - start);
        const qsizetype runStart = start;
        // Moved on before the continue statements below, which would otherwise repeat the same run
        // for ever; runStart keeps the beginning for the covered set.
        start = end;
        const auto work = works.constFind(first.grp);
        if (length < 2 || work == works.cend())
            continue;
        const QString title = Library::fold(work->title);
        const QString composer = Library::fold(work->composer);
        // A record that is this very work by this composer needs no heading over it.
        if (!albumTitle.isEmpty() && albumTitle == title) {
            // The heading is kept when the work's composer is named but does not appear in the
            // artist texts, even though the titles agree.
            const QString trimmed = composer.trimmed();
            if (trimmed.isEmpty() || albumArtists.contains(trimmed))
                continue;
        }
        const QString key = title + QLatin1Char('|') + composer;
        // Tracks 0 to 3 in one group and 4 to 6 in another, with equal title and composer, share
        // the heading at 0 with 7 parts. Its "all" stays that of the first group.
        if (key == lastKey && first.idx == lastCovered + 1) {
            // The same work goes on under another grouping of the record.
            const QString at = QString::number(lastHead);
            QVariantMap head = heads.value(at).toMap();
            head.insert(QStringLiteral("parts"), head.value(QStringLiteral("parts")).toInt() + length);
            heads.insert(at, head);
        } else {
            QVariantMap head{{QStringLiteral("title"), work->title},
                             {QStringLiteral("composer"), work->composer},
                             {QStringLiteral("parts"), length},
                             {QStringLiteral("all"), work->all}};
            // The catalogue number is sent separately only when the title does not already show
            // it.
            if (!work->catno.isEmpty() && !work->title.contains(work->catno, Qt::CaseInsensitive))
                head.insert(QStringLiteral("catno"), work->catno);
            heads.insert(QString::number(first.idx), head);
            lastKey = key;
            lastHead = first.idx;
        }
        // Only tracks under a heading are marked, and only these are given movement names later.
        for (qsizetype k = runStart; k < end; ++k)
            covered.insert(tracks.at(k).idx);
        lastCovered = tracks.at(end - 1).idx;
    }
    if (heads.isEmpty())
        return answer;
    answer.insert(QStringLiteral("heads"), heads);
    // Headings come from the library alone; the matcher is needed only for movement titles, so
    // without it the answer is returned with the headings in place.
    if (!matcher || !matcher->isOpen())
        return answer;

    QList<qint64> parts;
    for (const TrackWorkRow &track : std::as_const(tracks)) {
        if (covered.contains(track.idx))
            parts.append(track.composition);
    }
    const QHash<qint64, mb::CompositionInfo> infos = matcher->compositionInfo(parts);
    QVariantMap movements;
    for (const TrackWorkRow &track : std::as_const(tracks)) {
        if (!covered.contains(track.idx))
            continue;
        const QString name = shortPartName(infos.value(track.composition).title, works.value(track.grp).title);
        // A track whose short name comes out empty is left out of the map.
        if (!name.isEmpty())
            movements.insert(QString::number(track.idx), name);
    }
    if (!movements.isEmpty())
        answer.insert(QStringLiteral("movements"), movements);
    return answer;
}

} // namespace velmora
