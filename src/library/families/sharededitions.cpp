/*
 * Brings the sister folders of a multi-disc album onto one release, chosen among those they
 * already carry. For each folder given it reads the work and medium count, gathers the sisters
 * under the same parent, tests the candidate releases against all of them, and rewrites the strays
 * in one transaction per group. Groups of one folder, of one release, or with a listener's choice
 * in them are left as they are. A failure ends the run with -1, but groups committed before it
 * stay moved.
 */
#include "sharededitions.h"

#include "library/details/versionfacts.h"
#include "library/details/whichchoice.h"
#include "library/families/partverdict.h"
#include "library/families/titlefold.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/matcher.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora::family {

namespace {

// The same bound as the LIMIT 200 written in the siblings query. The smaller of the two wins, so
// raise them together.
constexpr int kGroupLimit = 200;

// One row of the siblings query. The fields stand in the order in which the braces in
// sharedEditions fill them, so a new field must be matched there.
struct Sister
{
    QString dir;
    QString mbid;
    int partFirst = 0;
    QString tracklist;
    QString title;
    bool chosen = false;
};

// The edition whose discs every sister is exactly, tried from the most carried; empty when none
// is, "!" when the album database failed to answer.
QString sharedEdition(mb::Matcher &reader, const QList<Sister> &group, int media)
{
    QStringList ids;
    QHash<QString, int> carried;
    for (const Sister &s : group) {
        if (!carried.contains(s.mbid))
            ids.append(s.mbid);
        ++carried[s.mbid];
    }
    // The stable sort keeps ties in order of first appearance, and the group arrives sorted by
    // part. Discs carrying A, B, B, A, C give A 2, B 2, C 1 and are tried as A, B, C.
    std::stable_sort(ids.begin(), ids.end(),
                     [&carried](const QString &a, const QString &b) { return carried.value(a) > carried.value(b); });
    for (const QString &m : std::as_const(ids)) {
        // The count of failed questions is compared before and after each question. That tells a
        // database that did not answer from a release that has no tracks; without it a failure
        // would pass for "no shared edition".
        const int failures = reader.failedQuestions();
        const mb::TrackList list = reader.trackList(m);
        if (reader.failedQuestions() != failures)
            return QStringLiteral("!");
        // The release must have as many media as the sisters' part_of, so disc 3 of 5 cannot land
        // on a release of 4.
        if (list.titles.isEmpty() || list.discEnds.size() != media)
            continue;
        const QStringList formats = reader.editionByMbid(m).formats;
        if (reader.failedQuestions() != failures)
            return QStringLiteral("!");
        // Each sister must be judged to be the very disc it is already filed as: the verdict
        // "part", with first and last both its partFirst. One folder that fits another disc, a run
        // of discs or nothing rules the release out.
        const bool all = std::all_of(group.begin(), group.end(), [&](const Sister &s) {
            const PartVerdict v = classifyPart(tracklistSecondsOf(s.tracklist), list.seconds, list.discEnds, formats,
                                               discNumberOf(s.dir, s.title));
            return v.why == QLatin1String("part") && v.first == s.partFirst && v.last == s.partFirst;
        });
        if (all)
            return m;
    }
    return {};
}

// Runs inside the caller's transaction; on false the caller rolls back the whole group.
bool writeSharedIdentity(QSqlDatabase &db, const QString &dir, const QString &mbid, const QString &coversFolderUrl)
{
    return writeIdentity(db, dir, mbid, QStringLiteral("MB_OK"), QStringLiteral("the same edition as the other CDs of this album"),
                         1.0, coversFolderUrl, "shared edition: identity");
}

} // namespace

