/*
 * Carries out the librarian's work on the library database: a whole pass over the albums, a short
 * pass over listed folders on the caller's connection, and a pass that links records to people.
 * The two thread bodies open a named connection of their own, ask the album database through a
 * matcher, and end by queueing their outcome to the Librarian's thread. In the whole pass the
 * steps run in a fixed order, because later ones pick rows by what earlier ones wrote, and
 * families are rebuilt once the matcher is gone. The stop flag is asked between steps and between
 * batches.
 */
#include "librarian/organiserun.h"

#include "common/crashrecord.h"
#include "common/sqliteopen.h"
#include "library/details/editionreadings.h"
#include "library/families/sharededitions.h"
#include "librarian/organisecontrol.h"
#include "librarian/peoplelinks.h"
#include "librarian/proposals.h"
#include "library/scan/lookneighbours.h"
#include "library/scan/recordsinuse.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "library/families/editiondates.h"
#include "library/families/rebuildqueue.h"
#include "library/families/soundprints.h"
#include "records/identity.h"
#include "records/matcher.h"
#include "records/namefolding.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <malloc.h>

#include <functional>

namespace velmora {

namespace {

// The steps of the run that are not in this build: each says so once and changes nothing.

// The process's anonymous resident memory in kB; -1 when it cannot be read.
qint64 anonResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        // The label is 8 characters long, so mid(8) leaves the padded number and its unit:
        // "RssAnon:   123456 kB" becomes "123456 kB", and the first piece reads as 123456.
        if (!line.startsWith("RssAnon:"))
            continue;
        const QList<QByteArray> pieces = line.mid(8).trimmed().split(' ');
        bool ok = false;
        const qint64 kb = pieces.value(0).toLongLong(&ok);
        // A line that is there but holds no number answers 0 rather than -1; the caller wants a
        // reading above 0 before it reports anything, so neither value leads to a report.
        return ok ? kb : 0;
    }
    return -1;
}

// Calls a batch step again while it answers 1, giving way to music before each call.
template <typename Step>
int loopWithYield(Library *library, Step step)
{
    // Starting from 1 means that a loop stopped before its first call still answers "more to do",
    // so a caller that waits for 0 does not take work that never began for finished.
    int answer = 1;
    while (!library->librarianStopped()) {
        library->yieldWhileListening();
        answer = step();
        // Anything but 1 ends the loop, be it completion or a failure. A step must therefore
        // answer 1 only while another call can get further, or the loop goes on until the
        // librarian is stopped.
        if (answer != 1)
            break;
    }
    return answer;
}

// One timer serves several steps in turn: log reads the time without stopping it, so each log must
// follow a start made for the same step.
class StepTimer
{
public:
    void start() { m_timer.start(); }
    void log(const char *label) const
    {
        qInfo().noquote() << QStringLiteral("[organise] step %1: %2 ms").arg(QLatin1String(label)).arg(m_timer.elapsed());
    }

private:
    QElapsedTimer m_timer;
};

} // namespace

// Scripts whose spellings names are tried in: those of the library's names and of the interface.
void chooseSpellingScripts(QSqlDatabase &db, mb::Matcher &matcher)
{
    // Each album adds two entries, "artist title" and its folder, for at most 20000 albums. If the
    // query fails the list stays empty and the interface's languages still supply their scripts.
    QStringList names;
    QSqlQuery q(db);
    if (execLogged(q, QStringLiteral("SELECT artist,title,dir FROM albums LIMIT 20000"), "organise: scripts"))
        while (q.next())
            names << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() << q.value(2).toString();
    mb::ScriptSet scripts = mb::scriptsOfNames(names, 2);
    scripts.unite(mb::scriptsOfUiLanguages());
    matcher.setSpellingScripts(mb::keptSpellingScripts(scripts));
}

