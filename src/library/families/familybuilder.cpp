/*
 * Rebuilds a family by reading its candidate rows, dropping those that do not belong, clearing the
 * old family rows and writing the new ones. Within buildFamily, present() turns the settled
 * members into a face, a count and the naming of that face. The prepared queries in
 * FamilyStatements are shared by these steps and reused from family to family, so each has to be
 * finished or run through before its next use. Families touched on the way, such as a member's
 * former one or a box holding it, are put on the family_dirty queue rather than rebuilt here.
 */
#include "familybuilder.h"

#include "library/details/versionfacts.h"
#include "library/families/membership.h"
#include "library/families/titlefold.h"
#include "library/schema/dbutil.h"
#include "records/identity.h"
#include "records/namefolding.h"

#include <QtCore/QHash>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QVariant>

#include <algorithm>
#include <cstdlib>
#include <tuple>

namespace velmora::family {

namespace {

constexpr int kMostMembers = 200;
// Counts members that are not firmly a numbered part. A key that goes past 20 of these, or past
// kMostMembers in all, gets no family.
constexpr int kMostWhole = 20;
// Caps both the rows kept for one artist group and the sum of members that the groups together may
// supply.
constexpr int kMostInArtistGroup = 21;

const QString &clearSql()
{
    static const QString sql = QStringLiteral("UPDATE albums SET family=NULL, face=NULL, family_n=NULL WHERE family=?");
    return sql;
}

// Two members cover the same music only if these keys are equal: "p3-3" for disc 3 alone, "p1-2"
// for discs 1 to 2, "w" for a whole set and "s" for the rest.
QString coverageKey(const FamilyMemberRecord &m)
{
    if (m.partFirst > 0)
        return QStringLiteral("p%1-%2").arg(m.partFirst).arg(m.partLast);
    if (m.partFirst == 0 && m.partOf >= 2)
        return QStringLiteral("w");
    return QStringLiteral("s");
}

// Rank for choosing the face, lower is better: a whole set in one folder is 0, an ordinary album
// 1, a part of a set 2.
int memberClass(const FamilyMemberRecord &m)
{
    if (m.partFirst == 0 && m.partOf >= 2)
        return 0;
    if (m.partFirst > 0 && m.partOf >= 2)
        return 2;
    return 1;
}

// Older by (first seen, modified, folder): the one added before, then changed before.
bool olderThan(const FamilyMemberRecord &a, const FamilyMemberRecord &b)
{
    return std::tie(a.firstSeen, a.mtime, a.dir) < std::tie(b.firstSeen, b.mtime, b.dir);
}

// face is an index into the member list handed to present(). An empty title or box and a year of 0
// mean that nothing is shown for them, and buildFamily writes NULL.
struct Presentation
{
    QList<int> faceValue; // per member: 0 none, 1 face, 2 face of a disc shown apart
    int count = 0;
    QString title;
    int year = 0;
    QString box;
    int face = -1;
};

// Two empty lists count as different, because missing lengths are no proof of a copy. Each track
// may be off by 2 seconds: 240 against 242 still matches, 240 against 243 does not.
bool lengthsDiffer(const QList<int> &a, const QList<int> &b)
{
    if (a.size() != b.size() || (a.isEmpty() && b.isEmpty()))
        return true;
    for (int k = 0; k < a.size(); ++k)
        if (std::abs(a.at(k) - b.at(k)) > 2)
            return true;
    return false;
}

// How the settled members are shown: sound ways, soft parts confirmed, the face, the count and
// the box naming of the face.
bool present(QSqlQuery &tracks, QList<FamilyMemberRecord> &members, const QSet<QString> &cdsApart, int boxes,
             Presentation *out)
{
    QString tracklist;
    // Only these badges have their ways counted from the track list; other members keep the
    // default of 1.
    for (FamilyMemberRecord &m : members) {
        if (m.badge.startsWith(QLatin1String("DVD")) || m.badge.startsWith(QLatin1String("Blu"))
            || m.badge == QLatin1String("SACD")) {
            if (!tracklistOfDir(tracks, m.dir, &tracklist))
                return false;
            m.ways = wayCount(m.badge, tracklist);
        }
    }

    // A soft part whose lengths match every other part's is a second copy, not another disc.
    QHash<int, QList<int>> seconds;
    // Reads a member's lengths once and keeps them by index, as the loops below compare the same
    // members repeatedly. It returns false only when the statement fails.
    auto secondsOf = [&](int k, QList<int> *out) {
        auto it = seconds.constFind(k);
        if (it == seconds.cend()) {
            QString text;
            if (!tracklistOfDir(tracks, members.at(k).dir, &text))
                return false;
            it = seconds.insert(k, tracklistSecondsOf(text));
        }
        *out = it.value();
        return true;
    };
    // One other part with a different first disc and different lengths is enough to keep a soft
    // part. Without any such part it is demoted to an ordinary album. A demotion counts at once
    // for the later rounds: of two soft discs 1 and 2 with equal lengths, the first is demoted,
    // and the second then has no part left to compare with and is demoted too.
    for (int a = 0; a < members.size(); ++a) {
        if (!members.at(a).partSoft)
            continue;
        QList<int> mine;
        bool staysPart = false;
        for (int b = 0; b < members.size() && !staysPart; ++b) {
            if (b == a || members.at(b).partFirst < 1 || members.at(b).partFirst == members.at(a).partFirst)
                continue;
            QList<int> theirs;
            if ((mine.isEmpty() && !secondsOf(a, &mine)) || !secondsOf(b, &theirs))
                return false;
            staysPart = lengthsDiffer(mine, theirs);
        }
        if (!staysPart) {
            members[a].partFirst = -1;
            members[a].partLast = -1;
        }
    }

    // The distinct discs that the parts of each release cover together. std::max makes a part
    // whose last disc is unset or too low count for its first disc.
    QHash<QString, QSet<int>> present;
    for (const FamilyMemberRecord &m : members)
        if (m.partFirst > 0)
            for (int d = m.partFirst; d <= std::max(m.partFirst, m.partLast); ++d)
                present[m.mbid].insert(d);

    // A star outranks everything, then comes the class. Between two parts, the release with more
    // discs at hand wins, then the lower disc. After that the one seen last, then changed last, is
    // preferred, and the folder name settles ties so that the row order cannot change the face.
    auto beats = [&](const FamilyMemberRecord &m, const FamilyMemberRecord &c) {
        if (m.starred != c.starred)
            return m.starred;
        const int mc = memberClass(m);
        const int cc = memberClass(c);
        if (mc != cc)
            return mc < cc;
        if (mc == 2) {
            const int mp = present.value(m.mbid).size();
            const int cp = present.value(c.mbid).size();
            if (mp != cp)
                return mp > cp;
            if (m.partFirst != c.partFirst)
                return m.partFirst < c.partFirst;
        }
        if (m.firstSeen != c.firstSeen)
            return m.firstSeen > c.firstSeen;
        if (m.mtime != c.mtime)
            return m.mtime > c.mtime;
        return m.dir > c.dir;
    };
    int face = 0;
    for (int k = 1; k < members.size(); ++k)
        if (beats(members.at(k), members.at(face)))
            face = k;

    // A later member with the same soundprint and the same coverage adds no ways, so identical
    // copies count once. An empty soundprint or "!" is never taken as equal. This comes after the
    // face is chosen and does not influence it.
    for (int k = 1; k < members.size(); ++k) {
        const FamilyMemberRecord &m = members.at(k);
        if (m.soundprint.isEmpty() || m.soundprint == QLatin1String("!"))
            continue;
        const QString cover = coverageKey(m);
        for (int j = 0; j < k; ++j) {
            if (members.at(j).soundprint == m.soundprint && coverageKey(members.at(j)) == cover) {
                members[k].ways = 0;
                break;
            }
        }
    }

    int maxPart = 0;
    for (const FamilyMemberRecord &m : members)
        maxPart = std::max(maxPart, m.partLast);
    int count = 0;
    if (maxPart <= 0) {
        for (const FamilyMemberRecord &m : members)
            count += m.ways;
    } else {
        int largest = 0;
        // Versions are counted per disc and the best-covered disc decides, so the discs of one set
        // do not add up as versions. With one whole set, two copies of disc 1 and one of disc 2,
        // all with one way, disc 1 gives 1+2=3 and disc 2 gives 1+1=2, so the count is 3.
        for (int d = 1; d <= maxPart; ++d) {
            int sum = 0;
            for (const FamilyMemberRecord &m : members)
                if ((m.partFirst == 0 && m.partOf >= 2) || (m.partFirst > 0 && m.partFirst <= d && d <= m.partLast))
                    sum += m.ways;
            largest = std::max(largest, sum);
        }
        int plain = 0;
        // Ordinary albums are added on top, unless they look like a piece of the set: discNumberOf
        // gives them a disc number, or their folder lies beside, directly above or directly inside
        // a part's folder.
        for (const FamilyMemberRecord &m : members) {
            const bool isPlain = m.partFirst < 0 || (m.partFirst == 0 && m.partOf < 2);
            if (!isPlain || discNumberOf(m.dir, m.title) >= 1)
                continue;
            const QString parent = parentFolderOf(m.dir);
            const bool besidePart = std::any_of(members.cbegin(), members.cend(), [&](const FamilyMemberRecord &p) {
                if (p.partFirst <= 0)
                    return false;
                const QString pParent = parentFolderOf(p.dir);
                return pParent == parent || pParent == m.dir || parent == p.dir;
            });
            if (!besidePart)
                plain += m.ways;
        }
        count = largest + plain;
    }

    QList<int> faceValue(members.size(), 0);
    if (!cdsApart.isEmpty()) {
        QHash<QString, int> apart;
        const FamilyMemberRecord &f = members.at(face);
        auto apartKey = [](const FamilyMemberRecord &m) { return m.mbid + QLatin1Char('|') + coverageKey(m); };
        // The face takes its own disc first, so that another copy of that disc does not get a tile
        // of its own.
        if (f.partFirst > 0 && cdsApart.contains(f.mbid))
            apart.insert(apartKey(f), face);
        for (int k = 0; k < members.size(); ++k) {
            const FamilyMemberRecord &m = members.at(k);
            if (k == face || m.partFirst <= 0 || !cdsApart.contains(m.mbid))
                continue;
            const QString key = apartKey(m);
            auto it = apart.find(key);
            if (it == apart.end()) {
                apart.insert(key, k);
                continue;
            }
            if (it.value() == face)
                continue;
            const FamilyMemberRecord &held = members.at(it.value());
            // For each remaining disc a starred copy is preferred, and with equal stars the newer
            // one, in line with the choice of the face.
            if ((m.starred && !held.starred) || (m.starred == held.starred && olderThan(held, m)))
                it.value() = k;
        }
        for (int k : std::as_const(apart))
            if (k != face)
                faceValue[k] = 2;
    }
    faceValue[face] = 1;

    const FamilyMemberRecord &f = members.at(face);
    const bool inSet = f.partOf >= 2 && f.partFirst >= 0;
    if (inSet && !f.editionTitle.isEmpty()) {
        const QString t = mb::foldName(f.title).simplified();
        const QString e = mb::foldName(f.editionTitle).simplified();
        // If the folded title already ends with the edition's title and has more before it, the
        // edition title is not written again. Two equal titles do not count as such a case.
        const bool titleSaysIt = !e.isEmpty() && e.size() < t.size() && t.endsWith(e);
        if (!titleSaysIt)
            out->title = f.editionTitle;
    }
    // Year and box are given only when the members' discs belong to at least two boxes other than
    // this family.
    if (inSet && boxes >= 2 && f.editionYear > 0)
        out->year = f.editionYear;
    if (inSet && boxes >= 2 && !f.mbid.isEmpty())
        out->box = f.mbid;
    out->faceValue = faceValue;
    out->count = count;
    out->face = face;
    return true;
}

// The same release under differently spaced artist names gives one key, since the name is folded
// and its white space collapsed.
QString artistGroupKey(const QString &mbid, const QString &artist)
{
    return mbid + QLatin1Char('|') + mb::foldName(artist).simplified();
}

// The null carries a type, so the column is bound as NULL and not as an empty text.
QVariant textOrNull(const QString &text)
{
    return text.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text);
}

QVariant intOrNull(int n, bool present)
{
    return present ? QVariant(n) : QVariant(QMetaType(QMetaType::Int));
}

} // namespace

