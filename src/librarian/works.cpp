/*
 * Ties the tracks of a record to compositions and gathers them under the larger works they belong
 * to. guessAlbumWorks starts from names alone: it finds a composer in a file name, title or
 * folder, asks the matcher for the composition, and passes the result through libraryComposerNames
 * and groupWorkTracks. It then prunes what is not classical and groups again, since both the
 * choice of a parent work and the part counts depend on which tracks are left. The track list and
 * the work list are edited in place and belong together: a track's grp equals the composition of
 * its work.
 */
#include "librarian/works.h"

#include "library/names/artistsplit.h"
#include "library/names/names.h"
#include "library/schema/dbutil.h"
#include "library/queries/searchfold.h"
#include "records/matcher.h"
#include "records/namefolding.h"

#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtSql/QSqlQuery>

namespace velmora {

namespace {

const QSet<int> &classicalTypes()
{
    static const QSet<int> types = {5, 6, 8, 9, 10, 11, 12, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 26, 28, 29};
    return types;
}

// The pattern is lower-case and matches case-sensitively, so the text must be folded first. The
// word boundaries let "mass" match but not "massive"; the stems ending in \w* take endings, as in
// "symphonic".
const QRegularExpression &classicalWordsPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "\\b(classical|opera|baroque|symphon\\w*|concert[oi]|sonat[ae]|suite|allegro|adagio|andante|largo|presto|scherzo|"
        "menuet\\w*|minuet|rondo|aria|overture|requiem|cantat[ae]|mass|nocturne|prelude|fugue|etude|orchest\\w*|"
        "quartet\\w*|philharmon\\w*|ensemble|consort|bwv|rv|kv|hwv|hob)\\b"));
    return pattern;
}

// Needs a digit after "op", with an optional dot and spaces between: "op. 27" and "op9" match,
// "opera" does not.
const QRegularExpression &opusPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\bop\\.?\\s*\\d"));
    return pattern;
}

// The name a track is searched by: its file's name, unless the file is a disc image or the track
// was read from one, where only the title tells the track apart.
QString trackName(const QVariantMap &track)
{
    const QString path = track.value(QStringLiteral("path")).toString();
    const QString lower = path.toLower();
    const bool image = lower.endsWith(QLatin1String(".iso")) || lower.endsWith(QLatin1String(".mdf"))
                       || lower.endsWith(QLatin1String(".img")) || lower.endsWith(QLatin1String(".bin"));
    if (path.isEmpty() || image || track.value(QStringLiteral("sacd")).toBool()
        || track.value(QStringLiteral("dvda")).toBool())
        return track.value(QStringLiteral("title")).toString();
    // Only the last suffix is cut off: "01. Allegro.flac" is searched as "01. Allegro".
    return QFileInfo(path).completeBaseName();
}

// The predicate accepts every piece the splitter proposes, so a name counts as joint as soon as
// the splitter finds a way to divide it.
bool isJointCredit(const QString &name)
{
    return !artists::split(name, [](const QString &) { return true; }).isEmpty();
}

// Keeps the tracks whose work is classical (weakOnly: only the weak tracks are judged); true when
// any track went.
bool pruneNotClassical(QList<WorkTrack> &tracks, const QList<AlbumWork> &works, const QSet<int> *weakOnly)
{
    // Needs a finished grouping: the set holds the composition of each classical work, which is
    // what the tracks carry as grp.
    QSet<qint64> classical;
    for (const AlbumWork &work : works) {
        if (work.classical)
            classical.insert(work.composition);
    }
    const qsizetype before = tracks.size();
    // Tracks outside weakOnly are kept unjudged. The works are not touched here, so after a
    // removal they still count the tracks that went, and the caller has to group again.
    tracks.removeIf([&](const WorkTrack &track) {
        if (weakOnly && !weakOnly->contains(track.idx))
            return false;
        return !classical.contains(track.grp);
    });
    return tracks.size() != before;
}

