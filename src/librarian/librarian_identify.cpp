// Identification of new records: each record without an answer is matched against the album
// database with the evidence of its folder, and the answers are written 25 at a time.
#include "librarian/librarian.h"

#include "library/library.h"

#include "common/loc.h"
#include "librarian/evidence.h"
#include "library/names/names.h"
#include "librarian/organisecontrol.h"
#include "librarian/organiserun.h"
#include "librarian/peoplelinks.h"
#include "librarian/stillwriting.h"
#include "library/checkfile.h"
#include "library/firstrun/firstrun.h"
#include "library/marks/notallhererows.h"
#include "library/schema/dbutil.h"
#include "library/schema/sqltransaction.h"
#include "records/ioprobe.h"
#include "records/matcher.h"
#include "records/mediumkind.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSet>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {

// Also the most that one failed write can cost: earlier batches are already committed, and only
// the current one is asked again.
constexpr int batchSize = 25;
// Seven days of 86400 seconds. An unsettled folder unchanged for longer than this is treated as
// damaged, not as still being copied.
constexpr qint64 damagedAfterSeconds = 604800;

// What the library itself keeps of a record, which is enough to try a match when its folder is
// away. The fields are filled by position from the SELECT in identify, so their order matters.
struct IdentifyRow
{
    QString dir;
    QString title;
    QString artist;
    int trackCount = 0;
    velmora::mb::Durations durations;
    QString badge;
};

// An answer held in memory until its batch is written. An empty mbid or why is stored as NULL, and
// credits are filled only for a recognised record.
struct IdentifyAnswer
{
    QString dir;
    QString mbid;
    QString status;
    QString why;
    // 1.0 goes with MB_OK, 0.5 with MB_MAYBE and 0.0 with MB_NOMATCH.
    double confidence = 0.0;
    QList<velmora::mb::Credit> credits;
};

// Drops the credits that linksPerson turns down, before they are counted or written as people of
// the album.
QList<velmora::mb::Credit> namedCredits(const QList<velmora::mb::Credit> &credits)
{
    QList<velmora::mb::Credit> kept;
    for (const velmora::mb::Credit &credit : credits)
        if (velmora::linksPerson(credit))
            kept << credit;
    return kept;
}

// The statement must select the dir as its first column. A failed query gives an empty set, which
// callers cannot tell from one without rows.
QSet<QString> dirsOf(QSqlDatabase &db, const QString &sql)
{
    QSet<QString> dirs;
    QSqlQuery q(db);
    if (q.exec(sql))
        while (q.next())
            dirs.insert(q.value(0).toString());
    return dirs;
}

// Seconds left at the average pace so far, or -1 until nine records are done, which also keeps
// done from being zero in the division. Ten of 110 in 20000 ms is 2000 ms each, so the remaining
// 100 give 200.
int estimate(qint64 elapsedMs, int done, int total)
{
    return done < 9 ? -1 : int(double(elapsedMs) / done * (total - done) / 1000.0);
}

} // namespace

