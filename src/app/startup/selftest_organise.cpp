// --organisestep NAME: one of the librarian's steps run on the library of the running program
// against the album database in use, again while it answers 1 (more is owed), each call printed.
// The step runs on a thread of its own with its own connections, as the organise run calls it.
#include "selftest.h"

#include "librarian/organisecontrol.h"
#include "librarian/refreshanswers.h"
#include "library/families/rebuildqueue.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "common/sqliteopen.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtSql/QSqlDatabase>

#include <atomic>
#include <thread>

namespace velmora::selftest {

namespace {

// One call of a step: 0 done, 1 call again, 2 gave up; what it did goes into said.
using Step = int (*)(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said);

// The identify answer is only printed here and does not steer anything. An unusable database
// answers 2, which the calling loop turns into a failed run.
int stepReady(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    bool identify = false;
    const bool usable = Librarian::of(library).ensureMatcherIndexes(db, reader, &identify);
    *said = QStringLiteral("usable=%1 identify=%2").arg(okMark(usable), okMark(identify));
    return usable ? 0 : 2;
}

// The answer goes back unchanged, so while stepParts says 1 the loop in runOrganiseStep calls it
// again.
int stepParts(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    const int answer = Librarian::of(library).stepParts(db, reader, 2000);
    *said = QStringLiteral("box-set parts");
    return answer;
}

// The matcher has no name because this step does not use it. It answers 0, so it runs once.
// DISTINCT counts a record once however many artist rows it has, and -1 is no possible count, so
// the fallback cannot be taken for a real 0.
int stepAlbumArtists(Library &library, QSqlDatabase &db, mb::Matcher &, QString *said)
{
    library.stepAlbumArtists(db);
    *said = QStringLiteral("%1 records under two artists")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT dir) FROM album_artist"), -1));
    return 0;
}

// The work is done while the text is being built: resetUnplacedAnswers both clears and returns the
// number. Taking the message out would take the step out with it.
int stepUnplaced(Library &, QSqlDatabase &db, mb::Matcher &, QString *said)
{
    *said = QStringLiteral("%1 unplaced answers forgotten").arg(resetUnplacedAnswers(db));
    return 0;
}

// The count is read after the call and covers the whole table, so from one call to the next it
// shows how far the step has come, not what a single call did.
int stepWorkIds(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    const int answer = Librarian::of(library).stepWorkIds(db, reader);
    *said = QStringLiteral("%1 records carry their derivation")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE derived_from IS NOT NULL"), -1));
    return answer;
}

// Rows whose born is null are left out, so the number can be smaller than the number of artist
// keys in the table.
int stepBorn(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    const int answer = Librarian::of(library).stepArtistBorn(db, reader, 1000);
    *said = QStringLiteral("%1 artist keys with a year")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM artist_born WHERE born IS NOT NULL"), -1));
    return answer;
}

// Counts the records whose shelf_artist is filled in. A null there means the record has no
// separate shelf name.
int stepShelf(Library &library, QSqlDatabase &db, mb::Matcher &, QString *said)
{
    Librarian::of(library).stepShelf(db);
    *said = QStringLiteral("%1 records under another name than their credit")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums WHERE shelf_artist IS NOT NULL"), -1));
    return 0;
}

// Counts what is left, not what was done: identified records, with status MB_OK and an mbid, whose
// names_at is still null. Records not yet identified do not appear in it.
int stepNames(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepNames(db, reader, {});
    *said = QStringLiteral("%1 records still to name")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT "
                                                 "NULL AND names_at IS NULL"),
                              -1));
    return 0;
}

// The number covers every record that has a year_from, including those that had one before this
// call.
int stepYears(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepYears(db, reader, {});
    *said = QStringLiteral("%1 records with a year")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums WHERE year_from IS NOT NULL"), -1));
    return 0;
}

// The stored stamp is compared with the identity of the open database before the refresh is
// called, and the result is handed to it. A refresh that does not finish answers 2 and not 1, so
// it is not called again and the run ends as failed.
int stepRefresh(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    const bool otherEpoch = !sameIdEpoch(metaValue(db, QStringLiteral("mb_db_stamp")), reader.identity());
    const bool finished = Librarian::of(library).refreshFromNewDatabase(db, reader, otherEpoch);
    *said = finished ? QStringLiteral("finished") : QStringLiteral("paused or stopped");
    return finished ? 0 : 2;
}

// This counts rows and not records: a record with three shelves from the album database adds
// three. The hint and vote steps count DISTINCT dir instead.
int stepGenres(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepGenres(db, reader, {});
    *said = QStringLiteral("%1 shelves from the album database")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM album_genre WHERE source='mb'"), -1));
    return 0;
}

