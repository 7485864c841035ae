/*
 * Walks the identified records in dir order, one page at a time, and asks the matcher about each
 * release. Differences are first gathered in memory; only then is a short write transaction opened
 * for the page, so the library is not locked while the album database is being asked. Genres are
 * merely marked by clearing genres_at, while people are rewritten on the spot. A stop or a failure
 * loses the current page at most: earlier pages stay committed, and the counters grow only once a
 * page is done.
 */
#include "refreshanswers.h"

#include "librarian/peoplelinks.h"
#include "library/scan/genrenames.h"
#include "library/schema/dbutil.h"
#include "records/albumdbopen.h"
#include "records/matcher.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QLocale>
#include <QtCore/QSet>
#include <QtSql/QSqlError>

#include <algorithm>

namespace velmora {

namespace {

// Copied out of the query so that the SELECT is over before the matcher is asked and the writes
// begin. A missing cover or art status arrives as empty text.
struct PageRow
{
    QString dir;
    QString mbid;
    QString cover;
    QString artStatus;
};

// What one record needs, kept until the page's transaction. The persons are written only when
// people is true.
struct RefreshChange
{
    QString dir;
    bool genres = false;
    bool people = false;
    QStringList persons;
    bool lookForSleeve = false;
};

// Whether the stored genres of a record differ from the new ones; -1 when they could not be read.
int genresDiffer(QSqlDatabase &db, const QString &dir, const GenreShares &fresh)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT genre, share, coalesce(source,''), coalesce(raw,'') FROM album_genre WHERE dir=?"));
    q.addBindValue(dir);
    if (!execLogged(q, "refresh: stored genres"))
        return -1;
    QSet<QString> stored;
    bool differ = false;
    while (q.next()) {
        const QString genre = q.value(0).toString();
        stored.insert(genre);
        // The genre is already in the stored set at this point. A row from another source
        // therefore satisfies the check for missing names below, but its share and raw name are
        // not compared.
        if (q.value(2).toString() != QLatin1String("mb"))
            continue;
        if (!fresh.share.contains(genre)) {
            differ = true;
            continue;
        }
        // The fresh share is a sum without a cap, so it is cut to 1000 before comparing: fresh
        // 1300 against stored 1000 counts as equal.
        if (q.value(1).toInt() != std::min(fresh.share.value(genre), 1000)
            || q.value(3).toString() != fresh.raw.value(genre))
            differ = true;
    }
    for (const QString &name : fresh.names) {
        if (!stored.contains(name))
            differ = true;
    }
    return differ ? 1 : 0;
}

// Whether the stored people of a record differ from the new ones; -1 when they could not be read.
int peopleDiffer(QSqlDatabase &db, const QString &dir, const QStringList &fresh)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT person FROM album_person WHERE dir=?"));
    q.addBindValue(dir);
    if (!execLogged(q, "refresh: stored people"))
        return -1;
    QSet<QString> stored;
    while (q.next())
        stored.insert(q.value(0).toString());
    // Compared as sets, so neither the order nor a person credited twice makes a difference.
    return stored == QSet<QString>(fresh.cbegin(), fresh.cend()) ? 0 : 1;
}

} // namespace

GenreShares refreshGenreShares(const QList<mb::GenreShare> &genres)
{
    GenreShares out;
    for (const mb::GenreShare &g : genres) {
        const QString name = scan::canonicalGenre(g.name);
        if (name.isEmpty())
            continue;
        // Has to be asked before the sum below, because operator[] creates the key. Two raw names
        // with shares 600 and 700 that lead to the same shelf genre give one name, the first raw
        // text and a share of 1300.
        if (!out.share.contains(name)) {
            out.names << name;
            out.raw.insert(name, g.name);
        }
        out.share[name] += g.share;
    }
    return out;
}

QString distillDay(const QString &identity)
{
    const int at = identity.indexOf(QLatin1String("distill="));
    if (at < 0)
        return {};
    // Skips the eight characters of "distill=" and reads the next eight, so "distill=20250307"
    // gives "7 March 2025". Fewer than eight characters make no valid date and give empty text.
    const QDate day = QDate::fromString(identity.mid(at + 8, 8), QStringLiteral("yyyyMMdd"));
    return day.isValid() ? QLocale(QLocale::English).toString(day, QStringLiteral("d MMMM yyyy")) : QString();
}