namespace {

// Reports through ok and notReady, which the caller sets to false beforehand. ok turns true only
// when the indexes were made ready, and turns false again when the album database proves damaged;
// notReady means that the indexes could not be had although nobody stopped the run.
void runChain(Librarian *librarian, QSqlDatabase &db, mb::Matcher &matcher, bool *ok, bool *notReady)
{
    Library *const library = &librarian->library();
    const auto stopped = [library]() { return library->librarianStopped(); };
    StepTimer stepTimer;
    chooseSpellingScripts(db, matcher);

    // The reset happens while the log text is being put together, so taking out the message would
    // take out the reset too. It has to come before identify, which is where the forgotten answers
    // are asked for again.
    if (librarian->takeAskAgainPending())
        qInfo().noquote() << QStringLiteral("[identify] asking again about %1 records that could not be placed")
                                 .arg(resetUnplacedAnswers(db));

    librarian->noteOrganise(
        Library::tr("%1 albums in your library folders").arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums"), 0)));

    stepTimer.start();
    librarian->regions(db);
    stepTimer.log("regions (start)");

    // A newer album database: what could not be placed is asked again, and the answers refreshed.
    const QString identity = matcher.identity();
    // The stamp is the identity that the last completed refresh wrote. With stamp "A" and identity
    // "B" the unplaced answers are reset and a refresh is due; with an empty stamp the same
    // happens without the note; with an empty identity, or an equal one, neither happens.
    const QString stamp = metaValue(db, QStringLiteral("mb_db_stamp"));
    bool refresh = false;
    if (!identity.isEmpty() && stamp != identity) {
        const int reset = resetUnplacedAnswers(db);
        refresh = true;
        // No stamp yet is a first run cut short, not a newer album database.
        if (reset > 0 && !stamp.isEmpty())
            librarian->noteOrganise(
                Library::tr("The album database is newer than last time, asking again about %1 records it could not place "
                            "before")
                    .arg(reset));
    }

    // ensureMatcherIndexes may clear this while still answering true. Identification and spellings
    // are then left out, and the remaining steps work from the answers already stored.
    bool canIdentify = true;
    *ok = librarian->ensureMatcherIndexes(db, matcher, &canIdentify);
    // A stop can also make the preparation answer false; it is not reported as an album database
    // that failed to become ready.
    if (!*ok) {
        *notReady = !stopped();
        return;
    }
    if (canIdentify) {
        librarian->identify(db, matcher, {}, 0);
        // Identification that met a damaged page has stopped using the file: nothing more is read from it.
        if (!matcher.damageSeen().isEmpty()) {
            *ok = false;
            return;
        }
        librarian->retryWithBoxIndex(db, matcher, {}, 0);
    }
    if (refresh) {
        // The answer replaces the wish: false, after a stop or from the refresh itself, keeps the
        // stamp from moving further down, so the next run finds it still different. The last
        // argument is worked out with sameIds, a separate comparison from the plain text one that
        // made the refresh due.
        refresh = stopped() ? false : librarian->refreshFromNewDatabase(db, matcher, !mb::sameIds(stamp, identity));
        library->setProgress(QStringLiteral("organise"), 0, 0, -1);
    }
    if (!stopped())
        librarian->stepNames(db, matcher, {});
    if (!stopped() && canIdentify)
        librarian->stepSpellings(db, matcher, {});
    if (!stopped())
        librarian->stepGenres(db, matcher, {});
    if (!stopped()) {
        stepTimer.start();
        librarian->stepYears(db, matcher, {});
        stepTimer.log("years");
    }
    if (!stopped()) {
        int editions = 0;
        // editionDates gets its dates and titles through these two lookups, which hold the matcher
        // by reference and so must not be kept beyond this block. Each round reports its own
        // count, hence the sum outside the loop.
        const family::ReleaseText dateOf = [&matcher](const QString &mbid) { return matcher.editionByMbid(mbid).date; };
        const family::ReleaseText titleOf = [&matcher](const QString &mbid) { return matcher.releaseByMbid(mbid).title; };
        loopWithYield(library, [&]() {
            int written = 0;
            const int answer = family::editionDates(db, dateOf, 2000, &written, titleOf);
            editions += written;
            return answer;
        });
        if (editions > 0)
            qInfo().noquote() << QStringLiteral("[organise] edition years for %1 folders").arg(editions);
    }

    // The stamp moves to this album database only after a whole refresh and a finished pass of
    // work identifiers, so a stopped run asks again next time.
    int workIds = 1;
    // workIds starts at 1, "unfinished", so a run stopped before this step cannot pass the test
    // for 0 below. Without a refresh a single call is made; with one, the calls repeat until the
    // step has no more to do, because the stamp depends on it.
    if (!stopped()) {
        workIds = librarian->stepWorkIds(db, matcher);
        while (refresh && workIds == 1 && !stopped())
            workIds = librarian->stepWorkIds(db, matcher);
    }
    if (workIds == 0 && refresh && !stopped()) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta(key,value) VALUES('mb_db_stamp',?)"));
        q.addBindValue(identity);
        if (execLogged(q, "refresh: mb_db_stamp"))
            qInfo().noquote() << QStringLiteral("[refresh] finished — the library now answers to this album database");
    }

    // Kept as a lambda because it may be needed twice: once for the parts owed, and again when the
    // shared editions below have changed records.
    const auto parts = [&]() { return loopWithYield(library, [&]() { return librarian->stepParts(db, matcher, 2000); }); };
    const int partsAnswer = parts();
    // Work owed once, remembered as a row in meta. It waits for parts to answer 0, since the
    // selection below takes only records whose part_from has caught up with derived_from, and an
    // unfinished pass would leave some of them out.
    if (partsAnswer == 0 && !stopped()
        && scalarOr(db, QStringLiteral("SELECT 1 FROM meta WHERE key='sharedEditionsOwed'"), 0) == 1) {
        QStringList dirs;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // IS compares two NULLs as equal, where = would yield NULL and drop the row.
        if (execLogged(q,
                       QStringLiteral("SELECT dir FROM enrich_album WHERE part_first > 0 AND part_of > 1 AND "
                                      "mb_status='MB_OK' AND part_from IS derived_from"),
                       "shared editions: pick"))
            while (q.next())
                dirs << q.value(0).toString();
        const int changed = family::sharedEditions(db, matcher, dirs, coversFolderUrlText());
        // A negative answer leaves the meta row in place, so the work is tried again in the next
        // run.
        if (changed >= 0) {
            QSqlQuery done(db);
            execLogged(done, QStringLiteral("DELETE FROM meta WHERE key='sharedEditionsOwed'"), "shared editions: done");
            qInfo().noquote() << QStringLiteral("[librarian] ίδια έκδοση για τα CD κάθε δίσκου: %1 CD άλλαξαν (%2 κοιτάχτηκαν)")
                                     .arg(changed)
                                     .arg(dirs.size());
            if (changed > 0)
                parts();
        }
    }

    // Works: progress over the records owed, shown at most every 250 ms.
    const int worksOwed = int(scalarOr(
        db,
        QStringLiteral("SELECT count(*) FROM enrich_album e INDEXED BY i_ea_works CROSS JOIN albums a ON a.dir=e.dir WHERE "
                       "e.mb_status='MB_OK' AND e.mbid IS NOT NULL AND e.derived_from IS NOT NULL AND e.works_from IS NOT "
                       "e.derived_from AND e.part_from IS e.derived_from AND substr(e.derived_from, 1, length(e.mbid) + 1) = "
                       "e.mbid || '|'"),
        0));
    QElapsedTimer worksTimer;
    worksTimer.start();
    int worksDone = 0;
    std::function<void()> worksTick;
    // With nothing owed the tick stays an empty function and the progress goes on showing the
    // organise step.
    if (worksOwed > 0) {
        library->setProgress(QStringLiteral("works"), 0, worksOwed, -1);
        worksTick = [&]() {
            ++worksDone;
            // Each tick is counted even when it is not shown, so the next one shown has the right
            // number. With ticks 10 ms apart, about every 25th is shown. The total was counted
            // beforehand, so ticks beyond it are kept from the display.
            if (worksDone <= worksOwed && worksTimer.elapsed() >= 250) {
                worksTimer.restart();
                library->setProgress(QStringLiteral("works"), worksDone, worksOwed, -1);
            }
        };
    }
    // The tick refers to this function's local counters, so it must not be called after the loop
    // has ended.
    loopWithYield(library, [&]() { return librarian->stepCompositions(db, matcher, 500, worksTick); });
    library->setProgress(QStringLiteral("organise"), 0, 0, -1);
    loopWithYield(library, [&]() { return librarian->stepGuessWorks(db, matcher, 100); });
    loopWithYield(library, [&]() { return librarian->stepArtistBorn(db, matcher, 1000); });
    if (!stopped()) {
        stepTimer.start();
        librarian->stepShelf(db);
        stepTimer.log("shelf");
    }
    if (!stopped()) {
        stepTimer.start();
        library->stepAlbumArtists(db);
        stepTimer.log("album artists");
    }
    if (!stopped())
        librarian->stepMixVotes(db, matcher);
    if (!stopped()) {
        stepTimer.start();
        librarian->stepLoneGenres(db, &matcher);
        stepTimer.log("lone genres");
    }
    if (!stopped()) {
        stepTimer.start();
        librarian->stepGenreHints(db, &matcher, {});
        stepTimer.log("genre hints");
    }
    // The second pass over the regions, after the steps that identify records and fill them in. It
    // has no stop check, so it is called for a stopped run that got this far as well.
    stepTimer.start();
    librarian->regions(db);
    stepTimer.log("regions (end)");
    if (!stopped())
        librarian->stepLink(db, matcher);
    if (!stopped())
        sleeveQueueText(librarian, db);
    *notReady = false;
    // A page the later steps could not read is the same damage: their answers were cut short.
    if (!matcher.damageSeen().isEmpty() && librarian->stopUsingDamagedDatabase(matcher.path(), matcher.damageSeen()))
        *ok = false;
}

// The families owed a rebuild, in short batches that give way to music between them; the log line
// and the box sleeves only after the first round.
int rebuildFamilyBatches(Library *library, QSqlDatabase &db, const QString &identity)
{
    // The stop test goes into the rebuild as well as the loop, so a stop can be noticed inside a
    // batch and not only between two.
    const auto stop = [library]() { return library->librarianStopped(); };
    int total = 0;
    loopWithYield(library, [&]() {
        int count = 0;
        const family::Rebuilt answer = family::rebuildDirtyFamilies(db, 500, 250, identity, stop, &count);
        total += count;
        // loopWithYield reads the plain number, so the enumerator of Rebuilt that asks for another
        // round must keep the value 1.
        return int(answer);
    });
    return total;
}

// An open record page shows its versions' sign from the families; one built or changed by the run
// is news to it (a family built for the first time most of all).
void tellVersionsChanged(Library *library)
{
    // Queued with the library as context, so the signal is emitted on the thread the library lives
    // in rather than on this worker, and the call is dropped if the library is destroyed first.
    QMetaObject::invokeMethod(library, [library]() { Q_EMIT library->versionsChanged(QString()); },
                              Qt::QueuedConnection);
}

void rebuildOwedFamilies(Library *library, QSqlDatabase &db, const QString &identity)
{
    const int total = rebuildFamilyBatches(library, db, identity);
    if (total > 0) {
        tellVersionsChanged(library);
        qInfo().noquote() << QStringLiteral("[librarian] εκδοχές: %1 δίσκοι ξαναϋπολογίστηκαν").arg(total);
        // Only asks whether one such album exists. IS NOT also matches a family_cover_of that is
        // still NULL: with family_box 'X' and no cover yet, <> would yield NULL and the album
        // would be missed.
        if (scalarOr(db, QStringLiteral("SELECT 1 FROM albums WHERE face=1 AND family_box IS NOT NULL AND "
                                        "family_cover_of IS NOT family_box LIMIT 1"), 0) == 1)
            QMetaObject::invokeMethod(library, [library]() { scan::lookNeighbours().startCoverFetch(library); },
                                      Qt::QueuedConnection);
    }
}

void rebuildFamilies(Library *library, QSqlDatabase &db, const QString &identity)
{
    rebuildOwedFamilies(library, db, identity);
    // New prints queue their families again: identical copies then count once.
    const auto stop = [library]() { return library->librarianStopped(); };
    int printed = 0;
    // The rounds here pass false as the last argument; a single call with true follows once they
    // are over, unless the run was stopped. Both add to the same count.
    loopWithYield(library, [&]() {
        int count = 0;
        const int answer = family::soundprints(db, 200, stop, &count, false);
        printed += count;
        return answer;
    });
    if (!library->librarianStopped()) {
        int count = 0;
        family::soundprints(db, 200, stop, &count, true);
        printed += count;
    }
    // Without new prints no family was queued again, so the second round of rebuilding is left
    // out.
    if (printed > 0) {
        qInfo().noquote() << QStringLiteral("[librarian] αποτυπώματα ήχου: %1 φάκελοι").arg(printed);
        if (rebuildFamilyBatches(library, db, identity) > 0)
            tellVersionsChanged(library);
    }
}

} // namespace