// There is no count to show, so the value kept under lone_genre_at is printed. Comparing it
// between two runs tells whether the stamp has moved.
int stepLoneGenres(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepLoneGenres(db, &reader);
    *said = QStringLiteral("stamp %1").arg(metaValue(db, QStringLiteral("lone_genre_at")));
    return 0;
}

// This one is called on the library itself and not through the Librarian. The result is read back
// from the stored regions value, so the line shows what was written to the database.
int stepRegions(Library &library, QSqlDatabase &db, mb::Matcher &, QString *said)
{
    library.regions(db);
    *said = QStringLiteral("regions %1").arg(metaValue(db, QStringLiteral("regions")));
    return 0;
}

// The number recognised is the sum of both methods. An album counts as still to identify when it
// has no enrich_album row at all, and also when it has one whose mb_status is null; NOT EXISTS
// covers both cases.
int stepIdentify(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    const int recognised = Librarian::of(library).identify(db, reader, {}, 0) + Librarian::of(library).retryWithBoxIndex(db, reader, {}, 0);
    *said = QStringLiteral("%1 recognised · %2 still being written · %3 still to identify")
                .arg(recognised)
                .arg(library.heldBackCount())
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums a WHERE NOT EXISTS (SELECT 1 FROM "
                                                 "enrich_album e WHERE e.dir=a.dir AND e.mb_status IS NOT NULL)"),
                              -1));
    return 0;
}

// The step takes a pointer and is given null for a matcher that is not open. Under runOrganiseStep
// the reader is open by the time a step is called, so here it gets the reader.
int stepGenreHints(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepGenreHints(db, reader.isOpen() ? &reader : nullptr, {});
    *said = QStringLiteral("%1 records with a guessed genre, %2 tried without one")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT dir) FROM album_genre WHERE source='hint'"), -1))
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM genre_hint_tried"), -1));
    return 0;
}

// The join leaves out mixtapes without an enrich_album row: of 10 mixtapes, 2 without a row and 5
// with mixvote_from filled in, 3 are shown as still owed.
int stepMixVotes(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepMixVotes(db, reader);
    *said = QStringLiteral("%1 mixtapes with shelves by vote, %2 still owed")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT dir) FROM album_genre WHERE source='vote'"), -1))
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums a JOIN enrich_album e ON e.dir=a.dir WHERE "
                                                 "a.mixtape=1 AND e.mixvote_from IS NULL"),
                              -1));
    return 0;
}

// The callback adds one to a local counter, so the first number belongs to this call alone and
// starts at 0 again on the next. The second covers the whole table. The lambda holds a reference
// to that local and must not be kept after the call.
int stepCompositions(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    int looked = 0;
    const int answer = Librarian::of(library).stepCompositions(db, reader, 500, [&looked]() { ++looked; });
    *said = QStringLiteral("%1 records looked at, %2 with works from the album database")
                .arg(looked)
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT album) FROM track_composition WHERE source='mb'"), -1));
    return answer;
}

// Only works whose source is 'file' or 'folder' are counted. Those from the album database carry
// 'mb' and belong to the count of stepCompositions.
int stepGuessWorks(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    const int answer = Librarian::of(library).stepGuessWorks(db, reader, 100);
    *said = QStringLiteral("%1 records with works guessed from their names")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT album) FROM track_composition WHERE source IN "
                                                 "('file','folder')"),
                              -1));
    return answer;
}

// The first two numbers describe the whole album_person table: records with at least one person,
// then different people, each counted once. The third is what is still owed, identified records
// whose people_at is null.
int stepLink(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepLink(db, reader);
    *said = QStringLiteral("%1 records linked to %2 people, %3 identified records still to link")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT dir) FROM album_person"), -1))
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(DISTINCT person) FROM album_person"), -1))
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS "
                                                 "NOT NULL AND people_at IS NULL"),
                              -1));
    return 0;
}

// A record enters this count only once names_at is set, so 0 here can also mean that the names
// step has not run yet. With 5 records named and 3 not, at most 5 can be owed.
int stepSpellings(Library &library, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    Librarian::of(library).stepSpellings(db, reader, {});
    *said = QStringLiteral("%1 records still to spell")
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT "
                                                 "NULL AND names_at IS NOT NULL AND spell_at IS NULL"),
                              -1));
    return 0;
}

// The answer is an enum turned into a number, so the values of family::Rebuilt must keep to the
// meaning of Step: 0 done, 1 call again, 2 gave up. Changing their order would change when the
// loop stops. The count of this call comes back through the last argument.
int stepFamilies(Library &, QSqlDatabase &db, mb::Matcher &reader, QString *said)
{
    int count = 0;
    const family::Rebuilt answer = family::rebuildDirtyFamilies(db, 500, 250, reader.identity(), {}, &count);
    *said = QStringLiteral("%1 families rebuilt, %2 faces of more than one version, %3 still owed")
                .arg(count)
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM albums WHERE face=1 AND family_n>1"), -1))
                .arg(scalarOr(db, QStringLiteral("SELECT COUNT(*) FROM family_dirty"), -1));
    return int(answer);
}

