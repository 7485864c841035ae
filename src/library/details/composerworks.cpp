// The works of a composer that the library holds.
#include "library/details/builders.h"
#include "library/details/worktitles.h"
#include "library/queries/searchfold.h"
#include "library/details/detailrows.h"

#include "records/matcher.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace {

// One canonical work of the composer while the library's rows are read.
struct CanonWork
{
    qint64 canon = 0;
    // The id the album database is asked with for the larger works; the library's own grouping
    // goes by canon.
    qint64 composition = 0;
    QString title;
    QString catno;
    QSet<QString> perfs;
    // A subset of perfs: the performances whose record holds all the parts.
    QSet<QString> complete;
    QStringList dirs;                 // one per performance, complete ones first
    QHash<QString, QString> dirOfPerf; // performance key -> its folder in dirs
};

// Limits only the list handed out; "total" still counts the rows beyond it.
constexpr int rowsKept = 300;
constexpr int dirsPerRow = 3;

} // namespace

namespace velmora {

// Reads the composer's rows into one CanonWork per canon, gathers those under a shared larger
// work, then sorts and cuts the result. Without an open album-database reader every work keeps its
// own row and "life" is left out.
QVariantMap composerWorksOf(const QString &name, QSqlDatabase &db, mb::Matcher *matcher)
{
    if (name.isEmpty() || !db.isOpen())
        return {};
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    if (!rows.prepare(QStringLiteral(
            "SELECT ac.canon, ac.composition, ac.title, coalesce(ac.catno,''), ac.perf, ac.nparts_here, ac.nparts_all, "
            "a.dir, coalesce(a.cover,'')<>'' FROM album_composition ac JOIN albums a ON a.id=ac.album WHERE "
            "ac.composer=?")))
        return {};
    rows.addBindValue(sortKey(name));
    if (!rows.exec())
        return {};

    // Folders whose album has a cover, filled as the rows arrive; a folder is entered before the
    // code below asks about it.
    QSet<QString> sleeved;
    QHash<qint64, CanonWork> works;
    // The hash has no order of its own, so this list keeps the later passes in reading order.
    QList<qint64> visit; // canons in the order first read
    while (rows.next()) {
        const qint64 canon = rows.value(0).toLongLong();
        const QString perf = rows.value(4).toString();
        const QString dir = rows.value(7).toString();
        if (rows.value(8).toBool())
            sleeved.insert(dir);
        auto work = works.find(canon);
        // The first row of a canon supplies its title, catalogue number and composition; later
        // rows add only performances and folders.
        if (work == works.end()) {
            visit.append(canon);
            work = works.insert(canon, CanonWork{canon, rows.value(1).toLongLong(), rows.value(2).toString(),
                                                 rows.value(3).toString(), {}, {}, {}, {}});
        }
        if (work->perfs.contains(perf)) {
            // Another record of a counted performance only lends a sleeve the first one lacks.
            const QString stored = work->dirOfPerf.value(perf);
            if (sleeved.contains(dir) && !sleeved.contains(stored)) {
                // The folder is swapped in place, so a complete performance keeps its position
                // ahead of the partial ones.
                const qsizetype at = work->dirs.indexOf(stored);
                if (at >= 0)
                    work->dirs[at] = dir;
                work->dirOfPerf.insert(perf, dir);
            }
            continue;
        }
        work->perfs.insert(perf);
        work->dirOfPerf.insert(perf, dir);
        // Four of four parts counts as complete and goes to the front; three of four goes to the
        // end. Among complete ones the last read therefore stands first.
        if (rows.value(5).toInt() >= rows.value(6).toInt()) {
            work->complete.insert(perf);
            work->dirs.prepend(dir);
        } else {
            work->dirs.append(dir);
        }
    }
    rows.finish();

    // Works gathered under the larger work the album database puts them in.
    QHash<qint64, QString> parentOf;
    // Keyed by the parent's title, so works whose parents share a title gather in one row.
    QHash<QString, QList<qint64>> underParent;
    const bool reader = matcher && matcher->isOpen();
    if (reader) {
        QList<qint64> compositions;
        compositions.reserve(visit.size());
        for (qint64 canon : std::as_const(visit))
            compositions.append(works.value(canon).composition);
        const QHash<qint64, mb::CompositionInfo> infos = matcher->compositionInfo(compositions);
        for (qint64 canon : std::as_const(visit)) {
            const auto info = infos.constFind(works.value(canon).composition);
            if (info == infos.cend())
                continue;
            // A null parent leaves the work out of both maps, and it gets a row of its own below.
            if (const mb::ParentWork *parent = smallestCollection(info->parents)) {
                parentOf.insert(canon, parent->title);
                underParent[parent->title].append(canon);
            }
        }
    }

    QList<ComposerWorkRow> made;
    QSet<qint64> placed;
    for (qint64 canon : std::as_const(visit)) {
        // A gathered row places all its works at the first one's turn; without this check each of
        // the others would make the same row again.
        if (placed.contains(canon))
            continue;
        ComposerWorkRow row;
        QList<qint64> covers;
        const QString parent = parentOf.value(canon);
        // A larger work needs at least two held works to become a row. With three held, one row
        // carries the parent's title and three canons; with one held, the work keeps its own title
        // and number.
        if (!parent.isEmpty() && underParent.value(parent).size() >= 2) {
            covers = underParent.value(parent);
            row.title = parent;
        } else {
            covers = {canon};
            row.title = works.value(canon).title;
            row.catno = works.value(canon).catno;
        }
        for (qint64 c : std::as_const(covers)) {
            const CanonWork &work = works[c];
            placed.insert(c);
            row.canons.append(c);
            // United as sets, so a performance key found under several gathered works counts once.
            row.performances.unite(work.perfs);
            row.complete.unite(work.complete);
        }
        // Sleeves first, at most three folders in all.
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass takes only folders with a cover, the second fills up with the rest.
            // From A, B, C, D where only C has a cover, the row gets C, A, B. The break leaves
            // just the innermost loop, but the size test stops the other works from adding more.
            for (qint64 c : std::as_const(covers)) {
                for (const QString &dir : works[c].dirs) {
                    if (row.dirs.size() >= dirsPerRow)
                        break;
                    if ((pass == 1 || sleeved.contains(dir)) && !row.dirs.contains(dir))
                        row.dirs.append(dir);
                }
            }
        }
        made.append(row);
    }
    // Sorting comes before the cut, so the rows kept are the first in the final order and not the
    // first read.
    sortComposerWorks(made);