namespace {

const QString &enqueueSql()
{
    static const QString sql =
        QStringLiteral("INSERT INTO family_dirty SELECT ? WHERE NOT EXISTS (SELECT 1 FROM family_dirty WHERE family=?)");
    return sql;
}

bool enqueueWith(QSqlQuery &q, const QString &family)
{
    // The statement has two placeholders for the same key: the value to insert and the check that
    // it is not queued already.
    q.bindValue(0, family);
    q.bindValue(1, family);
    return execLogged(q, "family: enqueue");
}

const QString &membersSql()
{
    // buildFamily reads these columns by position, so a new one belongs at the end. The soundprint
    // is given only while it was taken at the folder's present mtime, and the edition year only
    // while edition_of still equals mbid; outdated values come back as "" and 0. The last
    // condition adds discs that belong to another work but sit in the box with this key.
    static const QString sql = QStringLiteral(
        "SELECT a.dir, coalesce(a.artist,''), coalesce(a.badge,''), coalesce(a.first_seen,0), coalesce(a.mtime,0), "
        "coalesce(a.family,''), coalesce(e.mb_artist,''), coalesce(e.mbid,''), coalesce(e.derived_from,''), "
        "coalesce(e.mb_status,''), l.starred IS NOT NULL, coalesce(l.separate,0), coalesce(l.not_this,0), "
        "coalesce(l.separate_of,''), coalesce(e.part_first,-1), coalesce(e.part_last,-1), coalesce(e.part_soft,0), "
        "coalesce(e.part_of,0), e.part_from IS e.derived_from, coalesce(a.title,''), CASE WHEN a.sound_fp_at IS "
        "a.mtime THEN coalesce(a.sound_fp,'') ELSE '' END, coalesce(l.sig,''), coalesce(e.mbid,''), "
        "coalesce(e.part_why,''), coalesce(l.apart,0), coalesce(e.box_album,''), coalesce(e.work_id,''), "
        "coalesce(l.cds_apart,0), coalesce(e.edition_title,''), CASE WHEN e.edition_of IS e.mbid THEN "
        "CAST(substr(e.edition_date,1,4) AS INTEGER) ELSE 0 END FROM enrich_album e JOIN albums a ON a.dir=e.dir "
        "LEFT JOIN listener_version l ON l.dir=e.dir WHERE e.work_id=? OR (e.box_album=? AND e.part_from IS "
        "e.derived_from)");
    return sql;
}

} // namespace

