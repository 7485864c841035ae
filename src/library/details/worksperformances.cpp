// The performances of a list of works, laid out in part columns where the album database knows
// the parts.
#include "library/details/detailsworker.h"

#include "library/details/detailrows.h"
#include "library/names/years.h"
#include "records/matcher.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace {

// One performance while the answer is built.
struct PerfTally
{
    // The folder of the best-ranked record, which may differ from playDir.
    QString dir;
    int rank = -1;
    QSet<qint64> works;
    int parts = 0;
    int seconds = 0;
    // Starts true and is lowered by the first counted record that holds fewer parts than its work
    // has.
    bool complete = true;
    QHash<qint64, int> partSeconds;
    // The first composition met for each part, used to look up its title and parents.
    QHash<qint64, qint64> partCompositions;
    QList<qint64> partOrder;
    // The folder of the first record whose parts were read. The indexes in partTrack are valid
    // only within this folder.
    QString playDir;
    QHash<qint64, int> partTrack;
};

constexpr int worksLookedUp = 60;
// Limits the records of one work, not the joined rows, since it is applied before the tracks are
// added.
constexpr int recordsPerWork = 300;
constexpr int columnsKept = 120;

// The name of a work among several: its quoted name, else its number, else its whole title.
QString workShortName(const QString &title)
{
    // Accepts straight and curly quotes. Symphony No. 3 "Eroica" gives Eroica, and Sonata No. 14
    // in C gives No. 14.
    static const QRegularExpression quoted(QStringLiteral("[\\x{201C}\"]([^\\x{201D}\"]+)[\\x{201D}\"]"));
    static const QRegularExpression number(QStringLiteral("\\bno\\.\\s*\\d+"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch name = quoted.match(title);
    if (name.hasMatch())
        return name.captured(1);
    const QRegularExpressionMatch numbered = number.match(title);
    if (numbered.hasMatch())
        return numbered.captured(0);
    return title;
}

// "Sonata No. 2: III. Scherzo" is shown as "III. Scherzo".
QString partTitle(const QString &title)
{
    // The last separator counts, so "Suite: Act 1: Dance" becomes "Dance". A title that begins or
    // ends with the separator is kept whole.
    const qsizetype at = title.lastIndexOf(QLatin1String(": "));
    if (at > 0 && at + 2 < title.size())
        return title.mid(at + 2);
    return title;
}

} // namespace

// Works in three passes: it tallies each performance over the asked works, turns the parts met
// into sorted and merged columns if the matcher is open, then writes one row for each performance
// with its seconds in those columns. Without columns the rows carry totals only.
QVariantMap velmora::DetailsWorker::worksPerformancesCompute(const QList<qint64> &canons, QSqlDatabase &db, velmora::mb::Matcher *matcher)
{
    using velmora::PerfListRow;
    if (canons.isEmpty() || !db.isOpen())
        return {};
    // The records of a work with their tracks of it, in one statement: each record's rows in a
    // row, its tracks by index (no track row: one row whose track columns are NULL).
    QSqlQuery work(db);
    work.setForwardOnly(true);
    if (!work.prepare(QStringLiteral("SELECT w_perf, w_dir, w_face, w_here, w_all, w_first, w_last, w_tracklist, w_album, "
                                     "w_composition, tc.canon, tc.composition, tc.idx FROM (SELECT ac.perf AS w_perf, "
                                     "a.dir AS w_dir, coalesce(a.face,0) AS w_face, ac.nparts_here AS w_here, "
                                     "ac.nparts_all AS w_all, ac.first_idx AS w_first, ac.last_idx AS w_last, "
                                     "coalesce(a.tracklist,'') AS w_tracklist, a.id AS w_album, ac.composition AS "
                                     "w_composition FROM album_composition ac JOIN albums a ON a.id=ac.album WHERE "
                                     "ac.canon=? LIMIT %1) LEFT JOIN track_composition tc ON tc.album=w_album AND "
                                     "tc.grp=w_composition ORDER BY w_album, w_composition, tc.idx")
                          .arg(recordsPerWork)))
        return {};

    // Kept across all the works, so a performance that covers several of them ends as one row. The
    // separate list remembers the order of arrival, which the hash loses.
    QHash<QString, PerfTally> tallies;
    QStringList order;
    QHash<qint64, QJsonArray> trackLists;
    for (qsizetype w = 0; w < canons.size() && w < worksLookedUp; ++w) {
        const qint64 canon = canons.at(w);
        work.bindValue(0, canon);
        if (!work.exec())
            return {};
        // Begins empty for each work: a performance counts once within a work but again for the
        // next one.
        QSet<QString> counted;
        // The record whose rows are being read, and whether its tracks still add parts.
        qint64 album = 0, composition = 0;
        bool first = true, adding = false;
        PerfTally *tally = nullptr;
        const QJsonArray *tracks = nullptr;
        QString dir;
        QSet<qint64> seen;
        qint64 previous = 0;
        while (work.next()) {
            const qint64 rowAlbum = work.value(8).toLongLong();
            const qint64 rowComposition = work.value(9).toLongLong();
            // A change of album or composition starts a new record. This relies on the ORDER BY,
            // which keeps the rows of a record together. The first flag covers the opening row,
            // whose ids could otherwise equal the initial zeros.
            if (first || rowAlbum != album || rowComposition != composition) {
                first = false;
                album = rowAlbum;
                composition = rowComposition;
                // Cleared for each record, so that the remaining track rows of one skipped below
                // add nothing.
                adding = false;
                seen.clear();
                previous = 0;
                const QString perf = work.value(0).toString();
                dir = work.value(1).toString();
                auto found = tallies.find(perf);
                if (found == tallies.end()) {
                    order.append(perf);
                    found = tallies.insert(perf, PerfTally());
                }
                // Points into the hash and holds only until the next insertion, which can happen
                // only when another record starts and the pointer is set again.
                tally = &*found;
                const int rank = work.value(2).toInt() == 1 ? 2 : 1;
                // Done before the check for a repeated performance, so a face record can supply
                // the folder even when its tracks are not counted.
                if (tally->rank < rank) {
                    tally->dir = dir;
                    tally->rank = rank;
                }
                // Two versions of one family are one performance: the first read counts.
                if (counted.contains(perf))
                    continue;
                counted.insert(perf);
                tally->works.insert(canon);
                const int here = work.value(3).toInt();
                tally->parts += here;
                // A record with 3 of 4 parts makes the whole performance incomplete, whatever its
                // other works hold.
                if (here < work.value(4).toInt())
                    tally->complete = false;

                // A record that holds several of the asked works is read once.
                auto parsed = trackLists.constFind(album);
                if (parsed == trackLists.cend())
                    parsed = trackLists.insert(album, QJsonDocument::fromJson(work.value(7).toString().toUtf8()).array());
                tracks = &*parsed;
                const int last = work.value(6).toInt();
                // Both ends of the range belong to the work. The size check covers a stored list
                // that is shorter than the range, or one that did not parse and is empty.
                for (int i = work.value(5).toInt(); i <= last && i < tracks->size(); ++i)
                    tally->seconds += velmora::trackSecondsAt(*tracks, i);

                if (!matcher)
                    continue;
                if (tally->playDir.isEmpty())
                    tally->playDir = dir;
                adding = true;
            }
            // Covers records that are not to be added and the single row of a record without
            // tracks, whose index is NULL.
            if (!adding || work.value(12).isNull())
                continue;
            const qint64 part = work.value(10).toLongLong();
            // A part that comes back after another ends what this record adds.
            if (part != previous && seen.contains(part)) {
                // With parts A, A, B, A the first two tracks go to A and the third to B; the
                // fourth stops the reading, so a repeat later on the record does not double A's
                // time.
                adding = false;
                continue;
            }
            seen.insert(part);
            previous = part;
            const int idx = work.value(12).toInt();
            // Runs for each track of the part, so one split into 200 and 100 seconds counts as
            // 300. What follows is done only for the part's first track.
            tally->partSeconds[part] += velmora::trackSecondsAt(*tracks, idx);
            if (tally->partCompositions.contains(part))
                continue;
            tally->partCompositions.insert(part, work.value(11).toLongLong());
            tally->partOrder.append(part);
            // A part first met in another folder gets no index, because it could not be played
            // from playDir.
            if (dir == tally->playDir)
                tally->partTrack.insert(part, idx);
        }
    }

    // Part columns, when the album database can name the parts.
    QList<PerfListRow> rows;
    // Runs parallel to rows: entry k lists the parts whose seconds are added up in column k. Each
    // insertion or removal must be made in both.
    QList<QList<qint64>> groups;
    QSet<qint64> wholeWorks;
    if (matcher && matcher->isOpen()) {
        QHash<qint64, int> rowOf;
        QList<qint64> compositions;
        for (const QString &perf : std::as_const(order)) {
            const PerfTally &tally = tallies[perf];
            for (qint64 part : tally.partOrder) {
                if (rowOf.contains(part))
                    continue;
                const int at = int(rows.size());
                rowOf.insert(part, at);
                PerfListRow row;
                row.work = part;
                row.parentPosition = 0;
                row.partNumber = 0;
                row.arrival = at;
                rows.append(row);
                // Parallel to rows only until the sort, which is why titles and positions are
                // filled in before it.
                compositions.append(tally.partCompositions.value(part, 0));
            }
        }
        const QHash<qint64, velmora::mb::CompositionInfo> infos = matcher->compositionInfo(compositions);
        QHash<qint64, int> askedAt;
        // Counts down so that a work asked for twice keeps its first position, the last insertion
        // winning.
        for (qsizetype k = canons.size() - 1; k >= 0; --k)
            askedAt.insert(canons.at(k), int(k));
        for (qsizetype k = 0; k < rows.size(); ++k) {
            PerfListRow &row = rows[k];
            const auto info = infos.constFind(compositions.at(k));
            if (info == infos.cend())
                continue;
            row.title = partTitle(info->title);
            for (const velmora::mb::ParentWork &parent : info->parents) {
                // A parent with a single child says nothing about order. The first one with more
                // supplies the number, and its position is -1 when it is not among the asked
                // works.
                if (parent.children <= 1)
                    continue;
                row.partNumber = parent.ordinal;
                row.parentPosition = askedAt.value(parent.canonicalId, -1);
                if (canons.size() > 1)
                    row.detail = workShortName(parent.title);
                break;
            }
        }
        // The cut comes after the sort, so it removes the last columns in display order, not the
        // last ones met.
        velmora::sortPerfList(rows);
        if (rows.size() > columnsKept)
            rows.resize(columnsKept);
        // Parts of one parent under one number make one column.
        QHash<QPair<int, int>, int> columnOf;
        QList<PerfListRow> kept;
        for (const PerfListRow &row : std::as_const(rows)) {
            // Without a number or an asked parent there is no slot to share, and the part keeps a
            // column of its own.
            const bool numbered = row.partNumber > 0 && row.parentPosition >= 0;
            const QPair<int, int> slot(row.parentPosition, row.partNumber);
            if (numbered && columnOf.contains(slot)) {
                // Two parts that are both number 2 of the first work share a column: the first
                // gives the title, and the seconds of both are added.
                groups[columnOf.value(slot)].append(row.work);
                continue;
            }
            if (numbered)
                columnOf.insert(slot, int(kept.size()));
            kept.append(row);
            groups.append(QList<qint64>{row.work});
        }
        rows = kept;
        // A track that is a whole asked work stands as no column beside its parts.
        const bool anyNumbered = std::any_of(rows.cbegin(), rows.cend(), [](const PerfListRow &r) { return r.partNumber > 0; });
        // Whole works are removed only when numbered parts exist; otherwise their columns may be
        // the only ones.
        if (anyNumbered) {
            const QSet<qint64> asked(canons.cbegin(), canons.cend());
            // Goes backwards so that a removal does not shift the entries still to be visited.
            for (qsizetype k = rows.size() - 1; k >= 0; --k) {
                if (asked.contains(rows.at(k).work)) {
                    wholeWorks.insert(rows.at(k).work);
                    rows.removeAt(k);
                    groups.removeAt(k);
                }
            }
        }
    }

    QVariantList list;
    list.reserve(order.size());
    for (const QString &perf : std::as_const(order)) {
        const PerfTally &tally = tallies[perf];
        // False for a performance whose only tracks are whole works taken out of the columns. It
        // has nothing to show beside the parts and is not called complete.
        const bool byParts = tally.partOrder.isEmpty()
            || std::any_of(tally.partOrder.cbegin(), tally.partOrder.cend(), [&](qint64 p) { return !wholeWorks.contains(p); });
        QVariantMap map{{QStringLiteral("dir"), tally.dir},
                        {QStringLiteral("works"), int(tally.works.size())},
                        {QStringLiteral("parts"), tally.parts},
                        {QStringLiteral("secs"), tally.seconds},
                        {QStringLiteral("complete"), tally.complete && tally.works.size() == canons.size() && byParts}};
        if (!rows.isEmpty()) {
            QVariantList ps, pi;
            qint64 sum = 0;
            for (const QList<qint64> &group : std::as_const(groups)) {
                // The index stays -1 when no part of the column has a track in playDir. Of
                // several, the first found is used, while the seconds of all are added.
                int seconds = 0, track = -1;
                for (qint64 part : group) {
                    seconds += tally.partSeconds.value(part, 0);
                    if (track < 0)
                        track = tally.partTrack.value(part, -1);
                }
                ps.append(seconds);
                pi.append(track);
                sum += seconds;
            }
            map.insert(QStringLiteral("ps"), ps);
            map.insert(QStringLiteral("pi"), pi);
            map.insert(QStringLiteral("pdir"), tally.playDir);
            // The total then agrees with the columns shown. A performance with no time in any of
            // them keeps the sum over its track ranges.
            if (sum > 0)
                map.insert(QStringLiteral("secs"), int(sum));
        }
        list.append(map);
    }
    QVariantMap answer{{QStringLiteral("rows"), list}, {QStringLiteral("works"), int(canons.size())}};
    // The keys follow the same order as ps and pi in each row, so the three lists are read by one
    // column number.
    if (!rows.isEmpty()) {
        QVariantList parts;
        for (const PerfListRow &row : std::as_const(rows))
            parts.append(QVariantMap{{QStringLiteral("key"), row.work},
                                     {QStringLiteral("title"), row.title},
                                     {QStringLiteral("of"), row.detail}});
        answer.insert(QStringLiteral("parts"), parts);
    }
    return answer;
}