// Picks the records without an answer, sets aside those still being written, cuts the rest to the
// limit, then matches and saves batch by batch. A limit below 1 means no limit, and empty folders
// mean the whole library. The result counts the recognised records whose batches were saved.
int Librarian::identify(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &folders, int limit)
{
    using namespace velmora;
    // A row in enrich_album with a NULL mb_status counts as unanswered, just like no row at all.
    // retryWithBoxIndex relies on this to have records asked again.
    const QString columns = QStringLiteral(
        "SELECT a.dir, a.title, a.artist, a.track_count, a.tracklist, a.badge FROM albums a WHERE NOT EXISTS "
        "(SELECT 1 FROM enrich_album e WHERE e.dir=a.dir AND e.mb_status IS NOT NULL)");
    QList<IdentifyRow> rows;
    {
        QSqlQuery q(db);
        const auto take = [&rows, &q]() {
            while (q.next())
                rows.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(),
                             tracklistDurations(q.value(4).toString()), q.value(5).toString()});
        };
        // The whole library is taken with the highest id first, so a limit keeps those. Named
        // folders keep the caller's order.
        if (folders.isEmpty()) {
            if (execLogged(q, columns + QStringLiteral(" ORDER BY a.id DESC"), "identify: pick"))
                take();
        } else if (q.prepare(columns + QStringLiteral(" AND a.dir=?"))) {
            for (const QString &folder : folders) {
                q.addBindValue(folder);
                if (execLogged(q, "identify: pick"))
                    take();
            }
        }
    }
    // More than 200 records get one sample per folder in place of three, so 200 still get three
    // and 201 get one.
    const int samples = rows.size() > 200 ? 1 : 3;

    // Records whose files are still being written wait for a later pass.
    if (rows.isEmpty()) {
        // With nothing to check the held-back count goes to zero, and the signal is sent only if
        // it was something else before.
        if (m_heldBack.exchange(0) != 0)
            Q_EMIT m_library.coversPendingChanged();
    } else {
        // Both sets are read once before the loop, which spares two queries for each damaged
        // record.
        const QSet<QString> declaredWhole =
            dirsOf(db, QStringLiteral("SELECT dir FROM overrides WHERE track_index=-1 AND all_here=1"));
        const QSet<QString> markedIncomplete =
            dirsOf(db, QStringLiteral("SELECT dir FROM enrich_album WHERE not_all_here IS NOT NULL"));
        const int total = int(rows.size());
        m_library.setProgress(QStringLiteral("check"), 0, total, -1);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        int damaged = 0, heldBack = 0, examined = 0, absent = 0;
        // Runs from the end because removeAt shifts the rows behind i, and those have been
        // examined already.
        for (int i = total - 1; i >= 0; --i) {
            if (++examined % 25 == 0)
                m_library.setProgress(QStringLiteral("check"), examined, total, -1);
            const QString full = loc::fullStrict(rows.at(i).dir);
            QString suspect;
            // A record's key names its folder, or its disc image file.
            if (full.isEmpty() || !QFileInfo::exists(full)) {
                ++absent;
                continue;
            }
            // A settled folder stays in the list. For an unsettled one, suspect may name the file
            // that gave it away.
            if (!librarian::folderStillWriting(full, samples, &suspect))
                continue;
            if (now - librarian::newestAudioChange(full) > damagedAfterSeconds) {
                ++damaged;
                const QString &dir = rows.at(i).dir;
                // The file is checked only if one was named, the listener has not declared the
                // record whole and it is not marked yet. Whatever the check finds, the record
                // stays in the list and is matched.
                if (!suspect.isEmpty() && !declaredWhole.contains(dir) && !markedIncomplete.contains(dir)) {
                    const FileCheck check = checkFile(suspect);
                    if (check.broken)
                        markNotAllHereRow(&m_library, db, dir, suspect, check.why);
                }
            } else {
                // Leaves only this run's list. No answer is written for the record, so the next
                // pass picks it again.
                rows.removeAt(i);
                ++heldBack;
            }
        }
        // A drive taken away or a folder moved during the run: what the library keeps of the record
        // (its names and lengths) still identifies it.
        if (absent > 0)
            qInfo().noquote() << QStringLiteral("[identify] %1 records' folders are not there now: recognised from what "
                                                "the library keeps of them")
                                     .arg(absent);
        if (damaged > 0)
            qInfo().noquote() << QStringLiteral("[organise] %1 records have damaged files (untouched for over a "
                                                "week): recognised from what can be read")
                                     .arg(damaged);
        // Stores the new count and compares it with the old one in a single step, so listeners
        // hear only of a change.
        if (m_heldBack.exchange(heldBack) != heldBack)
            Q_EMIT m_library.coversPendingChanged();
        if (heldBack > 0)
            noteOrganise(tr("%1 records are still being written to. Left for later, so they are not recognised "
                            "from half a file")
                             .arg(heldBack));
    }

    int leftOut = 0;
    // Applied after the held-back records are gone, so they do not use up the limit. With 120 rows
    // and a limit of 50, leftOut is 70 and the first 50 rows remain.
    if (limit >= 1 && limit < rows.size()) {
        leftOut = int(rows.size()) - limit;
        rows = rows.mid(0, limit);
        noteOrganise(tr("Working out which records these are: %1 of them, against the copy on this machine · %2 "
                        "more after these")
                         .arg(limit)
                         .arg(leftOut));
    } else if (rows.isEmpty()) {
        return 0;
    } else {
        noteOrganise(tr("Working out which records these are: %1 of them, against the copy on this machine. "
                        "Nothing leaves it.")
                         .arg(rows.size()));
    }

    const int total = int(rows.size());
    m_library.setProgress(QStringLiteral("identify"), 0, total, -1);
    // One timer serves the estimate and the closing summary; the other is restarted at each
    // progress report to space them out.
    QElapsedTimer totalTimer, progressTimer;
    totalTimer.start();
    progressTimer.start();
    // One time for the whole run, so all its answers carry the same fetched_at.
    const qint64 fetchedAt = QDateTime::currentMSecsSinceEpoch();
    QSqlQuery mark(db), person(db), chosen(db);
    // A new answer clears the spell_at, names_at and genres_at stamps; an empty genres_at is what
    // makes stepGenres take the record. The WHERE refuses to update a stored row if the listener
    // has chosen a different release. An answer without an mbid compares as '-', so it passes only
    // against no choice or the choice '-'.
    mark.prepare(QStringLiteral(
        "INSERT INTO enrich_album(dir,mbid,mb_status,confidence,fetched_at,people_at,mb_why,spell_at,names_at,genres_at) "
        "VALUES(?,?,?,?,?,?,?,NULL,NULL,NULL) ON CONFLICT(dir) DO UPDATE SET mbid=excluded.mbid,"
        "mb_status=excluded.mb_status,confidence=excluded.confidence,fetched_at=excluded.fetched_at,"
        "people_at=excluded.people_at,mb_why=excluded.mb_why,spell_at=NULL,names_at=NULL,genres_at=NULL "
        "WHERE NOT EXISTS (SELECT 1 FROM listener_version l WHERE l.dir=excluded.dir AND l.chosen_mbid IS NOT NULL "
        "AND l.chosen_mbid IS NOT coalesce(excluded.mbid,'-'))"));
    // OR IGNORE keeps a person who is already stored for this album from counting as a failed
    // write.
    person.prepare(QStringLiteral("INSERT OR IGNORE INTO album_person(dir,person) VALUES(?,?)"));
    chosen.prepare(QStringLiteral("SELECT chosen_mbid FROM listener_version WHERE dir=? AND chosen_mbid IS NOT NULL"));

    int done = 0, recognised = 0, uncertain = 0, notFound = 0, names = 0, albumsWithPeople = 0;
    bool stopped = false, failed = false, damagedDatabase = false;
    const auto progress = [&]() {
        m_library.setProgress(QStringLiteral("identify"), done, total, estimate(totalTimer.elapsed(), done, total));
    };
    int unsaved = 0;
    // Each turn does all its matching first and opens the transaction only for the writes. Either
    // flag ends the loop after the current batch has been dealt with.
    for (int start = 0; start < total && !stopped && !failed; start += batchSize) {
        // What the saved batches counted: a batch that is rolled back counts for nothing.
        const int savedCounts[] = {done, recognised, uncertain, notFound, names, albumsWithPeople};
        QList<IdentifyAnswer> answers;
        for (int i = start; i < qMin(total, start + batchSize); ++i) {
            const IdentifyRow &row = rows.at(i);
            IdentifyAnswer answer;
            answer.dir = row.dir;
            chosen.addBindValue(row.dir);
            QString choice;
            if (chosen.exec() && chosen.next())
                choice = chosen.value(0).toString();
            chosen.finish();
            // The listener's choice replaces matching altogether. It is either '-' for none of
            // these, an edition the database still has, or one it no longer has.
            if (!choice.isEmpty()) {
                if (choice == QLatin1String("-")) {
                    answer.status = QStringLiteral("MB_NOMATCH");
                    answer.why = QStringLiteral("you said none of these");
                    ++notFound;
                } else if (matcher.editionByMbid(choice).found) {
                    answer.mbid = choice;
                    answer.status = QStringLiteral("MB_OK");
                    answer.confidence = 1.0;
                    answer.why = QStringLiteral("chosen by you");
                    answer.credits = namedCredits(matcher.credits(choice));
                    ++recognised;
                } else {
                    // The mbid is kept although the status is no match. Left empty it would
                    // compare as '-' in the guard of mark, differ from the choice, and the update
                    // would be refused.
                    answer.mbid = choice;
                    answer.status = QStringLiteral("MB_NOMATCH");
                    answer.why = QStringLiteral("the edition you chose is no longer listed");
                    ++notFound;
                }
                if (!matcher.damageSeen().isEmpty()) {
                    damagedDatabase = true;
                    stopped = true;
                    break;
                }
                answers << answer;
                ++done;
                continue;
            }
            const int kind = mb::mediumKindOfBadge(row.badge);
            // The names, track count and lengths come from the library, the barcode, catalogue
            // number and disc id from the folder. The full path can be empty when the folder's
            // place is not available.
            const mb::Match match = matcher.identify(
                loc::fullStrict(row.dir), row.title, row.artist, row.trackCount, librarian::folderBarcode(row.dir),
                librarian::folderCatalogueNumber(row.dir), librarian::folderDiscId(row.dir), row.durations, kind);
            // An answer read past a damaged page would be kept as "not found" for good.
            if (!matcher.damageSeen().isEmpty()) {
                // This answer is dropped and the record stays unanswered for a later run. Answers
                // collected earlier in the batch are still written below.
                damagedDatabase = true;
                stopped = true;
                break;
            }
            answer.mbid = match.mbid;
            answer.why = match.reason;
            // Only certainty 2 counts as recognised and brings people with it. A match of
            // certainty 1 keeps its mbid, but as MB_MAYBE and without credits; anything else is no
            // match.
            if (match.certainty == 2) {
                answer.status = QStringLiteral("MB_OK");
                answer.confidence = 1.0;
                ++recognised;
                if (!match.mbid.isEmpty()) {
                    answer.credits = namedCredits(matcher.credits(match.mbid));
                    // Credits are added up per record, so somebody who plays on two albums counts
                    // twice.
                    names += int(answer.credits.size());
                    if (!answer.credits.isEmpty())
                        ++albumsWithPeople;
                }
            } else if (match.certainty == 1) {
                answer.status = QStringLiteral("MB_MAYBE");
                answer.confidence = 0.5;
                ++uncertain;
            } else {
                answer.status = QStringLiteral("MB_NOMATCH");
                ++notFound;
            }
            // The credits are read past the same pages.
            if (!matcher.damageSeen().isEmpty()) {
                damagedDatabase = true;
                stopped = true;
                break;
            }
            answers << answer;
            ++done;
            // Records answered by the listener's choice do not get here, because that branch goes
            // on to the next row.
            if (match.certainty == 2)
                m_library.firstRun().announceIdentified(row.artist, row.title);
            if (progressTimer.elapsed() >= 250) {
                progressTimer.restart();
                progress();
            }
            // Looked at after the answer has joined the batch, so work already done is saved
            // before the run ends.
            if (m_library.librarianStopped()) {
                stopped = true;
                break;
            }
            if (total > 1)
                m_library.yieldWhileListening();
            if (done % 50 == 0 && done < total)
                noteOrganise(tr("%1 of %2: %3 recognised, %4 uncertain, %5 not found · %6 people")
                                 .arg(done)
                                 .arg(total)
                                 .arg(recognised)
                                 .arg(uncertain)
                                 .arg(notFound)
                                 .arg(names));
        }

        SqlTransaction transaction(db, "identify");
        // If the transaction cannot begin, the loop below writes nothing and the batch is treated
        // like any other failed one.
        failed = !transaction.begin();
        for (const IdentifyAnswer &answer : answers) {
            if (failed)
                break;
            mark.addBindValue(answer.dir);
            mark.addBindValue(answer.mbid.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : answer.mbid);
            mark.addBindValue(answer.status);
            mark.addBindValue(answer.confidence);
            mark.addBindValue(fetchedAt);
            // people_at is set only for recognised records; the others get a typed NULL, which
            // also wipes the time left by an earlier answer.
            mark.addBindValue(answer.status == QLatin1String("MB_OK") ? QVariant(fetchedAt)
                                                                       : QVariant(QMetaType(QMetaType::LongLong)));
            mark.addBindValue(answer.why.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : answer.why);
            if (!execLogged(mark, "identify: mark")) {
                failed = true;
                break;
            }
            // A listener's other choice kept the stored answer: its people are not this release's.
            if (mark.numRowsAffected() <= 0)
                continue;
            for (const mb::Credit &credit : answer.credits) {
                person.addBindValue(answer.dir);
                person.addBindValue(credit.gid);
                if (!person.exec()) {
                    qWarning().noquote() << QStringLiteral("[db] %1 failed: %2")
                                                .arg(QStringLiteral("identify: ins"), person.lastError().text().trimmed());
                    failed = true;
                    break;
                }
            }
        }
        if (!failed)
            failed = !transaction.commit();
        transaction.rollback();
        if (failed) {
            qWarning().noquote() << "[identify] a batch was NOT saved — rolled back; asked again next pass";
            // The indexes follow the order in which savedCounts was filled. With 25 records saved
            // and done at 40, unsaved becomes 15 and done goes back to 25. A failure ends the
            // outer loop, so this happens once at most.
            unsaved = done - savedCounts[0];
            done = savedCounts[0];
            recognised = savedCounts[1];
            uncertain = savedCounts[2];
            notFound = savedCounts[3];
            names = savedCounts[4];
            albumsWithPeople = savedCounts[5];
        }
        progress();
    }

    mb::printIoReport();
    // Comes after the last batch, so the answers read before the damage was seen have had their
    // write.
    if (damagedDatabase)
        stopUsingDamagedDatabase(matcher.path(), matcher.damageSeen());
    noteOrganise(tr("Recognised %1 of %2 · %3 uncertain · %4 could not be found · %5")
                     .arg(recognised)
                     .arg(done)
                     .arg(uncertain)
                     .arg(notFound)
                     .arg(durationText(totalTimer.elapsed())));
    if (albumsWithPeople > 0)
        noteOrganise(tr("Who plays on them: %1 names across %2 of those albums").arg(names).arg(albumsWithPeople));
    if (unsaved > 0)
        noteOrganise(tr("The answers for %1 records could not be saved, so they are asked again next time.")
                         .arg(unsaved));
    // Adds the records this run did not finish to those the limit cut off: 30 done of 50 with 70
    // left out gives 90. Held-back records are not included.
    const int left = qMax(0, total - done) + leftOut;
    if (left > 0)
        noteOrganise(tr("%1 albums still to go").arg(left));
    return recognised;
}