void organiseThread(Librarian *librarian, const QString &albumDbPath)
{
    Library *const library = &librarian->library();
    // An alternate signal stack belongs to one thread, so each thread body has to set up its own.
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    QElapsedTimer runTimer;
    runTimer.start();
    bool ok = false;
    bool notReady = false;
    // Qt wants a connection used only on the thread that made it, hence one with its own name. The
    // block below ends the life of the database handle and its queries before removeDatabase,
    // which must not run while they exist.
    const QString connection = QStringLiteral("velmora_organise");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            QString identity;
            {
                // The matcher lives only in this inner block, so the families are rebuilt after it
                // has gone, with just the identity text carried over. That rebuild does not depend
                // on ok: it also runs, with an empty identity, when the album database could not
                // be opened.
                mb::Matcher matcher(albumDbPath);
                if (!matcher.isOpen())
                    librarian->noteOrganise(Library::tr("The album database cannot be used: %1").arg(matcher.openError()));
                else {
                    identity = matcher.identity();
                    runChain(librarian, db, matcher, &ok, &notReady);
                }
            }
            if (!library->librarianStopped())
                rebuildFamilies(library, db, identity);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    librarian->setAlbumDbRefresh(QString());
    if (ok) {
        librarian->noteOrganise(Library::tr("Done. %1 in all").arg(durationText(runTimer.elapsed())));
        // Measured after the connection and the matcher are gone, so what they freed can be given
        // back too. malloc_trim returns free heap pages to the system.
        const qint64 before = anonResidentKb();
        malloc_trim(0);
        const qint64 after = anonResidentKb();
        // Whole megabytes only: 300000 kB falling to 290000 kB gives 10000 / 1024 = 9 MB, while a
        // drop below 1024 kB gives 0 and is not logged.
        if (before > 0 && after >= 0 && after < before && (before - after) / 1024 > 0)
            qInfo().noquote() << QStringLiteral("[mem] after organising, %1 MB given back").arg((before - after) / 1024);
    }
    if (notReady)
        qInfo().noquote() << "[organise] the album database was not made ready this time";
    // Reached on every path, including a library that did not open. The flags are captured by
    // value because this function has usually returned by the time the call runs.
    QMetaObject::invokeMethod(
        librarian, [librarian, ok, notReady]() { librarian->organiseFinished(ok, notReady); }, Qt::QueuedConnection);
}

