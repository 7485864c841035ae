/*
 * Gives mixtapes their genres by letting their tracks vote. Each track of a mixtape's stored list
 * is looked up in the album database by artist, folded title and length; the album it is found on
 * passes its genre shares to the mixtape, and the sums become album_genre rows of source 'vote'.
 * The library connection and a second, read-only connection to the album database are used side by
 * side, with caches of releases and tracks shared by the mixtapes of one pass. A mixtape is
 * stamped with the identity of the album database it was tried against, so it comes up again when
 * that identity changes.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "library/scan/genregeography.h"
#include "librarian/mixvotes.h"
#include "library/names/years.h"
#include "common/loc.h"
#include "library/scan/genrenames.h"
#include "library/schema/dbutil.h"
#include "records/albumdbopen.h"
#include "records/currentdatabase.h"
#include "records/derivedindexes.h"
#include "records/lookupindexes.h"
#include "records/matcher.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMap>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>

namespace {

// The two lists run in parallel: secs[i] is the length of titles[i]. secs can be the shorter one,
// so check its size before indexing; a missing or zero length counts as unknown.
struct ReleaseTracks
{
    QStringList titles;
    QList<quint16> secs;
};

struct Mixtape
{
    QString dir;
    QString tracklist;
};

} // namespace

// Takes at most 50 mixtapes a pass. Stamped ones drop out of the selection, so later passes carry
// on with the rest. A mixtape that already has votes is only stamped again, not counted anew.
void Librarian::stepMixVotes(QSqlDatabase &db, velmora::mb::Matcher &matcher)
{
    using namespace velmora;
    if (!matcher.isOpen())
        return;
    // Compared with mixvote_from in the selection and written back by the stamp. Both must use
    // this same value, or mixtapes would be picked again in every pass.
    const QString identity = matcher.identity();

    QList<Mixtape> mixtapes;
    {
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        pick.prepare(QStringLiteral("SELECT a.dir, a.tracklist FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE "
                                    "a.mixtape=1 AND (e.mixvote_from IS NULL OR e.mixvote_from<>?) LIMIT 50"));
        pick.addBindValue(identity);
        if (!pick.exec())
            return;
        while (pick.next())
            mixtapes.append({pick.value(0).toString(), pick.value(1).toString()});
    }
    if (mixtapes.isEmpty())
        return;

    // Without the index the lookups by name are slower, not different: the votes go on either way.
    const QString path = mb::currentDatabasePath();
    QString roomReason;
    if (mb::hasRoomFor(path, 209715200, "the artist name index", &roomReason, 0.1)) {
        QString why;
        if (!mb::ensureArtistNameIndex(path, &why))
            qWarning().noquote() << QStringLiteral("[mb] the artist name index was not built:") << why;
    } else {
        noteOrganise(tr("Sorting artists by name is not done: %1. Free some space and Velmora will do it next time it opens.")
                         .arg(roomReason));
    }

    // The connection is used inside the block below, so that the handle, the queries and the
    // lookup object built on it are gone before removeDatabase is called; Qt warns about a
    // connection still in use and its queries stop working.
    const QString connection = QStringLiteral("mixvote-mb");
    int voted = 0;
    {
        QSqlDatabase mbDb;
        if (!mb::openAlbumDatabase(mbDb, connection, path, mb::OpenMode::ReadOnly)) {
            // Assigning an empty handle drops the reference to the connection, which has to happen
            // before it is removed by name.
            mbDb = QSqlDatabase();
            QSqlDatabase::removeDatabase(connection);
            return;
        }
        ReleasesCache releaseCache;
        const ReleasesByArtist releasesOf(releaseCache, mbDb);
        QHash<qint64, ReleaseTracks> tracksCache;
        QSqlQuery artistQuery(mbDb), tracksQuery(mbDb), genresQuery(mbDb);
        // Two rows are enough to tell a name that is unique from one that is not, so the search
        // need not go further.
        const bool artistReady = mb::prepareOrWarn(artistQuery, QStringLiteral("SELECT name FROM artist WHERE name=? "
                                                                               "COLLATE NOCASE LIMIT 2"),
                                                   "mixtape votes: artist");
        const bool tracksReady =
            mb::prepareOrWarn(tracksQuery, QStringLiteral("SELECT titles, secs FROM tracklist WHERE id=?"), "mixtape votes: tracks");
        const bool genresReady = genresQuery.prepare(QStringLiteral("SELECT gn.name, ag.share FROM album_genre ag JOIN genre gn "
                                                                    "ON gn.id=ag.genre WHERE ag.album=?"));
        if (!genresReady) {
            // The flag is static, so a failing genre query is reported once per process and not in
            // each pass. Tracks are still matched without it, but no votes can come of them.
            static std::atomic<bool> said{false};
            if (!said.exchange(true))
                qWarning().noquote() << QStringLiteral("[κασέτες] δεν μπορώ να ρωτήσω για είδη: %1")
                                            .arg(genresQuery.lastError().text());
        }
        // Returns the database's own spelling when exactly one artist bears the name, ignoring
        // ASCII case. No hit and two hits both give an empty string, because a shared name cannot
        // say whose track it is.
        const auto artistNamed = [&](const QString &name) -> QString {
            if (!artistReady || name.isEmpty())
                return {};
            artistQuery.bindValue(0, name);
            QStringList found;
            if (artistQuery.exec()) {
                while (artistQuery.next())
                    found << artistQuery.value(0).toString();
            }
            artistQuery.finish();
            return found.size() == 1 ? found.first() : QString();
        };
        // Hands out a copy, since a later insert can move the entries of the hash. An empty result
        // is cached as well, so a release without a track list is asked about once.
        const auto tracksOf = [&](qint64 release) -> ReleaseTracks {
            const auto hit = tracksCache.constFind(release);
            if (hit != tracksCache.constEnd())
                return *hit;
            ReleaseTracks tracks;
            if (tracksReady) {
                tracksQuery.bindValue(0, release);
                if (tracksQuery.exec() && tracksQuery.next()) {
                    // Empty titles are kept so that the positions still line up with secs;
                    // dropping one would shift the lengths of the titles after it.
                    tracks.titles = tracksQuery.value(0).toString().split(QChar(0x1F), Qt::KeepEmptyParts);
                    const QByteArray secs = tracksQuery.value(1).toByteArray();
                    // Lengths are packed as two bytes each, low byte first: 0x2C 0x01 is 44 + 256
                    // = 300 seconds. A single byte left over at the end is ignored.
                    for (qsizetype k = 0; k + 1 < secs.size(); k += 2)
                        tracks.secs << quint16(quint8(secs.at(k)) | (quint16(quint8(secs.at(k + 1))) << 8));
                }
                tracksQuery.finish();
            }
            tracksCache.insert(release, tracks);
            return tracks;
        };
        const GenreGeography &map = *genreGeography();

        QSqlQuery hasVotes(db), clearVotes(db), insertVote(db), stamp(db);
        hasVotes.prepare(QStringLiteral("SELECT 1 FROM album_genre WHERE dir=? AND source='vote' LIMIT 1"));
        clearVotes.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='vote'"));
        // A row for the same genre from another source is taken over: share, top and source
        // change, while raw and mapv stay as they were. Clearing the old votes does not remove
        // such rows, so the insert has to cope with them.
        insertVote.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,?,?,'vote',?,?) "
                                          "ON CONFLICT(dir,genre) DO UPDATE SET share=excluded.share, top=excluded.top, "
                                          "source='vote'"));
        stamp.prepare(QStringLiteral("UPDATE enrich_album SET mixvote_from=? WHERE dir=?"));

        for (const Mixtape &mixtape : std::as_const(mixtapes)) {
            // Noted before any lookup for this mixtape, so that the comparison at the end shows
            // whether a question failed along the way.
            const int failuresBefore = mb::askFailures();
            if (m_library.stopRequested())
                break;
            if (mixtapes.size() > 1)
                m_library.yieldWhileListening();

            hasVotes.bindValue(0, mixtape.dir);
            const bool alreadyVoted = hasVotes.exec() && hasVotes.next();
            hasVotes.finish();
            // Text that is not a JSON array gives an empty list. The mixtape then gets no votes
            // but is still stamped.
            const QJsonArray tracks = QJsonDocument::fromJson(mixtape.tracklist.toUtf8()).array();
            if (!alreadyVoted && !tracks.isEmpty()) {
                const QString folderName = QFileInfo(loc::full(mixtape.dir)).fileName();
                // The part before the first " - " is tried as the artist, so "Some Artist - Summer
                // Mix" gives "Some Artist"; without a dash the whole folder name is tried. It
                // helps build the candidates below and is empty unless the database knows exactly
                // one such artist.
                const qsizetype dash = folderName.indexOf(QStringLiteral(" - "));
                const QString folderArtist = artistNamed((dash >= 0 ? folderName.left(dash) : folderName).trimmed());
                // tally counts how many tracks of this mixtape each album has won so far, and it
                // steers the choice between albums for the tracks that follow, so the order of the
                // tracks matters. votes collects the points per shelf and voteSum their total.
                QHash<qint64, int> tally;
                QMap<QString, qint32> votes;
                qint64 voteSum = 0;
                int matched = 0;
                for (const QJsonValue &value : tracks) {
                    const QJsonObject track = value.toObject();
                    const int seconds = mixvotes::clockSeconds(track.value(QStringLiteral("time")).toString());
                    qint64 album = 0;
                    bool found = false;
                    // Candidates are artist and title pairs, tried in the order given. The first
                    // one with a matching track ends the search, so later readings of the tag are
                    // not compared with it.
                    for (const mixvotes::Candidate &candidate :
                         mixvotes::candidates(track.value(QStringLiteral("artist")).toString(),
                                              track.value(QStringLiteral("title")).toString(), folderArtist)) {
                        const QString artist = artistNamed(candidate.first);
                        const QString key = Library::fold(candidate.second);
                        // A folded title of one or two characters would match too many tracks by
                        // chance, so it is passed over, as is an artist that is unknown or
                        // ambiguous.
                        if (artist.isEmpty() || key.size() <= 2)
                            continue;
                        for (const ReleaseRef &ref : releasesOf(artist)) {
                            if (ref.release <= 0)
                                continue;
                            const ReleaseTracks release = tracksOf(ref.release);
                            for (qsizetype i = 0; i < release.titles.size(); ++i) {
                                if (Library::fold(release.titles.at(i)) != key)
                                    continue;
                                const int length = i < release.secs.size() ? release.secs.at(i) : 0;
                                // Lengths may differ by up to 10 seconds: a track of 185 s matches
                                // one of 195 s but not one of 196 s. When either length is
                                // unknown, the title alone decides.
                                if (seconds != 0 && length != 0 && qAbs(seconds - length) > 10)
                                    continue;
                                // The album already holding more of this mixtape's tracks wins; a tie keeps the first.
                                if (!found || tally.value(ref.album) > tally.value(album)) {
                                    album = ref.album;
                                    found = true;
                                }
                            }
                        }
                        if (found)
                            break;
                    }
                    if (!found)
                        continue;
                    // Counted before the genres are asked for, so a track on an album without
                    // genres still counts towards the three matches needed below.
                    ++matched;
                    ++tally[album];
                    if (!genresReady)
                        continue;
                    QList<QPair<QString, qint64>> genres;
                    qint64 sum = 0;
                    genresQuery.bindValue(0, album);
                    if (genresQuery.exec()) {
                        while (genresQuery.next()) {
                            genres.append({genresQuery.value(0).toString(), genresQuery.value(1).toLongLong()});
                            sum += genres.last().second;
                        }
                    }
                    genresQuery.finish();
                    // An album without genres, or with shares that are all zero, would otherwise
                    // lead to a division by zero.
                    sum = qMax<qint64>(sum, 1);
                    for (const auto &genre : std::as_const(genres)) {
                        QString shelf = GenreGeography::shelfFor(map, genre.first);
                        // A genre without a shelf falls back to its canonical name. If that
                        // differs from the genre at most in case, the fallback has nothing new to
                        // offer and the genre casts no vote. Its share stays in sum, so the other
                        // genres do not grow to fill the gap.
                        if (shelf.isEmpty()) {
                            const QString canonical = scan::canonicalGenre(genre.first);
                            if (canonical.compare(genre.first, Qt::CaseInsensitive) == 0)
                                continue;
                            shelf = canonical;
                        }
                        // Shares are scaled to thousandths of the album, so an album with large
                        // raw numbers weighs no more than another: 30 and 10 give a sum of 40 and
                        // votes of 750 and 250. The division rounds down.
                        const qint64 share = genre.second * 1000 / sum;
                        votes[shelf] += qint32(share);
                        voteSum += share;
                    }
                }
                // At least three tracks must be matched, so one or two chance hits do not decide
                // the genre of a whole mixtape.
                if (matched > 2 && voteSum > 0) {
                    qint32 highest = 0;
                    for (const qint32 v : std::as_const(votes))
                        highest = qMax(highest, v);
                    // Old votes go first, because a shelf that gets no vote this time would not be
                    // touched by the inserts. alreadyVoted is also false when its query fails, so
                    // rows can exist here.
                    clearVotes.bindValue(0, mixtape.dir);
                    execLogged(clearVotes, "mixtape votes: clear");
                    for (auto it = votes.cbegin(); it != votes.cend(); ++it) {
                        insertVote.bindValue(0, mixtape.dir);
                        insertVote.bindValue(1, it.key());
                        // The stored share is again in thousandths, now of the whole mixtape:
                        // shelves with 1500 and 500 votes out of 2000 get 750 and 250. Shelves
                        // that tie for the highest count are each marked as top.
                        insertVote.bindValue(2, qint64(it.value()) * 1000 / voteSum);
                        insertVote.bindValue(3, it.value() == highest ? 1 : 0);
                        insertVote.bindValue(4, it.key());
                        insertVote.bindValue(5, map.mapv);
                        execLogged(insertVote, "mixtape votes: shelf");
                    }
                    ++voted;
                }
            }
            // A mixtape with too few matches is stamped too, since the same database would give
            // the same answer. If the failure count has moved, the stamp is left out and the
            // mixtape is picked again.
            if (mb::askFailures() == failuresBefore) {
                stamp.bindValue(0, identity);
                stamp.bindValue(1, mixtape.dir);
                execLogged(stamp, "mixtape votes: stamp");
            } else {
                qWarning().noquote() << QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε — η κασέτα ΔΕΝ "
                                                       "σημαδεύεται ως δοκιμασμένη, θα ξαναδοκιμαστεί");
            }
        }
        // The queries are replaced by empty ones before the close, because a statement still alive
        // would hold on to the SQLite connection.
        artistQuery = QSqlQuery();
        tracksQuery = QSqlQuery();
        genresQuery = QSqlQuery();
        mbDb.close();
    }
    QSqlDatabase::removeDatabase(connection);
    if (voted > 0)
        qInfo().noquote() << QStringLiteral("[librarian] είδη κασετών από τη MusicBrainz: %1 σακιά").arg(voted);
}