// Takes the tracks back to idx and composition, the state groupWorkTracks starts from. Emptying
// works matters as much, because groupWorkTracks appends and would otherwise list the old works
// beside the new.
void clearGrouping(QList<WorkTrack> &tracks, QList<AlbumWork> &works)
{
    for (WorkTrack &track : tracks) {
        track.canon = 0;
        track.grp = 0;
        track.composer.clear();
    }
    works.clear();
}

} // namespace

bool isClassicalType(int type)
{
    return classicalTypes().contains(type);
}

bool looksClassical(const QString &foldedText)
{
    return classicalWordsPattern().match(foldedText).hasMatch() || opusPattern().match(foldedText).hasMatch();
}

// "music/Composer/Album" gives "Composer / Album". A key of one piece is returned alone, and an
// empty key gives an empty text.
QString folderText(const QString &dir)
{
    const QStringList pieces = dir.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return pieces.mid(std::max<qsizetype>(0, pieces.size() - 2)).join(QStringLiteral(" / "));
}

void groupWorkTracks(const QHash<qint64, mb::CompositionInfo> &infos, const QSet<qint64> &releaseArtists,
                     const QString &albumArtistKey, QList<WorkTrack> &tracks, QList<AlbumWork> &works)
{
    // First pass: counts how many of the record's tracks each parent could hold. The choice below
    // needs the totals for the whole record, so it cannot be made in the same pass.
    QHash<qint64, int> underParent;
    for (const WorkTrack &track : std::as_const(tracks)) {
        const auto info = infos.constFind(track.composition);
        if (info == infos.cend())
            continue;
        for (const mb::ParentWork &parent : info->parents)
            ++underParent[parent.parentId];
    }

    QHash<qint64, qsizetype> workAt; // grp -> position in works
    for (WorkTrack &track : tracks) {
        const auto found = infos.constFind(track.composition);
        // grp 0 marks a track without usable information; the last step of the function drops it.
        if (found == infos.cend() || found->id == 0) {
            track.grp = 0;
            continue;
        }
        const mb::CompositionInfo &info = *found;
        track.canon = info.canonicalId;
        track.composer = info.composerName.isEmpty() ? QString() : sortKey(info.composerName);

        const mb::ParentWork *chosen = nullptr;
        for (const mb::ParentWork &candidate : info.parents) {
            if (!chosen) {
                chosen = &candidate;
                continue;
            }
            // The parent holding most of the record's tracks wins, then the one with fewer
            // children, then the lower id, so the order of the parents does not matter. With 4
            // tracks under both a parent of 4 children and a collection of 24, the parent of 4 is
            // chosen.
            const int more = underParent.value(candidate.parentId), best = underParent.value(chosen->parentId);
            if (more > best || (more == best && candidate.children < chosen->children)
                || (more == best && candidate.children == chosen->children && candidate.parentId < chosen->parentId))
                chosen = &candidate;
        }
        // Without a parent the composition is its own work.
        track.grp = chosen ? chosen->parentId : info.id;

        auto at = workAt.constFind(track.grp);
        // The first track of a group creates the work, so the catalogue number, composer, type and
        // own flag come from that track's composition.
        if (at == workAt.cend()) {
            AlbumWork work;
            if (chosen) {
                work.composition = chosen->parentId;
                work.canon = chosen->canonicalId;
                work.title = chosen->title;
                work.nparts_all = std::max(chosen->children, 1);
            } else {
                work.composition = info.id;
                work.canon = info.canonicalId;
                work.title = info.title;
                work.nparts_all = 1;
            }
            work.catno = info.catalogueNumber;
            work.composer_name = info.composerName;
            work.composer = track.composer;
            work.first_idx = track.idx;
            work.last_idx = -1;
            work.nparts_here = 0;
            // Any one sign is enough: a parent with two or more children, a classical type, or a
            // catalogue number.
            work.classical = (chosen && chosen->children >= 2) || isClassicalType(info.type)
                             || !info.catalogueNumber.isEmpty();
            // Classical works are not marked own. Otherwise the composer must be one of the
            // release's artists by id or, failing that, have the same sort key as the album
            // artist.
            if (work.classical)
                work.own = false;
            else if (info.composerId > 0 && releaseArtists.contains(info.composerId))
                work.own = true;
            else
                work.own = !track.composer.isEmpty() && track.composer == albumArtistKey;
            works.append(work);
            at = workAt.insert(track.grp, works.size() - 1);
        }
        // Taken only after a possible append, which may move the list's elements; for the same
        // reason workAt keeps positions and not pointers.
        AlbumWork &work = works[at.value()];
        ++work.nparts_here;
        work.last_idx = track.idx;
    }
    tracks.removeIf([](const WorkTrack &track) { return track.grp == 0; });
}