void sleeveQueueText(Librarian *librarian, QSqlDatabase &db)
{
    Library *const library = &librarian->library();
    // An empty cover and a NULL one both count as no sleeve. Records that already carry an
    // art_status are left out, so only those without any recorded outcome are waiting.
    const int waiting = scalarOr(db,
                                 QStringLiteral("SELECT COUNT(*) FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE "
                                                "(a.cover='' OR a.cover IS NULL) AND e.mb_status='MB_OK' AND e.mbid IS "
                                                "NOT NULL AND e.art_status IS NULL"),
                                 0);
    if (waiting <= 0) {
        librarian->noteOrganise(Library::tr("No album is waiting for a sleeve"));
        return;
    }
    librarian->noteOrganise(Library::tr("%1 albums have no sleeve. Fetching those in the background, one at a time; they "
                                      "appear as they arrive")
                              .arg(waiting));
    // The fetch belongs to the GUI thread's objects.
    QMetaObject::invokeMethod(library, [library]() { scan::lookNeighbours().startCoverFetch(library); },
                              Qt::QueuedConnection);
}

// Once the list is known not to be empty, every way out goes through shelve. Unlike the whole run,
// this one neither compares nor writes the album database's stamp.
int organiseFoundRun(Librarian *librarian, QSqlDatabase &db, const QStringList &folders)
{
    Library *const library = &librarian->library();
    if (folders.isEmpty())
        return 0;
    // The shelves do not wait for the album database: without one, or with one that cannot be
    // used, the records found still stand under the library's regions when the look ends.
    const auto shelve = [&](mb::Matcher *matcher) {
        // Takes a null matcher when the album database must not or cannot be asked. The genre
        // hints come before the regions, so the regions are worked out with the hints in place.
        librarian->stepGenreHints(db, matcher, folders);
        librarian->regions(db);
    };
    const QString path = mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        shelve(nullptr);
        return 0;
    }
    mb::Matcher matcher(path);
    if (!matcher.isOpen()) {
        librarian->noteOrganise(Library::tr("The album database cannot be used: %1").arg(matcher.openError()));
        shelve(nullptr);
        return 0;
    }
    chooseSpellingScripts(db, matcher);
    librarian->regions(db);
    bool canIdentify = true;
    if (!librarian->ensureMatcherIndexes(db, matcher, &canIdentify)) {
        shelve(nullptr);
        return 0;
    }
    int identified = 0;
    if (canIdentify) {
        identified = librarian->identify(db, matcher, folders, 0);
        if (!matcher.damageSeen().isEmpty()) {
            // Null although the matcher is still alive: a file with a damaged page is not to be
            // read further. The records identified before that still count in the answer.
            shelve(nullptr);
            return identified;
        }
        identified += librarian->retryWithBoxIndex(db, matcher, folders, 0);
        // With nothing newly identified there are no new answers to fill in, so names, spellings,
        // genres, years and families are left as they stand.
        if (identified > 0) {
            librarian->stepNames(db, matcher, folders);
            librarian->stepSpellings(db, matcher, folders);
            librarian->stepGenres(db, matcher, folders);
            librarian->stepYears(db, matcher, folders);
            // Versions of one album found by this look stand together when it ends, not only
            // after the next whole organise run.
            // In slices, so that a first look of a whole library stays within SQLite's bound variables.
            for (qsizetype at = 0; at < folders.size() && !library->librarianStopped(); at += 500) {
                // 1200 folders give slices of 500, 500 and 200. The inner loop does its work in
                // its condition, repeating the same slice while the step answers 1; any other
                // answer moves on to the next slice.
                const QStringList slice = folders.mid(at, 500);
                while (!library->librarianStopped() && librarian->stepWorkIds(db, matcher, slice) == 1) {
                }
            }
            // Once for all slices, because versions of one album may lie in different slices and
            // need their work identifiers first.
            if (!library->librarianStopped())
                rebuildOwedFamilies(library, db, matcher.identity());
        }
    }
    // The damage check comes after this call because the genre hints may still read the album
    // database, and damage met there counts too.
    shelve(&matcher);
    if (!matcher.damageSeen().isEmpty())
        librarian->stopUsingDamagedDatabase(matcher.path(), matcher.damageSeen());
    return identified;
}

