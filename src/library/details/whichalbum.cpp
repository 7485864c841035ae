// Which album a folder holds: candidates from the folder's lengths, the listener's search and the
// stored guess, each album described against the folder with all of its editions.
#include "library/details/whichalbum.h"

#include "library/details/builders.h"
#include "library/details/versionfacts.h"
#include "library/schema/dbutil.h"
#include "library/details/editionreadings.h"
#include "records/albumdbformat.h"
#include "records/matcher.h"
#include "records/mediumkind.h"

#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

#include <algorithm>

namespace velmora {

namespace {

// -1 means the lengths could not be compared: it sorts after every gap.
bool gapBefore(int a, int b)
{
    // A negative a never comes first, a negative b yields to a comparable a, and two negatives
    // tie. Gaps 5, -1 and 2 therefore come out as 2, 5, -1.
    if (a < 0)
        return false;
    return b < 0 || a < b;
}

} // namespace

void sortWhichAlbumRows(QList<WhichAlbumRow> &rows)
{
    std::stable_sort(rows.begin(), rows.end(), [](const WhichAlbumRow &a, const WhichAlbumRow &b) {
        if (a.same != b.same)
            return a.same;
        // Asked in both directions because a single false can mean a tie or the opposite order.
        // Equal gaps, or two of -1, fall through to the next key, which keeps the comparator a
        // strict weak ordering.
        if (gapBefore(a.worst, b.worst) || gapBefore(b.worst, a.worst))
            return gapBefore(a.worst, b.worst);
        if (a.current != b.current)
            return a.current;
        // Compared as text, which orders four-digit years correctly and puts an empty year before
        // them.
        return a.year < b.year;
    });
}

namespace {

using mb::Matcher;

struct Folder
{
    QString dir;
    // The stored release id. Empty when the folder has no enrich_album row or no id in it; then no
    // guess is answered.
    QString mbid;
    QList<int> lengths;
    // One of the words of mediumWord, or empty. Empty turns the same flag off for each edition, so
    // the order then starts with the length gap.
    QString medium;
};

QString mediumWord(int kind)
{
    switch (kind) {
    case mb::MediumCd:
        return QStringLiteral("CD");
    case mb::MediumSacd:
        return QStringLiteral("SACD");
    case mb::MediumDvd:
        return QStringLiteral("DVD-Audio");
    case mb::MediumBluRay:
        return QStringLiteral("Blu-ray");
    default:
        return {};
    }
}

// Enhanced CD and Blu-spec CD are CDs; Hybrid SACD, HDCD and CD-R are not.
bool formatIsMedium(const QString &format, const QString &medium)
{
    if (medium == QLatin1String("CD")) {
        // CD must end the text and stand at its start or after a space or hyphen. In "HDCD" a
        // letter comes before it and "CD-R" goes on after it, so a plain search for CD would
        // wrongly accept both.
        static const QRegularExpression cd(QStringLiteral("(^|[\\s-])CD$"), QRegularExpression::CaseInsensitiveOption);
        return cd.match(format.trimmed()).hasMatch();
    }
    return format.contains(medium, Qt::CaseInsensitive);
}

QString distinctFormats(const QStringList &formats)
{
    QStringList names;
    for (const QString &format : formats) {
        // The text from the first " (" on is cut before comparing, so variants of one format
        // collapse. "CD", "CD (bonus)" and "DVD" give "CD + DVD"; first-seen order is kept.
        const qsizetype bracket = format.indexOf(QLatin1String(" ("));
        const QString name = (bracket < 0 ? format : format.left(bracket)).trimmed();
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    }
    return names.join(QStringLiteral(" + "));
}

// The gap of an edition to the folder, and the tracks it counts: an edition of two or three times
// the folder's tracks compares its best-fitting slice.
void compareLengths(const Matcher &matcher, const QString &gid, int editionTracks, const QList<int> &lengths,
                    int *worst, int *tracks)
{
    const int n = int(lengths.size());
    *worst = -1;
    *tracks = editionTracks;
    // Equal counts are compared whole. The gap can still be -1 here when worstLengthGap finds
    // nothing to compare.
    if (editionTracks == n) {
        *worst = worstLengthGap(lengths, matcher.trackList(gid).seconds);
        return;
    }
    // A folder of 10 tracks is also tried against editions of 20 or 30, in slices of 10. An
    // edition of 15 or 40 keeps a gap of -1 and its own track count.
    if (n > 0 && editionTracks > n && editionTracks % n == 0 && editionTracks <= 3 * n) {
        const QList<int> seconds = matcher.trackList(gid).seconds;
        // The edition's count and its track list are read separately, so the slices are cut only
        // when both agree. Otherwise the last slice could be short.
        if (seconds.size() == editionTracks) {
            for (int from = 0; from + n <= seconds.size(); from += n) {
                const int gap = worstLengthGap(lengths, seconds.mid(from, n));
                // The smallest comparable gap wins. With slices at 40 and 2 the edition gets a gap
                // of 2.
                if (gap >= 0 && (*worst < 0 || gap < *worst))
                    *worst = gap;
            }
        }
        // The folder's count replaces the edition's only when a slice really compared, so the
        // reported tracks and gap describe the same stretch of music.
        if (*worst >= 0)
            *tracks = n;
    }
}

// Fills both halves of the row: the sort keys as fields, and the same values in the map that goes
// out in the answer. A change to one has to reach the other. False leaves the row untouched, and
// the caller drops it.
bool editionRow(const Matcher &matcher, const Folder &folder, const QString &gid, WhichAlbumRow *row)
{
    const mb::Edition e = matcher.editionByMbid(gid);
    if (!e.found)
        return false;
    int worst = -1;
    int tracks = 0;
    compareLengths(matcher, gid, e.trackCount, folder.lengths, &worst, &tracks);
    row->worst = worst;
    row->year = e.date.left(4);
    // One fitting medium is enough, so a set of a CD and a DVD counts as the folder's medium for a
    // CD folder. The empty check comes first because a text contains the empty text, which would
    // make each format fit.
    row->same = !folder.medium.isEmpty() && std::any_of(e.formats.cbegin(), e.formats.cend(), [&folder](const QString &f) {
        return formatIsMedium(f, folder.medium);
    });
    row->current = gid == folder.mbid;
    QVariantMap &m = row->edition;
    m.insert(QStringLiteral("gid"), gid);
    m.insert(QStringLiteral("year"), row->year);
    m.insert(QStringLiteral("format"), distinctFormats(e.formats));
    m.insert(QStringLiteral("country"), velmora::mb::releaseCountryName(e.country));
    m.insert(QStringLiteral("tracks"), tracks);
    m.insert(QStringLiteral("worst"), worst);
    m.insert(QStringLiteral("same"), row->same);
    if (!e.labels.isEmpty()) {
        m.insert(QStringLiteral("label"), e.labels.first().name);
        m.insert(QStringLiteral("catno"), e.labels.first().catno);
    }
    m.insert(QStringLiteral("current"), row->current);
    return true;
}

// The library's other record of the album closest to the folder by lengths; the first returned
// when none compares.
void libraryRecord(QSqlQuery &library, qint64 album, const Folder &folder, QVariantMap &out)
{
    QString dir;
    QString badge;
    int gap = -1;
    // The statement is prepared once by whichAlbumOf and bound anew for each album. work_id holds
    // the album number behind an "rg:" prefix, and the second value keeps the folder itself out of
    // the result.
    library.bindValue(0, QStringLiteral("rg:%1").arg(album));
    library.bindValue(1, folder.dir);
    if (execLogged(library, "which: library")) {
        bool taken = false;
        while (library.next()) {
            const int g = worstLengthGap(folder.lengths, family::tracklistSecondsOf(library.value(2).toString()));
            // Only a strictly smaller gap replaces the record, so of two equally close ones the
            // first returned stays.
            if (g >= 0 && (gap < 0 || g < gap)) {
                dir = library.value(0).toString();
                badge = library.value(1).toString();
                gap = g;
                taken = true;
            }
            // Holds a fallback from the first row. A later row that compares still replaces it,
            // since gap is -1 until then. With gaps -1, 7 and 4 the third record is kept; with
            // only -1 the first is kept and libraryWorst stays -1.
            if (!taken) {
                dir = library.value(0).toString();
                badge = library.value(1).toString();
                taken = true;
            }
        }
    }
    // Releases the result so that the shared statement can be bound and run for the next album.
    library.finish();
    out.insert(QStringLiteral("libraryDir"), dir);
    out.insert(QStringLiteral("libraryBadge"), badge);
    out.insert(QStringLiteral("libraryWorst"), gap);
}

struct AlbumEntry
{
    QVariantMap map;
    // The smallest gap among the editions, or -1 when none could be compared.
    int best = -1;
    int libraryWorst = -1;
};

bool heldClosely(const AlbumEntry &a)
{
    // The lower bound matters: -1 means no comparison was made and must not pass as a gap under 3.
    return a.libraryWorst >= 0 && a.libraryWorst <= 3;
}

} // namespace

// Collects candidate albums from three sources, describes each with its editions, drops those with
// no reason to be shown and sorts the rest. The answer is an empty map when an input is missing, a
// database is closed or the folder has no albums row.
QVariantMap whichAlbumOf(const QString &dir, const QString &text, QSqlDatabase &db, mb::Matcher *matcher)
{
    QVariantMap answer;
    if (dir.isEmpty() || !db.isOpen() || !matcher || !matcher->isOpen())
        return answer;

    Folder folder;
    folder.dir = dir;
    QString badge, title, artist, status, why;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // A left join, so a folder without stored identity still gets an answer; its id, status
        // and reason then read as empty text.
        if (!q.prepare(QStringLiteral("SELECT a.badge, a.title, a.artist, a.tracklist, e.mbid, e.mb_status, e.mb_why "
                                      "FROM albums a LEFT JOIN enrich_album e ON e.dir=a.dir WHERE a.dir=?")))
            return answer;
        q.addBindValue(dir);
        if (!q.exec() || !q.next())
            return answer;
        badge = q.value(0).toString();
        title = q.value(1).toString();
        artist = q.value(2).toString();
        folder.lengths = family::tracklistSecondsOf(q.value(3).toString());
        folder.mbid = q.value(4).toString();
        status = q.value(5).toString();
        why = q.value(6).toString();
    }
    folder.medium = mediumWord(mb::mediumKindOfBadge(badge));
    answer.insert(QStringLiteral("dir"), dir);
    answer.insert(QStringLiteral("tracks"), int(folder.lengths.size()));
    answer.insert(QStringLiteral("medium"), folder.medium);
    QString query = text.trimmed();
    if (query.isEmpty())
        query = (artist + QLatin1Char(' ') + title).trimmed();
    answer.insert(QStringLiteral("query"), query);