// Must run before groupWorkTracks, which derives the composer's sort key from the name set here. A
// name under which the library already has records is left alone.
void libraryComposerNames(QHash<qint64, mb::CompositionInfo> &infos, QSqlDatabase &db, const mb::Matcher &matcher)
{
    QSqlQuery count(db);
    if (!count.prepare(QStringLiteral("SELECT count(*) FROM albums WHERE artist_search=?")))
        return;
    // One prepared statement serves all the names; finish() releases its result so that it can be
    // bound again. The name is turned into the sort key that artist_search holds. A failed query
    // counts as no records.
    const auto recordsUnder = [&count](const QString &name) {
        count.bindValue(0, sortKey(name));
        if (!execLogged(count, "works: records of a composer") || !count.next())
            return 0;
        const int n = count.value(0).toInt();
        count.finish();
        return n;
    };
    QHash<qint64, QString> respelled;
    QSet<qint64> looked;
    for (const mb::CompositionInfo &info : std::as_const(infos)) {
        // Many compositions can share a composer; looked makes sure that each one is searched for
        // once.
        if (info.composerId <= 0 || info.composerName.isEmpty() || looked.contains(info.composerId))
            continue;
        looked.insert(info.composerId);
        if (recordsUnder(info.composerName) > 0)
            continue;
        const int script = mb::scriptOf(info.composerName);
        const QStringList others = matcher.namesOfArtistIds({info.composerId}).value(info.composerId);
        QString best;
        int bestCount = 0;
        for (const QString &other : others) {
            // Names in the same script are passed over, and so are joint credits, which would not
            // stand for this composer alone.
            if (other.isEmpty() || mb::scriptOf(other) == script || isJointCredit(other))
                continue;
            const int n = recordsUnder(other);
            // Starting from 0, a name without records cannot win, and of two names with equal
            // counts the earlier stays.
            if (n > bestCount) {
                best = other;
                bestCount = n;
            }
        }
        if (!best.isEmpty())
            respelled.insert(info.composerId, best);
    }
    // The new name goes to every composition of the composer, so that all of them get the same
    // sort key.
    for (mb::CompositionInfo &info : infos) {
        const auto name = respelled.constFind(info.composerId);
        if (name != respelled.cend())
            info.composerName = name.value();
    }
}