FamilyStatements::FamilyStatements(QSqlDatabase &connection)
    : db(connection), members(connection), clear(connection), separate(connection), tracklist(connection),
      write(connection), enqueue(connection)
{
    members.setForwardOnly(true);
    members.prepare(membersSql());
    clear.prepare(clearSql());
    // A separate of 1 is left untouched, and a row already holding 2 for the same family is not
    // written again. IS NOT makes both tests work on NULL as well.
    separate.prepare(QStringLiteral(
        "INSERT INTO listener_version(dir, separate, separate_of) VALUES(?,2,?) ON CONFLICT(dir) DO UPDATE SET "
        "separate=2, separate_of=excluded.separate_of WHERE separate IS NOT 1 AND (separate IS NOT 2 OR "
        "separate_of IS NOT excluded.separate_of)"));
    tracklist.prepare(QStringLiteral("SELECT coalesce(tracklist,'') FROM albums WHERE dir=?"));
    write.prepare(QStringLiteral(
        "UPDATE albums SET family=?, face=?, family_n=?, family_title=?, family_year=?, family_box=? WHERE dir=?"));
    enqueue.prepare(enqueueSql());
}

bool enqueueFamily(QSqlDatabase &db, const QString &family)
{
    QSqlQuery q(db);
    q.prepare(enqueueSql());
    return enqueueWith(q, family);
}

