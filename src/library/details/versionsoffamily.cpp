// The versions of a record's family: its members read once, ordered, identical copies folded,
// each with its sounds (discs read on the complete pass through a process-wide cache), the
// default and starred versions, grouped by edition.
#include "library/details/detailsworker.h"

#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"
#include "library/details/defaultversion.h"
#include "library/details/versionfacts.h"
#include "library/details/versionrows.h"
#include "common/loc.h"
#include "library/scan/sourcehint.h"
#include "library/details/detailrows.h"
#include "records/matcher.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtSql/QSqlQuery>

#include <algorithm>
#include <mutex>

namespace {

using velmora::VersionRow;
using velmora::Way;

// Ways read from discs, keyed by path, record and the disc's stamp so that a changed disc is read
// again. Lives for the process; emptied whole when it grows past 256 discs.
std::mutex &discWayMutex()
{
    static std::mutex m;
    return m;
}

QHash<QString, QList<Way>> &discWayCache()
{
    static QHash<QString, QList<Way>> cache;
    return cache;
}

// The stamp is a modification time in milliseconds, or 0 when nothing is there. For a folder it is
// taken from BDMV/index.bdmv, because a folder's own time does not change when a file inside it is
// rewritten in place.
QString discCacheKey(const QString &path, int record)
{
    const QFileInfo info(path);
    const QFileInfo stamped = info.isDir() ? QFileInfo(path + QStringLiteral("/BDMV/index.bdmv")) : info;
    const qint64 stamp = stamped.exists() ? stamped.lastModified().toMSecsSinceEpoch() : 0;
    return path + QLatin1Char('\n') + QString::number(record) + QLatin1Char('\n') + QString::number(stamp);
}

QList<Way> readDiscWays(const QString &path, int record, bool dvda)
{
    if (dvda)
        return velmora::scan::dvdAudioSounds(dvdaudio::readDisc(path));
    // A path in which no Blu-ray root is found is handed to the reader as it is. The record number
    // picks the sounds for Blu-ray only; the DVD branch ignores it.
    const QStringList roots = bluray::find(path);
    return velmora::scan::recordSounds(bluray::readDisc(roots.isEmpty() ? path : roots.first()), record);
}

// Looks in the cache, reads the disc on a miss and stores the result. The key is built before the
// read, so a disc that gets a new stamp meanwhile is looked up under another key next time.
QList<Way> discWays(const QString &path, int record, bool dvda)
{
    const QString key = discCacheKey(path, record);
    {
        std::lock_guard<std::mutex> lock(discWayMutex());
        const auto hit = discWayCache().constFind(key);
        // The list is copied out while the lock is still held; another thread may clear the cache
        // right after.
        if (hit != discWayCache().constEnd())
            return *hit;
    }
    if (path.isEmpty())
        return {};
    // Read outside the lock: two threads may read one disc at once and store the same ways.
    const QList<Way> ways = readDiscWays(path, record, dvda);
    // An empty result is not stored, so a disc that gave no sounds, perhaps because it was not
    // connected, is tried again on the next call.
    if (!ways.isEmpty()) {
        std::lock_guard<std::mutex> lock(discWayMutex());
        // The size is tested before the insert, so the cache can hold 257 entries and is emptied
        // when one more comes.
        if (discWayCache().size() > 256)
            discWayCache().clear();
        discWayCache().insert(key, ways);
    }
    return ways;
}

Way placeholderWay(const QString &label)
{
    Way w;
    w.label = label;
    w.index = -1;
    return w;
}

// Describes one SACD area as DSD64: 64 × 44,100 = 2,822,400 one-bit samples a second. The index
// also forms the key, so it must stay 0 for stereo and 1 for multichannel, even when the disc has
// only one of them.
Way sacdWay(const QString &label, int index, int channels)
{
    Way w;
    w.label = label;
    w.index = index;
    w.key = QStringLiteral("sacd/%1").arg(index);
    w.ch = channels;
    w.rate = 2822400;
    w.bits = 1;
    w.lossless = true;
    return w;
}

// Fills row.ways and pads it to at least row.wayCount. DVD and Blu-ray sounds need the disc itself
// and wait for the complete pass; SACD areas come from the stored track list and are known on
// either pass; other badges get placeholders only.
void findWays(VersionRow &row, bool readDiscs, bool *discsOwed)
{
    const bool disc = row.badge.startsWith(QLatin1String("DVD")) || row.badge.startsWith(QLatin1String("Blu"));
    if (disc && row.wayCount >= 1) {
        // On the quick pass the disc is not touched and the caller learns through discsOwed that a
        // complete pass is still due. wayKind stays empty here, so versionsOfFamily describes the
        // row by its source hint for now.
        if (!readDiscs) {
            if (discsOwed)
                *discsOwed = true;
        } else {
            const bool dvda = row.badge.startsWith(QLatin1String("DVD"));
            const QString stored = row.firstTrack.value(dvda ? QLatin1String("iso") : QLatin1String("bdDisc")).toString();
            row.wayKind = dvda ? QStringLiteral("dvda") : QStringLiteral("bd");
            // Without a stored disc path wayDisc stays empty, and discWays then returns no sounds
            // instead of trying to read.
            row.wayDisc = stored.isEmpty() ? QString() : velmora::loc::trackFull(velmora::loc::key(row.dir), stored);
            row.wayRecord = row.firstTrack.value(QLatin1String("record")).toInt();
            row.ways = discWays(row.wayDisc, row.wayRecord, dvda);
        }
    } else if (row.badge == QLatin1String("SACD")) {
        row.wayKind = QStringLiteral("sacd");
        if (row.firstTrack.value(QLatin1String("hasStereo")).toBool())
            row.ways.append(sacdWay(QStringLiteral("Stereo · DSD64"), 0, 2));
        // A missing field reads as 0 and adds no surround area. A count of 6 is labelled 5.1, 5 is
        // labelled 5.0, and another count above 2 is spelled out, as in "4 channels · DSD64".
        const int mch = row.firstTrack.value(QLatin1String("mchChannels")).toInt();
        if (mch > 2) {
            const QString label = mch == 6   ? QStringLiteral("Surround 5.1 · DSD64")
                                  : mch == 5 ? QStringLiteral("Surround 5.0 · DSD64")
                                             : QStringLiteral("%1 channels · DSD64").arg(mch);
            row.ways.append(sacdWay(label, 1, mch));
        }
    }
    // Keeps the number of ways the same whether or not the disc could be read. With wayCount 3 and
    // nothing read, the first way has no label and two say there is another sound; with one way
    // read, two placeholders follow it. Ways beyond wayCount are kept.
    while (row.ways.size() < row.wayCount) {
        if (row.ways.isEmpty())
            row.ways.append(placeholderWay(QString()));
        else
            row.ways.append(placeholderWay(readDiscs ? QStringLiteral("another sound on this disc, disc not connected now")
                                                     : QStringLiteral("another sound on this disc")));
    }
}

// Gives "CD 2 of 3" for a single disc and "CD 1–2 of 3" for a range; a total of 0 or 1 is left
// out. versionsCompute compares these texts to find folders holding the same part, so equal parts
// must give equal text.
QString partText(const VersionRow &row)
{
    QString text = row.partFirst == row.partLast ? QStringLiteral("CD %1").arg(row.partFirst)
                                                 : QStringLiteral("CD %1–%2").arg(row.partFirst).arg(row.partLast);
    if (row.partOf > 1)
        text += QStringLiteral(" of %1").arg(row.partOf);
    return text;
}

} // namespace