void peopleIndexRun(Librarian *librarian)
{
    Library *const library = &librarian->library();
    platform::ensureAltSignalStack();
    lowerThreadPriority();
    int handled = 0;
    const QString connection = QStringLiteral("velmora_people");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(libraryDbPath());
        if (openSqlite(db, 8000)) {
            mb::Matcher matcher(currentRecordsPath());
            if (!matcher.isOpen()) {
                qWarning().noquote()
                    << QStringLiteral("[credits] η βάση δίσκων δεν χρησιμοποιείται: %1").arg(matcher.openError());
            } else {
                // The list is read to its end before the first batch is written, so the query is
                // not open while album_person, which it tests, is changing.
                QList<QPair<QString, QString>> due;
                QSqlQuery q(db);
                q.setForwardOnly(true);
                if (execLogged(q,
                               QStringLiteral("SELECT e.dir, e.mbid FROM enrich_album e WHERE e.mb_status='MB_OK' AND "
                                              "e.mbid IS NOT NULL AND NOT EXISTS (SELECT 1 FROM album_person p WHERE "
                                              "p.dir = e.dir) ORDER BY e.dir"),
                               "people: due"))
                    while (q.next())
                        due.append({q.value(0).toString(), q.value(1).toString()});
                q.finish();
                const int total = int(due.size());
                library->setProgress(QStringLiteral("people"), 0, total, -1);
                // Records whose release credits nobody stay without a row, so every run meets them again.
                for (int at = 0; at < total; at += 20) {
                    QList<LinkRow> rows;
                    if (!gatherLinks(matcher, due.mid(at, 20), &rows)) {
                        qWarning().noquote() << "[people] the album database did not answer about the people of a "
                                                "batch — NOT saved; asked again next pass";
                        // Ends the run but keeps the batches already committed. The records of
                        // this batch still have no rows in album_person, which is what makes them
                        // due in the next run.
                        break;
                    }
                    int written = 0;
                    // The 0 stands in for a mark time, which the Index writer never binds.
                    if (!writeLinkBatch(db, rows, LinkWriter::Index, 0, &written)) {
                        qWarning().noquote() << "[people] a batch was NOT saved — rolled back; asked again next pass";
                        break;
                    }
                    // Counts the records dealt with, not those written, so the progress reaches
                    // its total even when some were identified otherwise in the meantime.
                    handled += int(rows.size());
                    library->setProgress(QStringLiteral("people"), handled, total, -1);
                }
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    QMetaObject::invokeMethod(librarian, [librarian, handled]() { librarian->peopleIndexFinished(handled); },
                              Qt::QueuedConnection);
}

} // namespace velmora