int sharedEditions(QSqlDatabase &db, mb::Matcher &reader, const QStringList &dirs, const QString &coversFolderUrl)
{
    if (dirs.isEmpty() || !reader.isOpen())
        return 0;
    QSqlQuery self(db);
    // Gives a row only for an identified folder that is a numbered part of a release with several
    // media, and whose part was worked out from its present derived_from. IS also lets two NULLs
    // match, which = would not.
    self.prepare(
        QStringLiteral("SELECT work_id, part_of FROM enrich_album WHERE dir=? AND mb_status='MB_OK' AND part_from "
                       "IS derived_from AND part_first > 0 AND part_of > 1"));
    QSqlQuery siblings(db);
    siblings.setForwardOnly(true);
    // The two bounds on dir are a prefix search: '0' is the character right after '/', so for the
    // parent /m/Box the folder /m/Box/CD1 lies inside and /m/Box2 outside. The instr test then
    // keeps direct children only: the text from position 6 + 2 = 8 is "CD1" for the first, while
    // "CD1/scans" has a slash and drops out.
    siblings.prepare(QStringLiteral(
        "SELECT e.dir, e.mbid, e.part_first, coalesce(a.tracklist,''), coalesce(a.title,''), EXISTS (SELECT 1 FROM "
        "listener_version l WHERE l.dir=e.dir AND l.chosen_mbid IS NOT NULL) FROM enrich_album e JOIN albums a ON "
        "a.dir=e.dir WHERE e.dir >= ? AND e.dir < ? AND instr(substr(e.dir, ?), '/')=0 AND e.work_id=? AND e.part_of=? "
        "AND e.mb_status='MB_OK' AND e.part_from IS e.derived_from AND e.part_first > 0 ORDER BY e.part_first, e.dir "
        "LIMIT 200"));
    int moved = 0;
    QSet<QString> handled;
    for (const QString &dir : dirs) {
        self.bindValue(0, dir);
        if (!execLogged(self, "shared editions: self"))
            return -1;
        if (!self.next())
            continue;
        const QString work = self.value(0).toString();
        const int media = self.value(1).toInt();
        self.finish();
        const int slash = int(dir.lastIndexOf(QLatin1Char('/')));
        // A folder directly under the root, or a path without a slash, has no usable parent and is
        // passed over.
        const QString parent = slash > 0 ? dir.left(slash) : QString();
        if (parent.isEmpty())
            continue;
        const QString key = parent + QLatin1Char('|') + work;
        if (handled.contains(key))
            continue;
        // Marked before the group is judged, so a group that is turned down is not read and
        // compared again for each of its other discs in dirs.
        handled.insert(key);

        siblings.bindValue(0, parent + QLatin1Char('/'));
        siblings.bindValue(1, parent + QLatin1Char('0'));
        siblings.bindValue(2, int(parent.size()) + 2);
        siblings.bindValue(3, work);
        siblings.bindValue(4, media);
        if (!execLogged(siblings, "shared editions: siblings"))
            return -1;
        QList<Sister> group;
        QSet<QString> releases;
        bool chosen = false;
        while (siblings.next() && group.size() < kGroupLimit) {
            Sister s{siblings.value(0).toString(), siblings.value(1).toString(), siblings.value(2).toInt(),
                     siblings.value(3).toString(), siblings.value(4).toString(), siblings.value(5).toBool()};
            releases.insert(s.mbid);
            chosen = chosen || s.chosen;
            group.append(s);
        }
        // Closes the read before the group is written, and readies the statement for the next
        // folder's values.
        siblings.finish();
        // A listener's which-album answer on any sister is theirs to keep.
        if (group.size() < 2 || releases.size() < 2 || chosen)
            continue;
        // The answer, when it is a release, is the mbid of at least one sister. The search for
        // templateDir below relies on that, as it uses its result without a check.
        const QString shared = sharedEdition(reader, group, media);
        if (shared == QLatin1String("!"))
            return -1;
        if (shared.isEmpty())
            continue;
        // Every moved CD takes its artist and the database identity from the first sister on the edition.
        const QString templateDir
            = std::find_if(group.cbegin(), group.cend(), [&](const Sister &s) { return s.mbid == shared; })->dir;

        // One transaction for the group: either all its strays move or none does.
        SqlTransaction tx(db, "shared edition");
        if (!tx.begin())
            return -1;
        QSqlQuery keep(db);
        // Runs after writeSharedIdentity on the same folder, so that these values are the ones
        // that stand. The new derived_from is the row's own mbid followed by the template's text
        // from its first '|': mbid r1 and a template of "r0|55" give "r1|55". A template without
        // '|' changes no row, and the statement still succeeds.
        keep.prepare(QStringLiteral(
            "UPDATE enrich_album SET work_id=?, mb_artist=s.mb_artist, derived_from=mbid || substr(s.derived_from, "
            "instr(s.derived_from, '|')) FROM (SELECT mb_artist, derived_from FROM enrich_album WHERE dir=?) s WHERE "
            "enrich_album.dir=? AND instr(s.derived_from, '|') > 0"));
        QStringList movedHere;
        for (const Sister &s : std::as_const(group)) {
            if (s.mbid == shared)
                continue;
            if (!writeSharedIdentity(db, s.dir, shared, coversFolderUrl)) {
                tx.rollback();
                return -1;
            }
            keep.bindValue(0, work);
            keep.bindValue(1, templateDir);
            keep.bindValue(2, s.dir);
            if (!execLogged(keep, "shared edition: keep the family")) {
                tx.rollback();
                return -1;
            }
            movedHere.append(s.dir);
        }
        if (!tx.commit())
            return -1;
        // Logged only after the commit, so the log names no move that was rolled back.
        for (const QString &d : std::as_const(movedHere))
            qInfo().noquote() << QStringLiteral("[librarian] ίδια έκδοση με τα άλλα CD: %1 → %2").arg(d, shared);
        moved += int(movedHere.size());
    }
    return moved;
}

} // namespace velmora::family
