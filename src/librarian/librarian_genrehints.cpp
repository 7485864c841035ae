/*
 * Guesses shelves for records whose genre is still "Unspecified", and stores each guess as a
 * correction in overrides and as 'hint' rows in album_genre. A record goes through its folder's
 * path, the maker's other records in the library, the maker's genres in the album database and the
 * words of artist and title, and the first source that answers wins. Results are gathered and
 * written in batches, one transaction each; a record without a guess is remembered as tried, where
 * the table for that exists. When the map has changed, a whole-library run first takes back the
 * older guesses.
 */
#include "librarian/librarian.h"

#include "library/library.h"

#include "library/scan/genregeography.h"
#include "library/scan/genrehints.h"
#include "library/names/names.h"
#include "librarian/organisecontrol.h"
#include "common/loc.h"
#include "library/schema/dbutil.h"
#include "library/schema/schemaladder.h"
#include "library/schema/sqltransaction.h"
#include "library/queries/genrerows.h"
#include "records/matcher.h"
#include "records/specialartists.h"

#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtSql/QSqlQuery>

namespace {

const QString unspecified = QStringLiteral("Unspecified");
// Joins several guesses into the one genre text of overrides, while album_genre gets a row for
// each: two guesses make one text and two rows.
const QString genreJoin = QStringLiteral(" \u00b7 ");

// mbid is empty for a record that is not identified, which rules out the album database as a
// source.
struct GenreHintRow
{
    qint64 id = 0;
    QString dir;
    QString artist;
    QString title;
    QString artistSearch;
    QString mbid;
};

// source serves only the counts in the log line; the rows written carry 'hint' and 'mb' whatever
// it says.
struct GenreHintGuess
{
    qint64 id = 0;
    QString dir;
    QString artistSearch;
    QStringList genres; // empty: tried without a guess
    QString source;     // "folder", "kin", "kin-db", "word"
};

// A missing key and a failed query both answer with a null string. key becomes part of the
// statement text, so it has to be a plain literal, as in the calls here.
QString metaText(QSqlDatabase &db, const char *key)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT value FROM meta WHERE key='%1'").arg(QLatin1String(key))) && q.next())
        return q.value(0).toString();
    return {};
}

// Guesses made under an older map are dropped so that the new map guesses again; a guess written
// into a row of the listener's own corrections stays. False when a batch rolled back.
bool forgetOlderGuesses(QSqlDatabase &db, const QString &mapVersion)
{
    // The new version is not stored here but at the end of stepGenreHints, so a pass that broke
    // off finds the old version again and takes up the folders still left.
    if (metaText(db, "hint_mapv") == mapVersion)
        return true;
    // Collected first, so that the reading query is closed before the batches change the table it
    // reads.
    QStringList dirs;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (q.exec(QStringLiteral("SELECT g.dir FROM album_genre g LEFT JOIN overrides o ON o.dir=g.dir AND "
                                  "o.track_index=-1 WHERE g.source='hint' AND (o.dir IS NULL OR o.source='mb')"))) {
            while (q.next())
                dirs << q.value(0).toString();
        }
    }
    if (dirs.isEmpty())
        return true;
    // Sixty folders make three transactions of 25, 25 and 10. If the second fails, the first 25
    // stay forgotten and no longer turn up in the query of the next pass.
    for (qsizetype start = 0; start < dirs.size(); start += 25) {
        velmora::SqlTransaction tx(db, "genre hints: map changed");
        bool ok = tx.begin();
        QSqlQuery forget(db), clear(db);
        ok = ok && forget.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='hint'"))
             && clear.prepare(QStringLiteral("UPDATE overrides SET genre='' WHERE dir=? AND track_index=-1 AND source='mb'"));
        for (qsizetype i = start; ok && i < qMin(start + 25, dirs.size()); ++i) {
            forget.bindValue(0, dirs.at(i));
            ok = velmora::execLogged(forget, "genre hints: forget the guess");
            // Writing a guess deleted the folder's "Unspecified" tag row, so the folder is handed
            // that genre again here.
            if (ok)
                velmora::writeTagGenres(db, dirs.at(i), unspecified, QString(), &ok);
            if (ok) {
                // Only the genre is emptied; the row stays, since it can also hold a title or an
                // artist.
                clear.bindValue(0, dirs.at(i));
                ok = velmora::execLogged(clear, "genre hints: clear the override");
            }
        }
        if (!ok || !tx.commit()) {
            qWarning().noquote() << QStringLiteral("[genres] the old guesses were NOT all forgotten — the last batch rolled back; "
                                                   "carried on next pass");
            return false;
        }
    }
    qInfo().noquote() << QStringLiteral("[genres] %1 guessed homes to be guessed again — the map changed").arg(dirs.size());
    return true;
}

} // namespace