    // Length matches come first, then search hits, then the guess, without duplicates. This order
    // decides which albums are described before the limit is reached, and it breaks ties in the
    // final sort.
    QList<qint64> candidates;
    for (qint64 album : matcher->releasesByLengths(mb::Durations(folder.lengths), 30, 8)) {
        if (!candidates.contains(album))
            candidates.append(album);
    }
    const QList<qint64> found = matcher->albumsBySearch(query, 10);
    for (qint64 album : found) {
        if (!candidates.contains(album))
            candidates.append(album);
    }
    // Stays 0 without a stored release. The check for a positive number below keeps an unresolved
    // release from becoming a candidate.
    qint64 guessAlbum = 0;
    if (!folder.mbid.isEmpty()) {
        guessAlbum = matcher->releaseAlbum(folder.mbid);
        const QPair<QString, QString> name = matcher->albumName(guessAlbum);
        const mb::Edition e = matcher->editionByMbid(folder.mbid);
        answer.insert(QStringLiteral("guess"),
                      QVariantMap{{QStringLiteral("gid"), folder.mbid},
                                  {QStringLiteral("status"), status},
                                  {QStringLiteral("why"), why},
                                  {QStringLiteral("title"), name.first},
                                  {QStringLiteral("artist"), name.second},
                                  {QStringLiteral("year"), e.date.left(4)},
                                  {QStringLiteral("tracks"), e.trackCount},
                                  {QStringLiteral("worst"),
                                   worstLengthGap(folder.lengths, matcher->trackList(folder.mbid).seconds)}});
        if (guessAlbum > 0 && !candidates.contains(guessAlbum))
            candidates.append(guessAlbum);
    }