bool sameIdEpoch(const QString &stamp, const QString &identity)
{
    auto stampsOf = [](const QString &text) {
        QHash<QString, QString> values;
        for (const QString &part : text.split(QStringLiteral(" · "), Qt::SkipEmptyParts)) {
            const int eq = part.indexOf(QLatin1Char('='));
            // Drops parts without "=" and parts with nothing before it. When a key occurs twice,
            // the later value wins.
            if (eq > 0)
                values.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
        }
        return values;
    };
    const QHash<QString, QString> a = stampsOf(stamp);
    const QHash<QString, QString> b = stampsOf(identity);
    // All three keys must be present on both sides, so a text without id_epoch does not even agree
    // with itself.
    for (const char *key : {"schema", "id_epoch", "fold"}) {
        const QString k = QString::fromLatin1(key);
        if (!a.contains(k) || !b.contains(k) || a.value(k) != b.value(k))
            return false;
    }
    return true;
}

int notePause(const QString &error)
{
    if (error.contains(QLatin1String("locked"), Qt::CaseInsensitive) || error.contains(QLatin1String("busy"), Qt::CaseInsensitive))
        qWarning().noquote() << "[refresh] paused: library busy — carries on next launch";
    else
        qWarning().noquote() << QStringLiteral("[refresh] paused: a write failed (%1) — carries on next launch").arg(error);
    return RefreshPaused;
}

// For use once BEGIN has succeeded. The error that gets logged is the failed statement's, whatever
// the rollback answers.
int rollBackAndNotePause(QSqlDatabase &db, const QSqlQuery &failed)
{
    const QString error = failed.lastError().text();
    QSqlQuery rollback(db);
    rollback.exec(QStringLiteral("ROLLBACK"));
    return notePause(error);
}

