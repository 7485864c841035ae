#include "boxparts.h"

#include "library/details/versionfacts.h"
#include "library/families/partverdict.h"
#include "library/families/titlefold.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/matcher.h"

#include <QtCore/QList>
#include <QtCore/QVariant>
#include <QtSql/QSqlQuery>

namespace velmora::family {

namespace {

constexpr int kOtherEditionsLooked = 120;

struct Picked
{
    QString dir;
    QString mbid;
    QString derivedFrom;
    QString tracklist;
    QString title;
};

struct Answer
{
    const Picked *row = nullptr;
    PartVerdict verdict;
    QString boxAlbum;
};

struct Candidate
{
    PartVerdict verdict;
    int media = 0;
};

bool weak(const QString &why)
{
    return why == QLatin1String("no-fit") || why == QLatin1String("name-only") || why == QLatin1String("name-beyond")
           || why == QLatin1String("tie");
}

QStringList formatsOf(const mb::Matcher &reader, const QString &mbid, const mb::TrackList &list)
{
    return list.discEnds.size() >= 2 ? reader.editionByMbid(mbid).formats : QStringList();
}

// The verdict a sibling edition gives when the identified edition fits only by name or not at
// all; why is empty when no candidate is taken.
PartVerdict fromOtherEditions(const mb::Matcher &reader, const Picked &row, const mb::TrackList &release,
                              const QList<int> &lengths, int disc, const QString &word)
{
    const bool titled = !release.titles.isEmpty();
    const int trackCount = titled ? int(release.seconds.size()) : 0;
    const int media = titled ? int(release.discEnds.size()) : 0;
    const qint64 album = reader.editionByMbid(row.mbid).albumId;
    QList<Candidate> candidates;
    int looked = 0;
    for (const QString &other : reader.editionsOfAlbum(album)) {
        if (other == row.mbid)
            continue;
        if (++looked > kOtherEditionsLooked)
            break;
        const mb::TrackList list = reader.trackList(other);
        if (list.titles.isEmpty() || list.discEnds.isEmpty())
            continue;
        const PartVerdict v = classifyPart(lengths, list.seconds, list.discEnds, formatsOf(reader, other, list), disc);
        Candidate c{v, int(list.discEnds.size())};
        if (v.why == QLatin1String("part") || v.why == QLatin1String("part-by-name")) {
            c.verdict.why = QStringLiteral("part-sibling");
        } else if (v.why == QLatin1String("multi-part")) {
            c.verdict.why = QStringLiteral("multi-part-sibling");
        } else if ((v.why == QLatin1String("whole") || v.why == QLatin1String("whole-layers"))
                   && (trackCount < 1 || trackCount <= list.seconds.size())) {
            c.verdict.why = QStringLiteral("whole-sibling");
        } else {
            continue;
        }
        candidates.append(c);
    }
    if (candidates.isEmpty())
        return {};
    if (disc >= 1) {
        for (const Candidate &c : std::as_const(candidates)) {
            if (c.verdict.first == disc && c.verdict.last == disc)
                return c.verdict;
        }
        // A disc number that no other edition bears out is better than a medium it contradicts.
        if (word.startsWith(QLatin1String("name")))
            return {};
    }
    for (const Candidate &c : std::as_const(candidates)) {
        if (c.media == media)
            return c.verdict;
    }
    return candidates.first().verdict;
}

QVariant intOrNull(int value, bool present)
{
    return present ? QVariant(value) : QVariant(QMetaType(QMetaType::Int));
}

} // namespace

int stepPartsBatch(QSqlDatabase &db, mb::Matcher &reader, int batch, const std::function<bool()> &stop, int *looked,
                   int *parts, QStringList *newParts)
{
    if (looked)
        *looked = 0;
    if (parts)
        *parts = 0;
    if (newParts)
        newParts->clear();
    if (!reader.isOpen())
        return 2;

    QList<Picked> picked;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        pick.prepare(QStringLiteral(
            "SELECT e.dir, e.mbid, e.derived_from, coalesce(a.tracklist,''), coalesce(a.title,'') FROM enrich_album e "
            "INDEXED BY i_ea_part CROSS JOIN albums a ON a.dir=e.dir WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL "
            "AND e.derived_from IS NOT NULL AND e.part_from IS NOT e.derived_from AND substr(e.derived_from, 1, "
            "length(e.mbid) + 1) = e.mbid || '|' LIMIT ?"));
        pick.addBindValue(batch + 1);
        if (!execLogged(pick, "stepParts: pick"))
            return 2;
        while (pick.next())
            picked.append({pick.value(0).toString(), pick.value(1).toString(), pick.value(2).toString(),
                           pick.value(3).toString(), pick.value(4).toString()});
    }
    if (picked.isEmpty())
        return 0;
    bool more = false;
    if (picked.size() > batch) {
        picked.removeLast();
        more = true;
    }