    QSqlQuery library(db);
    library.setForwardOnly(true);
    library.prepare(QStringLiteral("SELECT a.dir, a.badge, a.tracklist FROM albums a JOIN enrich_album e ON e.dir=a.dir "
                                   "WHERE e.work_id=? AND e.mb_status='MB_OK' AND a.dir<>? LIMIT 20"));

    constexpr int maximumAlbums = 12;
    constexpr int maximumEditions = 400;
    QList<AlbumEntry> albums;
    for (qint64 album : std::as_const(candidates)) {
        if (albums.size() >= maximumAlbums)
            break;
        AlbumEntry entry;
        const QPair<QString, QString> name = matcher->albumName(album);
        entry.map.insert(QStringLiteral("album"), album);
        entry.map.insert(QStringLiteral("title"), name.first);
        entry.map.insert(QStringLiteral("artist"), name.second);
        entry.map.insert(QStringLiteral("guess"), album == guessAlbum);
        libraryRecord(library, album, folder, entry.map);
        entry.libraryWorst = entry.map.value(QStringLiteral("libraryWorst")).toInt();

        QList<WhichAlbumRow> rows;
        for (const QString &gid : matcher->editionsOfAlbum(album)) {
            // Counts editions that were found and described; ids that editionRow rejects do not
            // use up the limit.
            if (rows.size() >= maximumEditions)
                break;
            WhichAlbumRow row;
            if (editionRow(*matcher, folder, gid, &row))
                rows.append(row);
        }
        sortWhichAlbumRows(rows);
        QVariantList editions;
        for (const WhichAlbumRow &row : std::as_const(rows)) {
            editions.append(row.edition);
            // The minimum is searched over all rows because the first one need not be the closest:
            // an edition on the folder's medium with a gap of 12 sorts before another medium's gap
            // of 3, and best is then 3.
            if (row.worst >= 0 && (entry.best < 0 || row.worst < entry.best))
                entry.best = row.worst;
        }
        entry.map.insert(QStringLiteral("editions"), editions);
        entry.map.insert(QStringLiteral("best"), entry.best);

        // Nothing fits, the library does not hold it nearly alike, and the listener neither
        // searched for it nor has it as the guess: not worth a line.
        const bool fitsNothing = entry.best < 0 || entry.best > 30;
        // Skipped albums take none of the twelve places. An album with a best gap of 45 is kept if
        // the library holds a record of it within 3, if a search found it, or if it is the guess.
        if (fitsNothing && !heldClosely(entry) && album != guessAlbum && !found.contains(album))
            continue;
        albums.append(entry);
    }
    std::stable_sort(albums.begin(), albums.end(), [](const AlbumEntry &a, const AlbumEntry &b) {
        // Albums the library holds closely lead even when another album has a smaller best gap.
        // Within each half the gap decides, with -1 last.
        if (heldClosely(a) != heldClosely(b))
            return heldClosely(a);
        return gapBefore(a.best, b.best);
    });
    QVariantList list;
    for (const AlbumEntry &entry : std::as_const(albums))
        list.append(entry.map);
    answer.insert(QStringLiteral("albums"), list);
    return answer;
}

} // namespace velmora