// Builds the list of discs inside box sets if the matcher still wants it, then clears the "no
// match" answers and runs identify again. Returns 0 when nothing was built, otherwise what
// identify returns.
int Librarian::retryWithBoxIndex(QSqlDatabase &db, velmora::mb::Matcher &matcher, const QStringList &folders,
                               int limit)
{
    using namespace velmora;
    if (m_library.librarianStopped() || (!matcher.boxIndexWanted() && !matcher.lengthsIndexWanted()))
        return 0;
    QElapsedTimer timer;
    timer.start();
    if (!matcher.boxIndexWanted())
        return 0;
    noteOrganise(tr("Working out which records are discs inside box sets, and the list is made once for this "
                    "album database, then never again."));
    QString error;
    // The callback gives way to playback and returns false once the librarian is stopped, which
    // tells the builder to break off.
    const bool built = matcher.buildBoxSetIndex(
        [this]() {
            m_library.yieldWhileListening();
            return !m_library.librarianStopped();
        },
        {}, &error);
    if (!built) {
        // An error text means the build failed; an empty one means it was interrupted. In both
        // cases the stored answers stay untouched.
        if (!error.isEmpty())
            noteOrganise(tr("That list is not made: %1. Free some space and Velmora will do it next time it opens.")
                             .arg(error));
        else
            noteOrganise(tr("That list is not finished. It carries on where it stopped, next time."));
        return 0;
    }
    QSqlQuery q(db);
    // Clearing mb_status alone puts a record back among those identify picks. Recognised and
    // uncertain records keep their answers. A record the listener answered with '-' is cleared as
    // well, but identify gives it the same answer again without matching.
    if (folders.isEmpty()) {
        execLogged(q, QStringLiteral("UPDATE enrich_album SET mb_status=NULL WHERE mb_status='MB_NOMATCH'"),
                   "identify: ask again");
    } else if (q.prepare(QStringLiteral("UPDATE enrich_album SET mb_status=NULL WHERE mb_status='MB_NOMATCH' AND dir=?"))) {
        for (const QString &folder : folders) {
            q.addBindValue(folder);
            execLogged(q, "identify: ask again");
        }
    }
    noteOrganise(tr("The list is ready. %1. Asking again about the records that found nothing.")
                     .arg(durationText(timer.elapsed())));
    // The same folders and limit apply, and records that never had an answer are picked along with
    // the cleared ones.
    return identify(db, matcher, folders, limit);
}

int Librarian::organiseFound(QSqlDatabase &db, const QStringList &folders)
{
    return velmora::organiseFoundRun(this, db, folders);
}