// Joins the word typed after --organisestep to its function. The names are compared as Latin-1 and
// must differ from one another, since the search keeps the last row that fits.
struct NamedStep
{
    const char *name;
    Step step;
};

// The steps by name; each owner of a step adds its row.
const NamedStep steps[] = {
    {"ready", stepReady},
    {"parts", stepParts},
    {"albumartists", stepAlbumArtists},
    {"unplaced", stepUnplaced},
    {"workids", stepWorkIds},
    {"born", stepBorn},
    {"shelf", stepShelf},
    {"names", stepNames},
    {"years", stepYears},
    {"refresh", stepRefresh},
    {"genres", stepGenres},
    {"lonegenres", stepLoneGenres},
    {"regions", stepRegions},
    {"identify", stepIdentify},
    {"genrehints", stepGenreHints},
    {"mixvotes", stepMixVotes},
    {"compositions", stepCompositions},
    {"guessworks", stepGuessWorks},
    {"link", stepLink},
    {"spellings", stepSpellings},
    {"families", stepFamilies},
};

} // namespace

int runOrganiseStep(const Context &context)
{
    Library *library = context.library;
    const QString name = context.args.value(0);
    Step step = nullptr;
    QStringList names;
    // The search does not stop at a match, because the same walk collects the names for the
    // message about an unknown step.
    for (const NamedStep &s : steps) {
        names << QString::fromLatin1(s.name);
        if (name == QLatin1String(s.name))
            step = s.step;
    }
    // Checked before the library, so that the list of steps can be had even when no library is
    // open.
    if (!step) {
        qWarning().noquote() << QStringLiteral("--organisestep: no step named «%1»; the steps are %2")
                                    .arg(name, names.join(QStringLiteral(", ")));
        return cannotRun;
    }
    if (!library) {
        qWarning().noquote() << QStringLiteral("--organisestep: the library is not open");
        return cannotRun;
    }
    library->waitForTidy();
    const QString path = mb::currentDatabasePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        qWarning().noquote() << QStringLiteral("--organisestep: there is no album database on this computer");
        return cannotRun;
    }

    // The log may already hold lines from earlier work. Its length now is where this step's own
    // lines begin: with 40 lines before, printing starts at index 40.
    const qsizetype logBefore = library->organiseLog().size();
    // Written by the worker and read by this thread, hence atomic. The worker holds all the locals
    // by reference, which is sound because this function joins it before returning.
    std::atomic<bool> done{false};
    std::atomic<int> status{passed};
    std::thread worker([&]() {
        const QString connection = QStringLiteral("velmora_organise");
        {
            // A Qt database connection may be used only in the thread that made it, so it is added
            // here and not outside. The inner block lets db and reader go before removeDatabase,
            // which needs that nothing still uses the connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(libraryDbPath());
            mb::Matcher reader(path);
            // Both have to open. If either does not, no step is called and the status is
            // cannotRun, which keeps a missing database apart from a step that failed.
            if (!openSqlite(db, 8000) || !reader.isOpen()) {
                qWarning().noquote() << QStringLiteral("--organisestep: the library or the album database does not open");
                status = cannotRun;
            } else {
                // Answers of 1, 1, 0 print three lines and leave the status passed; 1, 2 prints
                // two lines and leaves it failed.
                for (int call = 1;; ++call) {
                    QElapsedTimer timer;
                    timer.start();
                    QString said;
                    const int answer = step(*library, db, reader, &said);
                    qInfo().noquote() << QStringLiteral("step %1 #%2: answered %3 in %4 — %5")
                                             .arg(name).arg(call).arg(answer).arg(durationText(timer.elapsed()), said);
                    if (answer == 2)
                        status = failed;
                    // The stop is looked at only after a call, so the step runs at least once. A
                    // stop while more is owed ends the loop without changing the status.
                    if (answer != 1 || library->librarianStopped())
                        break;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
        // Set last, after the connection is gone, so the waiting thread goes on only when the
        // worker has nothing left to do.
        done = true;
    });
    // Events are kept going while the step runs. A plain join would block this thread, and
    // whatever the worker sends to it would lie undelivered until the end.
    while (!done.load())
        waitWithEvents(20);
    worker.join();
    waitWithEvents(50); // the step's notes reach the organise log
    // What this step added to the organise log.
    for (const QString &line : library->organiseLog().mid(logBefore))
        qInfo().noquote() << QStringLiteral("  log: ") + line;
    // Printed for the reader only; a problem reported here does not change the status returned.
    if (!library->prepProblem().isEmpty())
        qInfo().noquote() << QStringLiteral("  problem: ") + library->prepProblem();
    return status.load();
}

} // namespace velmora::selftest