void Librarian::stepGenreHints(QSqlDatabase &db, velmora::mb::Matcher *matcher, const QStringList &dirs)
{
    using namespace velmora;
    const GenreGeography &map = *genreGeography();
    const QString mapVersion = map.mapv;

    // A run over given folders leaves older guesses alone. A whole-library run ends here if some
    // could not be dropped, before the new version is saved.
    if (dirs.isEmpty() && !forgetOlderGuesses(db, mapVersion))
        return;

    // Without this table the step still guesses, but it cannot remember fruitless tries, so those
    // records are looked at again on each pass.
    const bool triedTable = createGenreHintTried(db);
    // Goes into the signature of a fruitless try beside the map version, so that the try counts
    // for this map and this album database.
    const QString stamp = metaText(db, "mb_db_stamp");
    // The MB_OK test belongs to the join: in the WHERE clause it would drop the records that are
    // not identified, which can still be guessed from folder, maker or title.
    QString pickSql = QStringLiteral("SELECT a.id, a.dir, a.artist, a.title, a.artist_search, e.mbid FROM albums a LEFT JOIN "
                                     "enrich_album e ON e.dir=a.dir AND e.mb_status='MB_OK' WHERE a.genre=? AND NOT EXISTS "
                                     "(SELECT 1 FROM album_genre g WHERE g.dir=a.dir AND g.source='hint')");
    if (triedTable)
        pickSql += QStringLiteral(" AND ") + genreHintUntriedClause(mapVersion, stamp);
    QList<GenreHintRow> rows;
    {
        const auto readRow = [](const QSqlQuery &q) {
            return GenreHintRow{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                                q.value(3).toString(), q.value(4).toString(), q.value(5).toString()};
        };
        QSqlQuery pick(db);
        pick.setForwardOnly(true);
        if (dirs.isEmpty()) {
            if (pick.prepare(pickSql)) {
                pick.addBindValue(unspecified);
                if (pick.exec()) {
                    while (pick.next())
                        rows.append(readRow(pick));
                }
            }
        } else if (pick.prepare(pickSql + QStringLiteral(" AND a.dir=?"))) {
            // A folder that has a genre by now, already carries a hint or was tried before gives
            // no row and drops out.
            for (const QString &dir : dirs) {
                pick.bindValue(0, unspecified);
                pick.bindValue(1, dir);
                if (pick.exec() && pick.next())
                    rows.append(readRow(pick));
                pick.finish();
            }
        }
    }
    // Finding nothing to guess also counts as a complete pass, so the version is handed on for
    // saving here too.
    if (rows.isEmpty()) {
        saveHintMapv(db, int(dirs.size()), mapVersion);
        return;
    }

    // With the closing slash, "/music/" is not the beginning of "/music2/x", as "/music" would be.
    QStringList musicFolders = m_library.folders();
    for (QString &folder : musicFolders) {
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
    }
    QElapsedTimer timer;
    timer.start();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    int byFolder = 0, byKin = 0, byKinDb = 0, byWord = 0;
    bool ok = true;

    QSqlQuery maker(db), override(db), untop(db), dropUnspecified(db), home(db), tried(db), untried(db);
    maker.setForwardOnly(true);
    // Counts the maker's other records by genre, without this folder and without records that have
    // no real genre themselves.
    maker.prepare(QStringLiteral("SELECT genre, COUNT(*) FROM albums WHERE artist_search=? AND dir<>? AND genre<>? AND "
                                 "genre<>'' GROUP BY genre"));
    // On a row that exists already, title and artist stay as they are. A NULL source also stays
    // NULL, and forgetOlderGuesses takes only rows marked 'mb', so it later passes over this one.
    override.prepare(QStringLiteral("INSERT INTO overrides(dir,track_index,title,artist,genre,updated_at,source) "
                                    "VALUES(?,-1,'','',?,?,'mb') ON CONFLICT(dir,track_index) DO UPDATE SET "
                                    "genre=excluded.genre,updated_at=excluded.updated_at,source=CASE WHEN overrides.source "
                                    "IS NULL THEN NULL ELSE 'mb' END"));
    // Clears the mark on all the folder's genres before home sets it on the guessed ones: with A
    // on top and B guessed, A ends at 0 and B at 1.
    untop.prepare(QStringLiteral("UPDATE album_genre SET top=0 WHERE dir=?"));
    dropUnspecified.prepare(QStringLiteral("DELETE FROM album_genre WHERE dir=? AND source='tag' AND genre=?"));
    // A guessed genre the folder already has is not doubled: its row turns into a hint and keeps
    // its share.
    home.prepare(QStringLiteral("INSERT INTO album_genre(dir,genre,share,top,source,raw,mapv) VALUES(?,?,0,1,'hint',?,?) "
                                "ON CONFLICT(dir,genre) DO UPDATE SET top=1, source='hint', raw=excluded.raw, mapv=excluded.mapv"));
    if (triedTable) {
        // Selecting from albums by id means that a record removed in the meantime leaves no tried
        // row behind.
        tried.prepare(QStringLiteral("INSERT OR REPLACE INTO genre_hint_tried(dir, sig) SELECT a.dir, %1 FROM albums a WHERE a.id=?")
                          .arg(genreHintSignature(mapVersion, stamp)));
        untried.prepare(QStringLiteral("DELETE FROM genre_hint_tried WHERE dir=?"));
    }

    QList<GenreHintGuess> pending;
    // Writes the gathered results in one transaction and empties pending whether or not that
    // worked. Once a batch fails, ok stays false, later calls write nothing and the main loop
    // ends.
    const auto writePending = [&]() {
        if (pending.isEmpty() || !ok) {
            pending.clear();
            return;
        }
        SqlTransaction tx(db, "genre hints");
        ok = tx.begin();
        for (const GenreHintGuess &guess : std::as_const(pending)) {
            if (!ok)
                break;
            // No guess: the record is only marked as tried, and its genre rows stay untouched.
            if (guess.genres.isEmpty()) {
                if (triedTable) {
                    tried.bindValue(0, guess.id);
                    ok = execLogged(tried, "genre hints: tried");
                }
                continue;
            }
            // A guess replaces an earlier fruitless try, so the old mark goes in the same
            // transaction.
            if (triedTable) {
                untried.bindValue(0, guess.dir);
                ok = execLogged(untried, "genre hints: untried");
            }
            if (ok) {
                override.bindValue(0, guess.dir);
                override.bindValue(1, guess.genres.join(genreJoin));
                override.bindValue(2, now);
                ok = execLogged(override, "genre hints: override");
                // The pick takes only records whose genre is "Unspecified", so that is the earlier
                // value handed on for each of them.
                if (ok)
                    keepWasNames(db, guess.dir, {{QStringLiteral("genre"), unspecified}});
            }
            if (ok) {
                untop.bindValue(0, guess.dir);
                ok = execLogged(untop, "genre hints: untop");
            }
            if (ok) {
                dropUnspecified.bindValue(0, guess.dir);
                dropUnspecified.bindValue(1, unspecified);
                ok = execLogged(dropUnspecified, "genre hints: drop Unspecified");
            }
            for (const QString &genre : guess.genres) {
                if (!ok)
                    break;
                home.bindValue(0, guess.dir);
                home.bindValue(1, genre);
                home.bindValue(2, genre);
                home.bindValue(3, mapVersion);
                ok = execLogged(home, "genre hints: home");
            }
        }
        ok = ok && tx.commit();
        // Counted after the commit, so the log line speaks only of guesses that were saved.
        if (ok) {
            for (const GenreHintGuess &guess : std::as_const(pending)) {
                if (guess.genres.isEmpty())
                    continue;
                if (guess.source == QLatin1String("folder"))
                    ++byFolder;
                else if (guess.source == QLatin1String("kin"))
                    ++byKin;
                else if (guess.source == QLatin1String("kin-db"))
                    ++byKinDb;
                else
                    ++byWord;
            }
        }
        pending.clear();
    };

    for (const GenreHintRow &row : std::as_const(rows)) {
        // A stop ends only the looking: what was gathered up to then is still written after the
        // loop.
        if (m_library.stopRequested() || !ok)
            break;
        if (rows.size() > 1)
            m_library.yieldWhileListening();
        // Such a record has no single maker, so both maker sources are passed over and only the
        // folder and the words remain.
        const bool various = isVariousArtists(row.artist);
        QStringList genres;
        QString source;

        const QString shelf = folderGenreHint(map, loc::fullStrict(row.dir), musicFolders);
        if (!shelf.isEmpty()) {
            genres = {shelf};
            source = QStringLiteral("folder");
        }
        if (genres.isEmpty() && !various && !row.artistSearch.isEmpty()) {
            // Guesses made earlier in this run for the same maker count among the maker's genres.
            const bool sameMakerPending = std::any_of(pending.cbegin(), pending.cend(), [&](const GenreHintGuess &g) {
                return !g.genres.isEmpty() && g.artistSearch == row.artistSearch;
            });
            if (sameMakerPending) {
                writePending();
                if (!ok)
                    break;
            }
            QList<QPair<QString, int>> counts;
            maker.bindValue(0, row.artistSearch);
            maker.bindValue(1, row.dir);
            maker.bindValue(2, unspecified);
            if (maker.exec()) {
                while (maker.next())
                    counts.append({maker.value(0).toString(), maker.value(1).toInt()});
            }
            maker.finish();
            const QString kin = kinGenreHint(counts);
            if (!kin.isEmpty()) {
                genres = {kin};
                source = QStringLiteral("kin");
            }
        }
        // The one source that can give several genres; a null matcher merely skips it.
        if (genres.isEmpty() && !various && matcher && !row.mbid.isEmpty()) {
            const QStringList fromDb = kinDatabaseGenreHint(matcher->artistOtherGenres(row.mbid));
            if (!fromDb.isEmpty()) {
                genres = fromDb;
                source = QStringLiteral("kin-db");
            }
        }
        if (genres.isEmpty()) {
            const QString word = GenreGeography::shelfFor(map, row.artist + QLatin1Char(' ') + row.title);
            if (!word.isEmpty()) {
                genres = {word};
                source = QStringLiteral("word");
            }
        }
        // An answer of "Unspecified" counts as no guess, and no further source is asked. Stored as
        // a hint, it would keep the record out of later picks without giving it a genre.
        if (!genres.isEmpty() && genres.first() == unspecified) {
            genres.clear();
            source.clear();
        }
        pending.append({row.id, row.dir, row.artistSearch, genres, source});
        // The 25th entry sets off the write; records without a guess count towards it too.
        if (pending.size() > 24)
            writePending();
    }
    writePending();

    if (!ok)
        qWarning().noquote() << QStringLiteral("[genres] a batch of guessed genres was NOT saved — rolled back; tried again next pass");
    // After a stop or a failed batch the version is not handed on for saving, since records may
    // still be waiting.
    if (!m_library.stopRequested() && ok)
        saveHintMapv(db, int(dirs.size()), mapVersion);
    const int guessed = byFolder + byKin + byKinDb + byWord;
    if (guessed > 0) {
        // The third number holds both maker sources and the fourth the database's part of it: four
        // from the library and two from the database read as 6 and 2.
        noteOrganise(tr("A genre for %1 records that had none: %2 from the folder they sit in, %3 from their maker's other "
                        "records (%4 of those from the album database), %5 from a word in the title · %6")
                         .arg(guessed)
                         .arg(byFolder)
                         .arg(byKin + byKinDb)
                         .arg(byKinDb)
                         .arg(byWord)
                         .arg(durationText(timer.elapsed())));
        // The step runs on its caller's thread, so the signal is queued to the thread this object
        // lives in; the guarded pointer covers the object being gone by then.
        QPointer<Librarian> self(this);
        QMetaObject::invokeMethod(this, [self]() {
            if (self)
                Q_EMIT self->library().shelvesChanged();
        }, Qt::QueuedConnection);
    }
}