// Expects an empty set, since tracks are appended to it; when the answer is empty, the set's
// tracks and works are empty too.
QString guessAlbumWorks(const mb::Matcher &matcher, QSqlDatabase &db, AlbumWorks &set, const QString &tracklist,
                        const QString &genre, const QString &artist, const QString &title, const QString &dir,
                        const QString &artistSearch)
{
    const QVariantList tracks = parseTracklist(tracklist);
    QString text = genre + QLatin1Char(' ') + artist + QLatin1Char(' ') + title + QLatin1Char(' ') + dir;
    // Only the first 60 tracks help decide whether the record sounds classical; the search further
    // down goes through all of them.
    for (qsizetype i = 0; i < tracks.size() && i < 60; ++i) {
        const QVariantMap track = tracks.at(i).toMap();
        text += QLatin1Char(' ') + track.value(QStringLiteral("title")).toString() + QLatin1Char(' ')
                + QFileInfo(track.value(QStringLiteral("path")).toString()).completeBaseName();
    }
    if (!looksClassical(mb::foldName(text)))
        return {};

    const QString folder = folderText(dir);
    bool folderFull = false;
    const QList<qint64> folderComposers = matcher.composersInTitle(folder, &folderFull);

    QList<qint64> ids;
    QSet<int> weak;
    int fromFolder = 0, fromFile = 0;
    struct Found
    {
        qint64 work = 0;
        bool full = false;
        bool byFolder = false;
        bool several = false; // the name named two composers or more
    };
    // A name with exactly one composer is searched as it stands. If it names none, the folder's
    // composer steps in, provided the folder names exactly one, and the folder's text joins the
    // search. Two or more composers in the name leave the track without a work, and several tells
    // the caller so.
    const auto ask = [&](const QString &name) {
        Found found;
        const QList<qint64> named = matcher.composersInTitle(name, &found.full);
        qint64 composer = 0;
        QString search;
        if (named.size() == 1) {
            composer = named.first();
            search = name;
        } else if (named.isEmpty() && folderComposers.size() == 1) {
            composer = folderComposers.first();
            found.full = folderFull;
            search = name + QLatin1Char(' ') + folder;
            found.byFolder = true;
        } else {
            found.several = !named.isEmpty();
            return found;
        }
        found.work = matcher.composerWorks(composer, search, name);
        return found;
    };
    for (qsizetype i = 0; i < tracks.size(); ++i) {
        const QVariantMap track = tracks.at(i).toMap();
        const QString name = trackName(track);
        Found found = ask(name);
        // Files named by their number or movement alone leave the work to the title the tags give.
        const QString title = track.value(QStringLiteral("title")).toString();
        // The title is not tried when the file name held several composers. The second answer
        // replaces the first whole, so full and byFolder describe the name that was searched last.
        if (found.work == 0 && !found.several && !title.isEmpty() && title != name)
            found = ask(title);
        if (found.work == 0)
            continue;
        // idx is the position in the tracklist; the zeros and the empty composer are filled in by
        // groupWorkTracks.
        set.tracks.append(WorkTrack{int(i), found.work, 0, 0, QString()});
        ids.append(found.work);
        if (!found.full)
            weak.insert(int(i));
        ++(found.byFolder ? fromFolder : fromFile);
    }
    if (set.tracks.isEmpty())
        return {};

    QHash<qint64, mb::CompositionInfo> infos = matcher.compositionInfo(ids);
    libraryComposerNames(infos, db, matcher);
    groupWorkTracks(infos, {}, artistSearch, set.tracks, set.works);
    // A composer known only by a surname is trusted only for classical works.
    if (pruneNotClassical(set.tracks, set.works, &weak)) {
        // With the weak tracks gone a different parent may hold most of the rest, so the works are
        // built afresh. This can change which works count as classical, and that is why the
        // remaining tracks are judged only afterwards.
        clearGrouping(set.tracks, set.works);
        groupWorkTracks(infos, {}, artistSearch, set.tracks, set.works);
    }
    if (pruneNotClassical(set.tracks, set.works, nullptr)) {
        clearGrouping(set.tracks, set.works);
        if (!set.tracks.isEmpty())
            groupWorkTracks(infos, {}, artistSearch, set.tracks, set.works);
    }
    if (set.tracks.isEmpty())
        return {};
    // The folder has to win outright: 5 tracks against 4 give "folder", 4 against 4 give "file".
    return fromFolder > fromFile ? QStringLiteral("folder") : QStringLiteral("file");
}

} // namespace velmora