// Works in steps that build on each other: find the key, read the members, put the face first,
// fold identical copies, find sounds, place the default, group by edition, and tell equal lines
// apart. The result is empty when there is no family of at least two, holds only "apart" for a
// record taken out of its family, and otherwise has groups, separated and count.
QVariantMap velmora::DetailsWorker::versionsOfFamily(const QString &dir, QSqlDatabase &db, velmora::mb::Matcher *matcher, bool readDiscs,
                                      bool *discsOwed, const QString &familyKey)
{
    // Cleared before the first early return, so that only findWays can report a disc as still
    // owed.
    if (discsOwed)
        *discsOwed = false;
    if (dir.isEmpty() || !db.isOpen())
        return {};

    // The key the family is looked up by.
    QString key;
    bool byWork = false;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The apart choice counts only if its sig is NULL or equals the current mbid; a choice
        // made while the folder was identified as another release has no effect.
        q.prepare(QStringLiteral(
            "SELECT a.family, e.work_id, coalesce(l.separate,0), coalesce(e.mb_status,''), coalesce(l.apart,0) <> 0 AND "
            "(l.sig IS NULL OR l.sig = coalesce(e.mbid,'')) FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir LEFT "
            "JOIN listener_version l ON l.dir=a.dir WHERE a.dir=?"));
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return {};
        const QVariant family = q.value(0);
        const QVariant workId = q.value(1);
        const bool separate = q.value(2).toInt() != 0;
        const bool identified = q.value(3).toString() == QLatin1String("MB_OK");
        const bool apart = q.value(4).toInt() != 0;
        // Tested before the passed key, so a record taken out of its family answers "apart" even
        // when versionsCompute hands over a box album's key.
        if (family.isNull() && apart && identified)
            return {{QStringLiteral("apart"), true}};
        // The passed key goes first, then the record's own family. A separated record has no
        // family, so its relatives are gathered by work id, which needs a confirmed
        // identification.
        if (!familyKey.isEmpty()) {
            key = familyKey;
        } else if (!family.isNull()) {
            key = family.toString();
        } else if (separate && !workId.isNull() && identified) {
            key = workId.toString();
            byWork = true;
        } else {
            return {};
        }
    }

    // The members.
    const QString columns = QStringLiteral(
        "SELECT a.dir, coalesce(a.badge,''), coalesce(a.title,''), coalesce(a.tracklist,''), coalesce(a.track_count,0), "
        "coalesce(a.face,0)=1, CASE WHEN a.sound_fp_at IS a.mtime THEN coalesce(a.sound_fp,'') ELSE '' END, "
        "CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_first,-1) ELSE -1 END, "
        "CASE WHEN e.part_from IS e.derived_from THEN coalesce(e.part_last,-1) ELSE -1 END, coalesce(e.part_of,0), "
        "coalesce(a.family_n,0), l.starred IS NOT NULL AND (l.sig IS NULL OR l.sig = coalesce(e.mbid,'')), "
        "coalesce(l.starred_way,''), CASE WHEN e.part_from IS e.derived_from AND e.box_album=? THEN coalesce(e.mbid,'') "
        "ELSE '' END FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir LEFT JOIN listener_version l ON l.dir=a.dir ");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (byWork) {
        // Records the listener took out of the family, or said are not this album, stay out.
        q.prepare(columns + QStringLiteral(
            "WHERE e.work_id=? AND e.mb_status='MB_OK' AND NOT ((coalesce(l.apart,0)<>0 OR coalesce(l.not_this,0)<>0) "
            "AND (l.sig IS NULL OR l.sig = coalesce(e.mbid,''))) LIMIT 64"));
        // Bound twice: the first value belongs to the box_album test inside the column list, the
        // second to the WHERE clause.
        q.addBindValue(key);
        q.addBindValue(key);
    } else {
        // Joins the family's members with the CDs of boxes that hold this album. UNION drops equal
        // rows, so a folder matching both halves comes once, and the limit covers the joined
        // result. The column list appears twice with a placeholder of its own, which makes four
        // values to bind.
        q.prepare(columns + QStringLiteral("WHERE a.family=? UNION ") + columns
                  + QStringLiteral("WHERE e.box_album=? AND e.part_from IS e.derived_from LIMIT 64"));
        q.addBindValue(key);
        q.addBindValue(key);
        q.addBindValue(key);
        q.addBindValue(key);
    }
    QList<VersionRow> rows;
    int familySize = -1;
    if (q.exec()) {
        while (q.next()) {
            VersionRow row;
            row.dir = q.value(0).toString();
            row.badge = q.value(1).toString();
            row.title = q.value(2).toString();
            const QString tracklist = q.value(3).toString();
            row.trackCount = q.value(4).toInt();
            row.face = q.value(5).toBool();
            row.soundFp = q.value(6).toString();
            // The query gives -1 for both ends when the part was worked out from an earlier
            // identity. part_of has no such guard, but it is only shown when partFirst is above 0.
            row.partFirst = q.value(7).toInt();
            row.partLast = q.value(8).toInt();
            row.partOf = q.value(9).toInt();
            // The family size is taken from the face's row. It stays -1 when no member is the
            // face, and the count then falls back to the number of entries.
            if (row.face)
                familySize = q.value(10).toInt();
            row.starred = q.value(11).toInt() != 0;
            row.starredWay = q.value(12).toString();
            row.boxMbid = q.value(13).toString();
            row.seconds = velmora::family::tracklistSecondsOf(tracklist);
            row.wayCount = velmora::family::wayCount(row.badge, tracklist);
            row.playable = !velmora::family::dvdaLacksStreams(tracklist);
            // For a text that is no array, or an empty one, firstTrack stays an empty object, and
            // the lookups in findWays give empty texts, false or 0.
            const QJsonDocument doc = QJsonDocument::fromJson(tracklist.toUtf8());
            if (doc.isArray() && !doc.array().isEmpty())
                row.firstTrack = doc.array().first().toObject();
            if (!row.boxMbid.isEmpty()) {
                // One CD of the box the key names: shown as a box CD, not as a part of a release.
                row.boxCd = row.partFirst;
                // With -1 the entry gets no "part" or "partOf", so the badge in versionsCompute
                // does not take a box CD for one disc of a release.
                row.partFirst = row.partLast = -1;
                row.partOf = 0;
            }
            rows.append(row);
        }
    }
    // A failed query ends here too. The test comes before the folding, so a record and its
    // identical copy still give an answer, with one row that names the other folder in alsoAt.
    if (rows.size() < 2)
        return {};

    // The face goes to the front, since the first row is the reference for the comparisons and the
    // one that stays when copies fold. The folder name settles the rest, so the order does not
    // depend on the query.
    std::stable_sort(rows.begin(), rows.end(), [](const VersionRow &x, const VersionRow &y) {
        if (x.face != y.face)
            return x.face;
        return x.dir < y.dir;
    });

    // Identical copies fold into the first row that holds them.
    QList<VersionRow> list;
    for (VersionRow &row : rows) {
        auto same = list.end();
        // An empty fingerprint or "!" matches nothing; otherwise all folders without a usable
        // fingerprint would fold into one.
        if (!row.soundFp.isEmpty() && row.soundFp != QLatin1String("!"))
            same = std::find_if(list.begin(), list.end(), [&](const VersionRow &kept) { return kept.soundFp == row.soundFp; });
        if (same != list.end())
            same->alsoAt.append(row.dir);
        else
            list.append(std::move(row));
    }

    // Runs after the folding, so editions are worked out and discs read only for the rows that
    // remain.
    for (VersionRow &row : list) {
        row.edition = editionCompute(row.dir, db, matcher);
        findWays(row, readDiscs, discsOwed);
    }

    // The default version, only for a family proper.
    int defaultRow = -1;
    int defaultWay = -1;
    QString defaultWhy;
    if (!byWork) {
        const velmora::family::DefaultVersionAnswer def =
            velmora::family::defaultVersion(db, key, [](bool dsd, int rate, int bits, int channels, bool *known) {
                return velmora::family::outputCanPlay(dsd, rate, bits, channels, known);
            });
        if (def.found) {
            // The default folder may have been folded away as a copy, so alsoAt is searched as
            // well and the row that took it in becomes the default.
            for (int i = 0; i < list.size() && defaultRow < 0; ++i) {
                if (list.at(i).dir == def.dir || list.at(i).alsoAt.contains(def.dir))
                    defaultRow = i;
            }
        }
        if (defaultRow >= 0) {
            // The first way stands in when no way is named or the named one is not in the list.
            // The latter happens on the quick pass, where a DVD or Blu-ray row holds only
            // placeholders.
            defaultWay = 0;
            const QList<Way> &ways = list.at(defaultRow).ways;
            if (!def.wayKey.isEmpty()) {
                for (int j = 0; j < ways.size(); ++j) {
                    if (ways.at(j).key == def.wayKey)
                        defaultWay = j;
                }
            }
            if (def.reason == velmora::family::AddedLast)
                defaultWhy = QStringLiteral("because it is the one you added last; tap ☆ to keep it");
        }
    }

    // Groups by edition, one entry per way.
    QVariantList groups;
    // Maps a group key to its position in groups. Groups keep the order in which they first
    // appear, so the reference row's edition leads.
    QHash<QString, int> groupIndex;
    QList<QPair<int, int>> entryPlace; // group, row within it
    const VersionRow &reference = list.first();
    for (int i = 0; i < list.size(); ++i) {
        const VersionRow &row = list.at(i);
        QString groupKey = row.edition.value(QStringLiteral("gid")).toString();
        // When the edition's format is unknown or found elsewhere, the gid alone does not say that
        // two folders are alike. The added word and badge keep folders with different badges in
        // separate groups.
        if (row.edition.value(QStringLiteral("formatUnknown")).toBool()
            || row.edition.value(QStringLiteral("formatElsewhere")).toBool())
            groupKey += QLatin1Char('?') + row.edition.value(QStringLiteral("ourWord")).toString() + row.badge;
        if (!groupIndex.contains(groupKey)) {
            groupIndex.insert(groupKey, int(groups.size()));
            groups.append(QVariantMap{{QStringLiteral("edition"), row.edition},
                                      {QStringLiteral("badge"), row.badge},
                                      {QStringLiteral("rows"), QVariantList()}});
        }
        const int g = groupIndex.value(groupKey);

        QVariantMap entry{{QStringLiteral("dir"), row.dir}, {QStringLiteral("badge"), row.badge},
                          {QStringLiteral("title"), row.title}};
        if (row.wayKind.isEmpty()) {
            const velmora::scan::SourceHint hint = velmora::scan::sourceHintFor(row.dir);
            entry.insert(QStringLiteral("bits"), hint.bits);
            entry.insert(QStringLiteral("vinyl"), hint.vinyl);
            if (!hint.note.isEmpty())
                entry.insert(QStringLiteral("note"), hint.note);
            entry.insert(QStringLiteral("medium"), velmora::scan::editionBadge(row.badge, hint.bits, hint.vinyl));
            // False for vinyl, and for more than 16 bits under an edition whose format starts with
            // "CD": a 24-bit folder matched to a CD edition gets false, a 16-bit one true.
            entry.insert(QStringLiteral("yearFits"),
                         !(hint.vinyl || (hint.bits > 16 && row.edition.value(QStringLiteral("format")).toString().startsWith(
                                                                QLatin1String("CD")))));
        }
        qint64 total = 0;
        for (int s : row.seconds)
            total += s;
        // The track list's length is preferred to the stored track count, which serves only when
        // the list gave no entries.
        entry.insert(QStringLiteral("tracks"), row.seconds.isEmpty() ? row.trackCount : int(row.seconds.size()));
        entry.insert(QStringLiteral("time"), total > 0 ? velmora::formatClock(total) : QString());
        // compareWithReference knows the reference by being given the same object twice. Both row
        // and reference must therefore stay references into list; a copy of the first row would
        // lose its reference verdict.
        const velmora::Comparison verdict = velmora::compareWithReference(row, reference);
        entry.insert(QStringLiteral("hint"), verdict.hint);
        entry.insert(QStringLiteral("rel"), verdict.rel);
        entry.insert(QStringLiteral("face"), row.face);
        entry.insert(QStringLiteral("here"), row.dir == dir || row.alsoAt.contains(dir));
        // Taken from the badge and the track list, so the number is the same before and after the
        // disc has been read.
        entry.insert(QStringLiteral("ways"), row.wayCount);
        entry.insert(QStringLiteral("alsoAt"), row.alsoAt);
        entry.insert(QStringLiteral("sameBy"),
                     row.soundFp.startsWith(QLatin1String("s:")) ? QStringLiteral("copy") : QStringLiteral("sound"));
        if (row.partFirst > 0) {
            entry.insert(QStringLiteral("part"), partText(row));
            entry.insert(QStringLiteral("partOf"), row.partOf);
        }
        if (!row.boxMbid.isEmpty()) {
            // Without a matcher, or with no title found, the text stays general, as in "CD 3 of a
            // box set".
            const QString boxTitle = matcher ? matcher->releaseByMbid(row.boxMbid).title : QString();
            entry.insert(QStringLiteral("boxPart"), boxTitle.isEmpty()
                                                        ? QStringLiteral("CD %1 of a box set").arg(row.boxCd)
                                                        : QStringLiteral("CD %1 of %2").arg(row.boxCd).arg(boxTitle));
        }
        entry.insert(QStringLiteral("playable"), row.playable);
        entry.insert(QStringLiteral("wayKind"), row.wayKind);
        entry.insert(QStringLiteral("wayDisc"), row.wayDisc);
        entry.insert(QStringLiteral("wayRecord"), row.wayRecord);

        QVariantList entries;
        // A row with several sounds becomes one entry per sound. They share the folder's facts,
        // while the star and the default each go to at most one of them.
        if (row.ways.size() > 1) {
            // A starred way that is not among the ways, as when the disc has not been read, puts
            // the star on the first entry. With "sacd/1" starred on an SACD that has both areas,
            // the second entry gets it.
            bool starMatches = false;
            for (const Way &w : row.ways)
                starMatches = starMatches || (!row.starredWay.isEmpty() && w.key == row.starredWay);
            for (int j = 0; j < row.ways.size(); ++j) {
                const Way &w = row.ways.at(j);
                QVariantMap e = entry;
                e.insert(QStringLiteral("sound"), w.label);
                e.insert(QStringLiteral("wayIndex"), w.index);
                e.insert(QStringLiteral("wayKey"), w.key);
                e.insert(QStringLiteral("starred"), row.starred && (starMatches ? w.key == row.starredWay : j == 0));
                const bool byDefault = i == defaultRow && j == defaultWay;
                e.insert(QStringLiteral("byDefault"), byDefault);
                if (byDefault)
                    e.insert(QStringLiteral("defaultWhy"), defaultWhy);
                // Only the first sound speaks for the folder. Later ones drop the verdict, the
                // copies and the face mark, so these are not shown twice for one disc.
                if (j > 0) {
                    e.insert(QStringLiteral("hint"), QStringLiteral("same disc, other stream"));
                    e.insert(QStringLiteral("rel"), QVariantMap{{QStringLiteral("kind"), QStringLiteral("none")},
                                                                {QStringLiteral("label"), QStringLiteral("same disc")}});
                    e.insert(QStringLiteral("alsoAt"), QStringList());
                    e.insert(QStringLiteral("face"), false);
                }
                entries.append(e);
            }
        } else {
            if (row.ways.size() == 1) {
                entry.insert(QStringLiteral("sound"), row.ways.first().label);
                entry.insert(QStringLiteral("wayIndex"), row.ways.first().index);
                entry.insert(QStringLiteral("wayKey"), row.ways.first().key);
            }
            entry.insert(QStringLiteral("starred"), row.starred);
            const bool byDefault = i == defaultRow && defaultWay == 0;
            entry.insert(QStringLiteral("byDefault"), byDefault);
            if (byDefault)
                entry.insert(QStringLiteral("defaultWhy"), defaultWhy);
            entries.append(entry);
        }
        // Values inside a QVariant come out as copies, so the group and its rows are taken out,
        // changed and put back; changing the copy alone would lose the new entries.
        QVariantMap group = groups.at(g).toMap();
        QVariantList groupRows = group.value(QStringLiteral("rows")).toList();
        // Appending a list to a list adds its elements one by one, so the rows stay flat.
        groupRows.append(entries);
        group.insert(QStringLiteral("rows"), groupRows);
        groups[g] = group;
    }

    // A tell (the folder's name) where two lines would read the same.
    QHash<QString, int> lineCount;
    auto lineOf = [](const QVariantMap &group, const QVariantMap &entry) {
        return velmora::scan::editionFacts(entry, group.value(QStringLiteral("edition")).toMap()
                                                      .value(QStringLiteral("year")).toString());
    };
    int entryCount = 0;
    // Counts the lines of all groups before marking any, because a line's twin may sit in a later
    // group. The same pass counts the entries for the fallback below.
    for (const QVariant &g : std::as_const(groups)) {
        const QVariantMap group = g.toMap();
        for (const QVariant &e : group.value(QStringLiteral("rows")).toList()) {
            ++lineCount[lineOf(group, e.toMap())];
            ++entryCount;
        }
    }
    for (QVariant &g : groups) {
        QVariantMap group = g.toMap();
        QVariantList groupRows = group.value(QStringLiteral("rows")).toList();
        for (QVariant &e : groupRows) {
            QVariantMap entry = e.toMap();
            // An entry without a wayIndex counts as -1. Only indexes up to 0 get the folder's
            // name: where an SACD shows both areas, the stereo line can have it and the surround
            // line, index 1, cannot.
            if (lineCount.value(lineOf(group, entry)) > 1 && entry.value(QStringLiteral("wayIndex"), -1).toInt() <= 0) {
                entry.insert(QStringLiteral("tell"),
                             QFileInfo(velmora::loc::full(entry.value(QStringLiteral("dir")).toString())).fileName());
                e = entry;
            }
        }
        group.insert(QStringLiteral("rows"), groupRows);
        g = group;
    }

    // The fallback counts entries and not folders, so a folder with two sounds adds 2 to it.
    // versionsCompute turns a count above 1 into the badge's number.
    return {{QStringLiteral("groups"), groups},
            {QStringLiteral("separated"), byWork},
            {QStringLiteral("count"), familySize >= 0 ? familySize : entryCount}};
}
