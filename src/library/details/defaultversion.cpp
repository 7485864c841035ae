/*
 * Picks one folder and one sound way as a family's default, and decides whether opening a folder
 * should lead there instead. defaultVersion reads the family's rows, makes a candidate of each way
 * of each folder and lets pickDefault compare them through rank; folderToOpen then holds the
 * winner's part range against that of the asked folder. Whether the output plays a format natively
 * comes from the probe the caller passes in. versionToOpenFor passes outputCanPlay, which reads
 * the process-wide probe under one mutex. When no default is found, the asked folder stays.
 */
#include "library/details/defaultversion.h"

#include "library/details/versionfacts.h"
#include "library/schema/dbutil.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QSet>
#include <QtSql/QSqlQuery>

#include <mutex>

namespace velmora::family {

namespace {

std::mutex &probeMutex()
{
    static std::mutex m;
    return m;
}

OutputProbe &installedProbe()
{
    static OutputProbe probe;
    return probe;
}

// Negative when a ranks before b, positive when b does, 0 on a complete tie; *step names the
// field that decided.
int rank(const DefaultCandidate &a, const DefaultCandidate &b, int *step)
{
    // Equal flags return 0 and leave *step alone, so the comparison moves on; the first difference
    // writes its step and ends it, with the side that has the flag ranked first.
    auto flag = [&](bool x, bool y, int s) {
        if (x == y)
            return 0;
        *step = s;
        return x ? -1 : 1;
    };
    if (int r = flag(a.known, b.known, Known))
        return r;
    if (int r = flag(a.starred, b.starred, Starred))
        return r;
    if (int r = flag(a.complete, b.complete, Complete))
        return r;
    if (int r = flag(a.lossless, b.lossless, Lossless))
        return r;
    // Compared only when the probe answered for both sides: 1 against 0 decides here, while 1
    // against -1 falls through to the later steps.
    if (a.native >= 0 && b.native >= 0) {
        if (int r = flag(a.native == 1, b.native == 1, Native))
            return r;
    }
    if (int r = flag(a.tracked, b.tracked, Tracked))
        return r;
    if (a.rateClass != b.rateClass) {
        *step = Rate;
        return a.rateClass > b.rateClass ? -1 : 1;
    }
    if (a.firstSeen != b.firstSeen) {
        *step = AddedLast;
        return a.firstSeen > b.firstSeen ? -1 : 1;
    }
    // Dates compare as text and the later one wins; an empty date loses to one that is there.
    if (a.editionDate != b.editionDate) {
        *step = Edition;
        if (a.editionDate.isEmpty() || b.editionDate.isEmpty())
            return a.editionDate.isEmpty() ? 1 : -1;
        return a.editionDate > b.editionDate ? -1 : 1;
    }
    *step = Tie;
    if (a.id == b.id)
        return 0;
    return a.id < b.id ? -1 : 1;
}

// Linear scan in which an equal candidate does not displace the earlier one. Passing the winner as
// skip yields the runner-up, and -1 skips nothing.
int bestOf(const QList<DefaultCandidate> &candidates, int skip)
{
    int best = -1;
    for (int i = 0; i < candidates.size(); ++i) {
        if (i == skip)
            continue;
        int step = 0;
        if (best < 0 || rank(candidates.at(i), candidates.at(best), &step) < 0)
            best = i;
    }
    return best;
}

struct PartRange
{
    int first = -1;
    int last = -1;
};

// A failed query and a folder without a row both leave -1 to -1. finish() frees the prepared
// statement so the caller can bind the next folder to it.
PartRange partRangeOf(QSqlQuery &q, const QString &dir)
{
    PartRange range;
    q.bindValue(0, dir);
    if (q.exec() && q.next()) {
        range.first = q.value(0).toInt();
        range.last = q.value(1).toInt();
    }
    q.finish();
    return range;
}

} // namespace

void setOutputProbe(OutputProbe probe)
{
    // Declared outside the locked block so that the replaced probe is destroyed after the mutex is
    // released; whatever its captures do on destruction cannot then meet a held lock.
    OutputProbe old;
    {
        std::lock_guard<std::mutex> lock(probeMutex());
        old = std::exchange(installedProbe(), std::move(probe));
    }
}

bool outputCanPlay(bool dsd, int rate, int bits, int channels, bool *known)
{
    // Held during the call itself, so once setOutputProbe has returned, the old probe is no longer
    // running here. The mutex is not recursive: a probe must not call outputCanPlay or
    // setOutputProbe.
    std::lock_guard<std::mutex> lock(probeMutex());
    if (!installedProbe()) {
        if (known)
            *known = false;
        return false;
    }
    return installedProbe()(dsd, rate, bits, channels, known);
}

int pickDefault(const QList<DefaultCandidate> &candidates, int *reason)
{
    if (reason)
        *reason = OnlyOne;
    if (candidates.size() < 2)
        return candidates.isEmpty() ? -1 : 0;
    const int best = bestOf(candidates, -1);
    const int runnerUp = bestOf(candidates, best);
    if (reason) {
        const DefaultCandidate &b = candidates.at(best);
        // A starred winner reports Starred even where another step separated the two, for example
        // Known when the runner-up's streams are missing, or Rate when both are starred.
        if (b.starred && b.known) {
            *reason = Starred;
        } else {
            int step = Tie;
            rank(b, candidates.at(runnerUp), &step);
            *reason = step;
        }
    }
    return best;
}

DefaultVersionAnswer defaultVersion(QSqlDatabase &db, const QString &family, const OutputProbe &probe)
{
    DefaultVersionAnswer answer;
    if (family.isEmpty() || !db.isOpen())
        return answer;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // IS treats two nulls as equal, so a folder without an enrich_album row passes the CASE and
    // still gets -1 from coalesce. The star counts only while its stored sig is null or equals the
    // present mbid, with a missing mbid read as empty text.
    q.prepare(QStringLiteral(
        "SELECT a.dir, coalesce(a.badge,''), coalesce(a.tracklist,''), coalesce(a.track_count,0), "
        "coalesce(a.first_seen, a.mtime, 0), CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_first,-1) "
        "ELSE -1 END, coalesce(e.not_all_here,0), CASE WHEN e.edition_of IS e.mbid THEN coalesce(e.edition_date,'') "
        "ELSE '' END, l.starred IS NOT NULL AND (l.sig IS NULL OR l.sig = coalesce(e.mbid,'')), "
        "coalesce(l.starred_way,''), CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_last,-1) ELSE -1 "
        "END, CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_of,0) ELSE 0 END, coalesce(e.mbid,'') "
        "FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir LEFT JOIN listener_version l ON l.dir=a.dir "
        "WHERE a.family=? LIMIT 264"));
    q.addBindValue(family);
    if (!execLogged(q, "default version"))
        return answer;

    struct Row
    {
        QString dir, badge, tracklist, editionDate, starredWay, mbid;
        int trackCount = 0, first = -1, last = -1, partOf = 0;
        qint64 firstSeen = 0, notAllHere = 0;
        bool starred = false;
    };
    QList<Row> rows;
    QHash<QString, QSet<int>> held; // release "|" number of parts -> discs held
    while (q.next()) {
        Row r;
        r.dir = q.value(0).toString();
        r.badge = q.value(1).toString();
        r.tracklist = q.value(2).toString();
        r.trackCount = q.value(3).toInt();
        r.firstSeen = q.value(4).toLongLong();
        r.first = q.value(5).toInt();
        r.notAllHere = q.value(6).toLongLong();
        r.editionDate = q.value(7).toString();
        r.starred = q.value(8).toInt() != 0;
        r.starredWay = q.value(9).toString();
        r.last = q.value(10).toInt();
        r.partOf = q.value(11).toInt();
        r.mbid = q.value(12).toString();
        // Folders of one release pool their discs: with one holding disc 1 of 2 and another disc 2
        // of 2, the set under that release is {1, 2} and both can count as complete below.
        if (r.first > 0 && r.last >= r.first && r.partOf > 1) {
            QSet<int> &set = held[r.mbid + QLatin1Char('|') + QString::number(r.partOf)];
            for (int n = r.first; n <= r.last; ++n)
                set.insert(n);
        }
        rows.append(r);
    }

    QList<DefaultCandidate> candidates;
    QList<QPair<QString, QString>> pairs;
    for (const Row &r : rows) {
        const bool known = !dvdaLacksStreams(r.tracklist);
        bool complete = r.notAllHere == 0;
        // A folder with a part range is complete only when the pooled set holds each number from 1
        // to partOf. A range whose partOf is 1 or less cannot pass, and notAllHere must be 0 in
        // either case.
        if (r.first > 0) {
            const auto set = held.constFind(r.mbid + QLatin1Char('|') + QString::number(r.partOf));
            bool all = r.partOf > 1 && set != held.constEnd();
            for (int n = 1; all && n <= r.partOf; ++n)
                all = set->contains(n);
            complete = all && r.notAllHere == 0;
        }
        const QList<SoundWay> ways = waysOfFolder(r.badge, r.tracklist);
        // A star naming a way the folder no longer offers, or naming none, goes to the first way,
        // so the folder does not lose it.
        bool starMatches = false;
        if (r.starred && !r.starredWay.isEmpty()) {
            for (const SoundWay &w : ways)
                starMatches = starMatches || w.key == r.starredWay;
        }
        const bool tracked = r.badge.startsWith(QLatin1String("DVD")) || r.badge.startsWith(QLatin1String("Blu"))
                             || r.badge == QLatin1String("SACD") || r.trackCount > 1;
        for (int i = 0; i < ways.size(); ++i) {
            const SoundWay &w = ways.at(i);
            DefaultCandidate c;
            c.starred = r.starred && (starMatches ? w.key == r.starredWay : i == 0);
            c.known = known;
            c.complete = complete;
            c.lossless = w.lossless;
            // Without a rate or a probe, native keeps its -1 and the step is skipped for this way.
            if (w.rate > 0 && probe) {
                // Starts true, so a probe that leaves the flag alone is taken to have answered.
                bool told = true;
                const bool plays = probe(w.dsd, w.rate, w.bits > 0 ? w.bits : 24, w.channels, &told);
                c.native = told ? (plays ? 1 : 0) : -1;
            }
            c.tracked = tracked;
            c.rateClass = rateClass(w.dsd, w.rate);
            c.firstSeen = r.firstSeen;
            c.editionDate = r.editionDate;
            // Candidates and pairs grow together, so the index pickDefault returns fits both
            // lists.
            c.id = r.dir + QLatin1Char('#') + QString::number(i);
            candidates.append(c);
            pairs.append({r.dir, w.key});
        }
    }
    int reason = 0;
    const int best = pickDefault(candidates, &reason);
    // known is the first ranking step, so a winner without it means that no candidate has it, and
    // the family then gets no answer.
    if (best >= 0 && candidates.at(best).known) {
        answer.found = true;
        answer.dir = pairs.at(best).first;
        answer.wayKey = pairs.at(best).second;
        answer.reason = reason;
    }
    return answer;
}

QString folderToOpen(QSqlDatabase &db, const QString &dir, const QString &family, const OutputProbe &probe)
{
    if (family.isEmpty())
        return dir;
    const DefaultVersionAnswer def = defaultVersion(db, family, probe);
    if (!def.found || def.dir.isEmpty() || def.dir == dir)
        return dir;
    QSqlQuery q(db);
    // Only part_first needs the CASE: part_last is compared below only when both firsts are equal
    // and at least 1.
    q.prepare(QStringLiteral("SELECT CASE WHEN part_from IS derived_from THEN coalesce(part_first,-1) ELSE -1 END, "
                             "coalesce(part_last,-1) FROM enrich_album WHERE dir=?"));
    const PartRange asked = partRangeOf(q, dir);
    const PartRange other = partRangeOf(q, def.dir);
    // A folder without a part range gives way only to a default that has none either. Asking for
    // disc 1 to 1 when the default holds 1 to 2 keeps the asked folder.
    if (asked.first < 1)
        return other.first < 1 ? def.dir : dir;
    return asked.first == other.first && asked.last == other.last ? def.dir : dir;
}

} // namespace velmora::family

namespace velmora {

QString versionToOpenFor(QSqlDatabase &db, const QString &dir, const QString &family)
{
    // outputCanPlay always makes a non-empty function here; an absent probe shows up as known
    // being false, which leaves native at -1.
    return family::folderToOpen(db, dir, family, family::outputCanPlay);
}

} // namespace velmora