    QVariantMap answer;
    // Taken before the cut: 450 rows made give a total of 450 and a list of 300.
    answer.insert(QStringLiteral("total"), int(made.size()));
    QVariantList list;
    for (qsizetype k = 0; k < made.size() && k < rowsKept; ++k) {
        const ComposerWorkRow &row = made.at(k);
        QVariantList canons;
        for (qint64 c : row.canons)
            canons.append(c);
        list.append(QVariantMap{{QStringLiteral("title"), row.title},
                                {QStringLiteral("catno"), row.catno},
                                {QStringLiteral("canons"), canons},
                                {QStringLiteral("perfs"), int(row.performances.size())},
                                {QStringLiteral("complete"), int(row.complete.size())},
                                {QStringLiteral("works"), int(row.canons.size())},
                                {QStringLiteral("dirs"), row.dirs}});
    }
    answer.insert(QStringLiteral("rows"), list);
    if (reader) {
        const QPair<QString, QString> life = matcher->artistLife(name);
        // Keeps the first four characters of both texts, so 1770-12-16 would give 1770. An empty
        // second text stays as an empty entry, so the list has two items whenever it is present.
        if (!life.first.isEmpty())
            answer.insert(QStringLiteral("life"), QStringList{life.first.left(4), life.second.left(4)});
    }
    return answer;
}

} // namespace velmora