    // The album database is asked before the write lock is taken.
    QList<Answer> answers;
    answers.reserve(picked.size());
    for (const Picked &row : std::as_const(picked)) {
        if (stop && stop()) {
            more = true;
            break;
        }
        const int failures = reader.failedQuestions();
        const mb::TrackList release = reader.trackList(row.mbid);
        const bool titled = !release.titles.isEmpty();
        const QStringList formats = titled ? formatsOf(reader, row.mbid, release) : QStringList();
        // A release that could not be read must never be written down as fitting nothing.
        if (reader.failedQuestions() != failures)
            return 2;
        const QList<int> lengths = tracklistSecondsOf(row.tracklist);
        const int disc = discNumberOf(row.dir, row.title);
        Answer answer;
        answer.row = &row;
        answer.verdict = classifyPart(lengths, titled ? release.seconds : QList<int>(),
                                      titled ? release.discEnds : QList<int>(), formats, disc);
        const QString word = answer.verdict.why;
        if (weak(word)) {
            const PartVerdict sibling = fromOtherEditions(reader, row, release, lengths, disc, word);
            if (reader.failedQuestions() != failures)
                return 2;
            if (!sibling.why.isEmpty()) {
                answer.verdict = sibling;
            } else if (titled) {
                const PartVerdict byTitles =
                    partByTitles(tracklistTitles(row.tracklist), release.titles, release.discEnds);
                if (byTitles.first > 0)
                    answer.verdict = byTitles;
            }
        }
        const PartVerdict &v = answer.verdict;
        if (v.first > 0 && v.last == v.first && !v.soft
            && (v.why == QLatin1String("part") || v.why == QLatin1String("part-by-name"))) {
            const qint64 album = reader.boxPartAlbum(row.mbid, v.first);
            if (reader.failedQuestions() != failures)
                return 2;
            if (album > 0)
                answer.boxAlbum = QStringLiteral("rg:%1").arg(album);
        }
        answers.append(answer);
    }

    QSqlQuery up(db);
    up.prepare(QStringLiteral(
        "UPDATE enrich_album SET part_first=?, part_last=?, part_of=?, part_soft=?, part_why=?, box_album=?, "
        "part_from=?, works_from=NULL WHERE dir=? AND derived_from=? AND EXISTS (SELECT 1 FROM albums WHERE dir=? AND "
        "coalesce(tracklist,'')=? AND coalesce(title,'')=?)"));
    SqlTransaction tx(db, "stepParts");
    if (!tx.begin())
        return 2;
    int lookedCount = 0;
    int hardParts = 0;
    QStringList becameParts;
    const QVariant noText{QMetaType(QMetaType::QString)};
    for (const Answer &answer : std::as_const(answers)) {
        const PartVerdict &v = answer.verdict;
        const Picked &row = *answer.row;
        up.bindValue(0, intOrNull(v.first, v.first >= 0));
        up.bindValue(1, intOrNull(v.last, v.last >= 0));
        up.bindValue(2, intOrNull(v.of, v.of >= 1));
        up.bindValue(3, intOrNull(1, v.soft));
        up.bindValue(4, v.why);
        up.bindValue(5, answer.boxAlbum.isEmpty() ? noText : QVariant(answer.boxAlbum));
        up.bindValue(6, row.derivedFrom);
        up.bindValue(7, row.dir);
        up.bindValue(8, row.derivedFrom);
        up.bindValue(9, row.dir);
        up.bindValue(10, row.tracklist);
        up.bindValue(11, row.title);
        if (!execLogged(up, "stepParts: up")) {
            tx.rollback();
            return 2;
        }
        ++lookedCount;
        if (v.first > 0 && !v.soft)
            ++hardParts;
        if (newParts && v.first > 0 && v.of > 1 && up.numRowsAffected() > 0)
            becameParts.append(row.dir);
    }
    if (!tx.commit())
        return 2;
    if (looked)
        *looked = lookedCount;
    if (parts)
        *parts = hardParts;
    if (newParts)
        *newParts = becameParts;
    return more ? 1 : 0;
}

} // namespace velmora::family