bool tracklistOfDir(QSqlQuery &prepared, const QString &dir, QString *tracklist)
{
    prepared.bindValue(0, dir);
    if (!execLogged(prepared, "family: tracklist"))
        return false;
    *tracklist = prepared.next() ? prepared.value(0).toString() : QString();
    // Ends the read so that the prepared query can be bound and run again for the next folder.
    prepared.finish();
    return true;
}

QString parentFolderOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash >= 0 ? path.left(slash) : QString();
}

bool buildFamily(QSqlDatabase &db, const QString &family, const QString &identity)
{
    // Prepares all seven...
    FamilyStatements statements(db);
    return buildFamily(statements, family, identity);
}

bool buildFamily(FamilyStatements &st, const QString &family, const QString &identity)
{
    QSqlQuery &rows = st.members;
    // The same key is looked up as a work and as a box.
    rows.bindValue(0, family);
    rows.bindValue(1, family);
    if (!execLogged(rows, "family: members"))
        return false;

    QList<FamilyMemberRecord> members;
    QMap<QString, QList<FamilyMemberRecord>> artistGroups;
    QStringList boxes;
    QSet<QString> cdsApart;
    int outsideParts = 0;
    bool separateFlag = false;
    int wholeCount = 0;
    while (rows.next()) {
        const QString dir = rows.value(0).toString();
        const QString mbid = rows.value(7).toString();
        const QString derivedFrom = rows.value(8).toString();
        // derived_from must be the mbid, a "|" and the identity of the album database. A row whose
        // facts were derived for another mbid fails the prefix test and is left out until it is
        // derived again.
        if (rows.value(9).toString() != QLatin1String("MB_OK") || mbid.isEmpty()
            || !derivedFrom.startsWith(mbid + QLatin1Char('|')))
            continue;
        if (!identity.isEmpty() && !mb::sameIds(derivedFrom.mid(mbid.size() + 1), identity))
            continue;
        const QString sig = rows.value(21).toString();
        // The listener's marks hold only for the release they were made on, named in sig, or for
        // any release when sig is empty. Marks from another identification are ignored, including
        // the star and the two that take a folder out of the family.
        const bool apply = sig.isEmpty() || sig == mbid;
        if (apply && (rows.value(12).toInt() != 0 || rows.value(24).toInt() != 0))
            continue;
        const bool partCurrent = rows.value(18).toBool();
        const int partFirst = rows.value(14).toInt();
        const int partOf = rows.value(17).toInt();
        // A current numbered part of a set belongs here whatever its artist says; anything else
        // needs its artist to agree with the database's.
        const bool agrees = (partCurrent && partFirst >= 1 && partOf >= 2)
                            || artistsAgree(rows.value(1).toString(), rows.value(6).toString());
        const QString boxAlbum = rows.value(25).toString();
        // A disc whose work is this family stays a member, and any other box it sits in is noted.
        // A disc that came in only through its box has its own family elsewhere: it raises the
        // count of this one but is not a member.
        if (partCurrent && !boxAlbum.isEmpty()) {
            if (rows.value(26).toString() == family) {
                if (boxAlbum != family && !boxes.contains(boxAlbum))
                    boxes << boxAlbum;
            } else {
                if (boxAlbum == family)
                    ++outsideParts;
                continue;
            }
        }
        if (apply && rows.value(27).toInt() != 0)
            cdsApart.insert(mbid);
        const int separate = rows.value(11).toInt();
        if (separate == 1)
            separateFlag = apply;
        else if (separate == 2 && rows.value(13).toString() == family)
            separateFlag = true;

        FamilyMemberRecord m;
        m.dir = dir;
        m.badge = rows.value(2).toString();
        m.firstSeen = rows.value(3).toLongLong();
        m.mtime = rows.value(4).toLongLong();
        m.oldFamily = rows.value(5).toString();
        m.mbid = mbid;
        m.starred = apply && rows.value(10).toBool();
        // Without current part facts, or a reason starting with "name-", the defaults of -1 and 0
        // stay, and the member is treated as an ordinary album.
        if (partCurrent || rows.value(23).toString().startsWith(QLatin1String("name-"))) {
            m.partFirst = partFirst;
            m.partLast = rows.value(15).toInt();
            m.partSoft = rows.value(16).toInt() != 0;
            m.partOf = partOf;
        }
        m.title = rows.value(19).toString();
        m.soundprint = rows.value(20).toString();
        m.editionTitle = rows.value(28).toString();
        m.editionYear = rows.value(29).toInt();
        // Folders whose artist disagrees are set aside by release and artist. They are used only
        // if no folder agrees at all.
        if (!agrees) {
            QList<FamilyMemberRecord> &group = artistGroups[artistGroupKey(mbid, rows.value(1).toString())];
            if (group.size() < kMostInArtistGroup)
                group << m;
            continue;
        }
        members << m;
        // Soft parts count as whole here because present() may still demote them.
        if (m.partFirst <= 0 || m.partSoft)
            ++wholeCount;
        // Past either limit no family can be built, so the remaining rows need not be read.
        if (wholeCount > kMostWhole || members.size() > kMostMembers)
            break;
    }
    rows.finish();

    // Folders that agree with each other but not with the database can still form a family, if at
    // least two share release and artist. The groups come in key order: after one of 15, a group
    // of 8 would make 23, over the cap of 21, and is passed over.
    if (members.isEmpty()) {
        for (const QList<FamilyMemberRecord> &group : std::as_const(artistGroups))
            if (group.size() >= 2 && members.size() + group.size() <= kMostInArtistGroup)
                members << group;
    }
    // Queued even if no family is built below, because each box takes its outside discs from rows
    // like these.
    for (const QString &box : std::as_const(boxes))
        if (!enqueueWith(st.enqueue, box))
            return false;

    const bool notTooMany = wholeCount <= kMostWhole && members.size() <= kMostMembers;
    // A family made up of numbered parts alone skips the song check, since each of them would be
    // kept anyway.
    if (!separateFlag && members.size() >= 2 && notTooMany
        && std::any_of(members.cbegin(), members.cend(), [](const FamilyMemberRecord &m) { return m.partFirst <= 0; })) {
        QSqlQuery &songs = st.tracklist;
        QList<QStringList> titles;
        QList<QList<int>> seconds;
        for (const FamilyMemberRecord &m : std::as_const(members)) {
            songs.bindValue(0, m.dir);
            if (!execLogged(songs, "family: songs"))
                return false;
            const QString text = songs.next() ? songs.value(0).toString() : QString();
            songs.finish();
            titles << tracklistTitles(text);
            seconds << tracklistSecondsOf(text);
        }
        QList<FamilyMemberRecord> kept;
        for (int a = 0; a < members.size(); ++a) {
            // A numbered part stays as it is; any other member needs at least one member whose
            // songs do not differ. If A and B match and C matches neither, C goes. The comparison
            // runs against the full list, not the kept one, so the order of the rows does not
            // matter.
            bool keep = members.at(a).partFirst >= 1;
            for (int b = 0; b < members.size() && !keep; ++b)
                keep = b != a && !recordsDiffer(titles.at(a), seconds.at(a), titles.at(b), seconds.at(b));
            if (keep)
                kept << members.at(a);
        }
        members = kept;
    }
    // A single folder makes a family only when discs from other families sit in the same box.
    const bool build = !separateFlag && !members.isEmpty() && notTooMany
                       && (members.size() >= 2 || (members.size() == 1 && outsideParts > 0));

    // Runs before the build decision takes effect, so that a family that no longer qualifies, or a
    // folder that left it, loses its old marks.
    st.clear.bindValue(0, family);
    if (!execLogged(st.clear, "family: clear"))
        return false;
    if (!build) {
        // The choice to keep the versions separate is stored on every member, so it still holds if
        // the folder that carried it disappears.
        if (notTooMany && separateFlag) {
            for (const FamilyMemberRecord &m : std::as_const(members)) {
                st.separate.bindValue(0, m.dir);
                st.separate.bindValue(1, family);
                if (!execLogged(st.separate, "family: separate"))
                    return false;
            }
        }
        return true;
    }

    // A member taken from another family leaves that one with a wrong count or without its face.
    // It is therefore cleared and queued, once per old key however many members came from it.
    QSet<QString> dissolved;
    for (const FamilyMemberRecord &m : std::as_const(members)) {
        if (m.oldFamily.isEmpty() || m.oldFamily == family || dissolved.contains(m.oldFamily))
            continue;
        dissolved.insert(m.oldFamily);
        st.clear.bindValue(0, m.oldFamily);
        if (!execLogged(st.clear, "family: dissolve old") || !enqueueWith(st.enqueue, m.oldFamily))
            return false;
    }

    // Has to come after the song check, as face and faceValue refer to positions in the final
    // member list.
    Presentation shown;
    if (!present(st.tracklist, members, cdsApart, int(boxes.size()), &shown))
        return false;

    QSqlQuery &q = st.write;
    for (int k = 0; k < members.size(); ++k) {
        const bool isFace = k == shown.face;
        q.bindValue(0, family);
        q.bindValue(1, intOrNull(shown.faceValue.at(k), shown.faceValue.at(k) != 0));
        // Members that are not shown get NULL rather than 0. The count, title, year and box go on
        // the face alone: with 2 outside discs and a count of 3, the face gets 5 and the others
        // NULL.
        q.bindValue(2, intOrNull(outsideParts + shown.count, isFace));
        q.bindValue(3, isFace ? textOrNull(shown.title) : QVariant(QMetaType(QMetaType::QString)));
        q.bindValue(4, intOrNull(shown.year, isFace && shown.year > 0));
        q.bindValue(5, isFace ? textOrNull(shown.box) : QVariant(QMetaType(QMetaType::QString)));
        q.bindValue(6, members.at(k).dir);
        if (!execLogged(q, "family: write"))
            return false;
    }
    return true;
}

} // namespace velmora::family