RefreshOutcome compareWithNewDatabase(QSqlDatabase &db, const mb::Matcher &matcher, bool otherEpoch,
                                      const std::function<bool(int)> &keepGoing,
                                      const std::function<void(int, int)> &progress, RefreshCounts *counts,
                                      int pageSize)
{
    RefreshCounts local;
    // The counters are added to, not reset, and the progress figure is read from them as well, so
    // a caller who wants progress to start at 0 passes fresh counts.
    RefreshCounts &c = counts ? *counts : local;
    // LIMIT 0 would return an empty first page and end the pass as finished with nothing compared,
    // and SQLite reads a negative limit as no limit.
    pageSize = std::max(pageSize, 1);
    auto report = [&progress](int done, int total) {
        if (progress)
            progress(done, total);
    };

    int total = 0;
    {
        QSqlQuery count(db);
        if (!execLogged(count, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT NULL"),
                        "refresh: count")
            || !count.next())
            return RefreshPaused;
        total = count.value(0).toInt();
    }
    report(0, total);

    const bool hasGenres = matcher.hasGenres();
    // Bound as text: a null string would bind NULL, and nothing sorts after NULL.
    QString last = QString::fromLatin1("");
    for (;;) {
        QList<PageRow> page;
        {
            // Each page starts after the last dir seen instead of at an offset. The writes between
            // pages touch neither dir, mbid nor mb_status, so they cannot shift a record past the
            // next page or bring it up twice.
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT e.dir, e.mbid, coalesce(a.cover,''), coalesce(e.art_status,'') FROM enrich_album e "
                                     "JOIN albums a ON a.dir=e.dir WHERE e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND "
                                     "e.dir > ? ORDER BY e.dir LIMIT %1")
                          .arg(pageSize));
            q.addBindValue(last);
            if (!execLogged(q, "refresh: page"))
                return RefreshOutcome(notePause(q.lastError().text()));
            while (q.next())
                page.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
        }
        if (page.isEmpty())
            return RefreshFinished;
        last = page.constLast().dir;

        QList<RefreshChange> changes;
        int unknown = 0;
        for (const PageRow &row : std::as_const(page)) {
            // Asked before every record. Stopping here drops what was gathered for this page, of
            // which nothing has been written yet.
            if (keepGoing && !keepGoing(total))
                return RefreshStopped;
            // An empty result alone does not tell a release that is unknown from a question that
            // failed, so the failure counter is compared before and after. Without this, an album
            // database that stopped answering could pass for one that lacks the releases.
            const int failuresBefore = mb::askFailures();
            const mb::Match release = matcher.releaseByMbid(row.mbid);
            QList<mb::GenreShare> genres;
            QList<mb::Credit> credits;
            if (release.releaseId > 0) {
                if (hasGenres)
                    genres = matcher.releaseGenres(row.mbid);
                credits = matcher.credits(row.mbid);
            }
            if (mb::askFailures() != failuresBefore) {
                qWarning().noquote() << "[refresh] the album database did not answer — stopping without the stamp";
                return RefreshPaused;
            }
            // A release the new database does not hold is only counted; the stored genres, people
            // and art status stay.
            if (release.releaseId <= 0) {
                ++unknown;
                continue;
            }

            RefreshChange change;
            change.dir = row.dir;
            const GenreShares shares = refreshGenreShares(genres);
            // An answer without genres leaves the stored ones alone, which also covers a database
            // that has no genres at all. The people below follow the same rule, so an empty answer
            // does not wipe what is there.
            if (!shares.names.isEmpty()) {
                // With another epoch the stored values are not even read and the record counts as
                // different. Otherwise -1 means the read failed, which pauses the pass.
                const int differ = otherEpoch ? 1 : genresDiffer(db, row.dir, shares);
                if (differ < 0)
                    return RefreshOutcome(notePause(lastLoggedError()));
                change.genres = differ == 1;
            }
            change.persons = linkedPeople(credits);
            if (!change.persons.isEmpty()) {
                const int differ = otherEpoch ? 1 : peopleDiffer(db, row.dir, change.persons);
                if (differ < 0)
                    return RefreshOutcome(notePause(lastLoggedError()));
                change.people = differ == 1;
            }
            // Looks again only where there is no cover, the earlier search ended in NONE and the
            // new database says the release has art.
            change.lookForSleeve = row.cover.isEmpty() && row.artStatus == QLatin1String("NONE") && release.hasArt;
            if (change.genres || change.people || change.lookForSleeve)
                changes.append(change);
        }

        if (!changes.isEmpty()) {
            QSqlQuery begin(db);
            // Takes the write lock at once, so a busy library shows up here, before anything is
            // written, and there is nothing to roll back.
            if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
                return RefreshOutcome(notePause(begin.lastError().text()));
            QSqlQuery genresOut(db), peopleOut(db), personIn(db), peopleAt(db), art(db);
            genresOut.prepare(QStringLiteral("UPDATE enrich_album SET genres_at=NULL WHERE dir=?"));
            peopleOut.prepare(QStringLiteral("DELETE FROM album_person WHERE dir=?"));
            personIn.prepare(QStringLiteral("INSERT OR IGNORE INTO album_person(dir,person) VALUES(?,?)"));
            peopleAt.prepare(QStringLiteral("UPDATE enrich_album SET people_at=? WHERE dir=?"));
            // Checks the status again, because the row was read before the transaction began and
            // may have changed since.
            art.prepare(QStringLiteral("UPDATE enrich_album SET art_status=NULL WHERE dir=? AND art_status='NONE'"));
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            // Kept apart from the caller's counters until COMMIT has succeeded, so a page that is
            // rolled back is not counted.
            int shelves = 0, credited = 0, sleeves = 0;
            for (const RefreshChange &change : std::as_const(changes)) {
                if (change.genres) {
                    genresOut.addBindValue(change.dir);
                    if (!execLogged(genresOut, "refresh: genres"))
                        return RefreshOutcome(rollBackAndNotePause(db, genresOut));
                    ++shelves;
                }
                if (change.people) {
                    // The old people go first, so that someone no longer credited disappears. Both
                    // steps share the transaction, and a failure between them brings the old list
                    // back.
                    peopleOut.addBindValue(change.dir);
                    if (!execLogged(peopleOut, "refresh: people out"))
                        return RefreshOutcome(rollBackAndNotePause(db, peopleOut));
                    for (const QString &person : change.persons) {
                        personIn.addBindValue(change.dir);
                        personIn.addBindValue(person);
                        if (!execLogged(personIn, "refresh: people in"))
                            return RefreshOutcome(rollBackAndNotePause(db, personIn));
                    }
                    peopleAt.addBindValue(now);
                    peopleAt.addBindValue(change.dir);
                    if (!execLogged(peopleAt, "refresh: people_at"))
                        return RefreshOutcome(rollBackAndNotePause(db, peopleAt));
                    ++credited;
                }
                if (change.lookForSleeve) {
                    art.addBindValue(change.dir);
                    if (!execLogged(art, "refresh: art"))
                        return RefreshOutcome(rollBackAndNotePause(db, art));
                    ++sleeves;
                }
            }
            QSqlQuery commit(db);
            // A COMMIT refused because the library is busy leaves the transaction open, so it has
            // to be rolled back before the connection can begin another.
            if (!commit.exec(QStringLiteral("COMMIT")))
                return RefreshOutcome(rollBackAndNotePause(db, commit));
            c.otherShelves += shelves;
            c.otherCredits += credited;
            c.sleevesAgain += sleeves;
        }
        // Outside the block above, so pages without any change count towards the progress too.
        c.notInDatabase += unknown;
        c.compared += int(page.size());
        report(c.compared, total);
    }
}

} // namespace velmora
