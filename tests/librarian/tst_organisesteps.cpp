/*
 * Runs the librarian's three organising steps against a throwaway library and a generated album
 * database, then checks the rows and log lines they leave. Work identifiers are settled first, and
 * birth years build on the derivation stamp that step writes; shelf artists are a separate step
 * that finds the album database by itself. The first two steps report 0 when nothing is left, 1
 * when work remains or a stop was asked for, and 2 when the album database cannot be asked. Many
 * tests run a step twice, or plant a marker value, to show which records it picks again.
 */
#include "librarian/librarian.h"
#include "library/library.h"
#include "library/queries/searchfold.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/namefolding.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDriver>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <sqlite3.h>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;
using velmora::test::LogCollector;

namespace {

// The MBID text of a release of the fixture's people set.
QString peopleMbid(int id)
{
    // Both numbers are the id in hexadecimal, padded with zeros to 7 and 12 digits. Id 7101 is
    // 1bbd, which gives 70001bbd-0000-4000-8000-000000001bbd. The blob inserted for release 7190
    // in placeAlbumDatabase has to follow the same pattern, or its records would not find it.
    return QStringLiteral("7%1-0000-4000-8000-%2").arg(id, 7, 16, QLatin1Char('0')).arg(id, 12, 16, QLatin1Char('0'));
}

// The library that the SQL function below stops. init sets it and cleanup clears it; a test that
// replaces its Library must update it too, or the callback would reach a destroyed object.
Library *stopTarget = nullptr;

// Body of the SQL function stop_librarian. A trigger calls it, so the stop request arrives in the
// middle of a step's own write, at an exact row, with no second thread or timing involved.
void stopLibrarian(sqlite3_context *context, int, sqlite3_value **)
{
    // Does nothing while no library is set, so a trigger that fires between two libraries is
    // harmless.
    if (stopTarget)
        stopTarget->stopForNow();
    // The triggers only select the function for its effect, so the value it returns carries no
    // meaning.
    sqlite3_result_null(context);
}


} // namespace

// Each test starts from a new Library and an empty data directory, and calls placeAlbumDatabase
// when it needs an album database. The class is declared in a source file, so its moc output has
// to be included at the end of that same file.
class TestOrganiseSteps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the private slots itself: this one once at the start, init and cleanup around
    // each test and each data row, and a slot ending in _data to supply the rows of the test it is
    // named after.
    void initTestCase();
    void init();
    void cleanup();

    void workIdsAnswer();
    void workIdsStamps_data();
    void workIdsStamps();
    void workIdsBatches();
    void workIdsOnlyTheFoldersGiven();
    void workIdsStopCommitsWhatWasWritten();
    void workIdsWithoutDatabase();
    void workIdsDatabaseNotAnswering();

    void bornFirstPhase();
    void bornVotes_data();
    void bornVotes();
    void bornFromTheDatabaseByName();
    void bornBatchesAndSecondPhaseOnce();
    void bornSecondRunSkipsThePages();
    void bornStopWritesNothing();
    void bornNewDatabaseSettlesItsKeysAgain();
    void bornDatabaseNotAnswering();

    void shelfByName_data();
    void shelfByName();
    void shelfComposerTail_data();
    void shelfComposerTail();
    void shelfClassicalReleaseArtist();
    void shelfNothingChangedPicksNothing();
    void shelfReturnsToCredit();
    void shelfSiblingsFollowTheirPerson();
    void shelfNewStampTakesEveryRecordOnce();
    void shelfStopLeavesEverything();
    void shelfStopWhileWritingKeepsWhatWasWritten();
    void shelfWithoutAlbumDatabase();
    void shelfSeenThatCannotBeMade();

private:
    // Gives false when the database cannot be built, altered, found or opened, so callers wrap it
    // in QVERIFY and stop there.
    bool placeAlbumDatabase();
    void addAlbum(qint64 id, const QString &artist, const QString &genre = {}, const QString &mbid = {},
                  const QString &status = QStringLiteral("MB_OK"));
    // Must run before a test creates a trigger that calls stop_librarian and lets it fire.
    void installStopFunction();
    std::unique_ptr<Library> m_lib;
    // Null until placeAlbumDatabase has succeeded; a test that dereferences it has to make that
    // call first.
    std::unique_ptr<mb::Matcher> m_reader;
    QTemporaryDir m_mountDir;
    // Holds the album databases. The directory lasts for the whole run, but init empties it before
    // each test.
    QTemporaryDir m_data;
};

void TestOrganiseSteps::initTestCase()
{
    // The mounts and the data directory are set before init builds the first Library, and they
    // hold for all the tests.
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
}

void TestOrganiseSteps::init()
{
    // Files and settings of the previous test go before the new Library is built, so it cannot
    // pick up rows or options from them.
    removeLibraryFiles();
    Settings().clear();
    // removeRecursively deletes the directory itself as well as its contents, so it has to be made
    // again before a test can place a database in it.
    QDir(m_data.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_data.path()));
    // The path of the database in use is cached. The file it may point to has just been deleted,
    // so the cache has to go too.
    mb::resetCurrentDatabaseCache();
    m_lib = std::make_unique<Library>();
    // Waits for the library's own tidying, so that it does not write to the tables while a test
    // fills or compares them.
    m_lib->waitForTidy();
    stopTarget = m_lib.get();
}

void TestOrganiseSteps::cleanup()
{
    // Cleared before the library is destroyed, so that stopLibrarian never holds a dangling
    // pointer.
    stopTarget = nullptr;
    m_reader.reset();
    m_lib.reset();
    mb::resetCurrentDatabaseCache();
}

// The fixture album database stands in as the one in use, with a few birth years of its own.
bool TestOrganiseSteps::placeAlbumDatabase()
{
    // The file goes where the program looks for its album database, because stepShelf is handed no
    // reader and has to find it by that path.
    const QString path = mb::oldDatabasePath();
    if (!QDir().mkpath(QFileInfo(path).path()) || !test::makeAlbumDb(path, 0, {"--id-epoch", "0123456789ab"}))
        return false;
    // These years are what the birth year tests expect: 1950 for artist 7002, 1960 for 7003 and
    // 1901 for 7020. A full date counts by its year alone. Artist 7900 is there for the composer
    // credit of three letters.
    if (!test::alterAlbumDb(path, {"UPDATE artist SET life_begin='1950-05-05' WHERE id=7002",
                                   "UPDATE artist SET life_begin='1960' WHERE id=7003",
                                   "UPDATE artist SET life_begin='1901-02-03' WHERE id=7020",
                                   "INSERT INTO artist(id, gid, name, type) VALUES(7900, x'00000000000000000000000000007900', "
                                   "'Lia Orr', 1)",
                                   "INSERT INTO artist_name VALUES(7900, 'Lia Orr')",
                                   // A release of the second artist named Twin Name (7003).
                                   "INSERT INTO release(id, gid, artist, title, ntracks, date, art, album, artist_gid) "
                                   "VALUES(7190, x'70001c16000040008000000000001c16', 'Twin Name', 'Tie C3', 3, '2005', 0, "
                                   "NULL, x'70001b5b000040008001000000001b5b')"}))
        return false;
    // An earlier lookup may have cached that there was no database. Without this reset the check
    // below could fail although the file is in place.
    mb::resetCurrentDatabaseCache();
    if (mb::currentDatabasePath() != path)
        return false;
    // The first two steps are given this reader by the test; stepShelf works without it.
    m_reader = std::make_unique<mb::Matcher>(path);
    return m_reader->isOpen();
}

void TestOrganiseSteps::addAlbum(qint64 id, const QString &artist, const QString &genre, const QString &mbid,
                                 const QString &status)
{
    // The folder is the link between the tables: enrich_album and shelf_seen refer to a record by
    // dir, not by id. Id 1 becomes @1/album1.
    const QString dir = QStringLiteral("@1/album%1").arg(id);
    // The search key is derived from the credit, as for a record in good order. Tests that need a
    // missing or stale key overwrite it afterwards.
    run("INSERT INTO albums(id, dir, mtime, artist, genre, artist_search) VALUES(?, ?, 1, ?, ?, ?)",
        {id, dir, artist, genre, sortKey(artist)});
    // A record without an identifier gets no enrich_album row at all, which is how an album that
    // was not identified looks to the steps.
    if (!mbid.isEmpty())
        run("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?, ?, ?)", {dir, mbid, status});
}

void TestOrganiseSteps::installStopFunction()
{
    // The function is registered on the connection that gui() gives, the one the steps are handed.
    // SQLite keeps functions per connection, so a trigger using it has to be a TEMP trigger on
    // that same connection.
    const QVariant handle = gui().driver()->handle();
    QCOMPARE(handle.typeName(), "sqlite3*");
    // The variant stores the sqlite3 pointer itself, so constData points to a pointer and needs
    // one more dereference. The type name is checked first because this cast checks nothing.
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    QCOMPARE(sqlite3_create_function_v2(connection, "stop_librarian", 0, SQLITE_UTF8, nullptr, stopLibrarian, nullptr,
                                        nullptr, nullptr),
             SQLITE_OK);
}

// ---- work identifiers ----

void TestOrganiseSteps::workIdsAnswer()
{
    QVERIFY(placeAlbumDatabase());
    // Well formed, but in no release of the fixture. The record must still be given an identifier
    // and a stamp, or it would be owed again on every run.
    const QString unknown = QStringLiteral("deadbeef-0000-4000-8000-00000000beef");
    addAlbum(1, "Mira Okafor", {}, test::fixtureMbid(1));
    addAlbum(2, "Quiet Field", {}, test::fixtureMbid(6));
    addAlbum(3, "Someone", {}, unknown);
    addAlbum(4, "Nobody"); // not identified
    LogCollector log;
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    const QString identity = m_reader->identity();
    // A release that belongs to an album gets that album's number, here rg:1. One without an
    // album, or unknown to the database, falls back to mb: and its own identifier. The stamp in
    // derived_from is the identifier, a bar and the database's identity. Album 4 has no row to
    // fill.
    QCOMPARE(rowsOf("SELECT dir, work_id, mb_artist, derived_from FROM enrich_album ORDER BY dir"),
             (QStringList{"@1/album1|rg:1|Mira Okafor|" + test::fixtureMbid(1) + '|' + identity,
                          "@1/album2|mb:" + test::fixtureMbid(6) + "|Quiet Field|" + test::fixtureMbid(6) + '|' + identity,
                          "@1/album3|mb:" + unknown + "||" + unknown + '|' + identity}));
    // The line says "works and names: 3 records", which leaves out the album that was never
    // identified.
    QCOMPARE(LogCollector::count(QStringLiteral("[librarian] έργα και ονόματα: 3 δίσκοι")), 1);
    // Nothing is owed any more: no write, no line.
    LogCollector::clear();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    QCOMPARE(LogCollector::count(QStringLiteral("έργα και ονόματα")), 0);
}

void TestOrganiseSteps::workIdsStamps_data()
{
    // Each row describes the stamp a record already carries and whether the step must derive it
    // again. A stamp holds while it names the same release and a database of the same lineage that
    // is not older than the reader's.
    QTest::addColumn<QString>("stampOf");  // "mbid" or "other" release
    QTest::addColumn<QString>("from");     // what of the current identity to change
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("redone");
    QTest::newRow("no stamp") << "" << "" << "" << true;
    QTest::newRow("this release and this database") << "mbid" << "" << "" << false;
    QTest::newRow("another identity epoch") << "mbid" << "id_epoch=0123456789ab" << "id_epoch=0123456789ac" << true;
    QTest::newRow("another fold") << "mbid" << "fold=000000000000" << "fold=111111111111" << true;
    // The stamp is newer than the database at hand, so the older database must not overwrite what
    // the newer one answered.
    QTest::newRow("a later distill of the same lineage") << "mbid" << "distill=20260101" << "distill=20270101" << false;
    QTest::newRow("an earlier distill of the same lineage") << "mbid" << "distill=20260101" << "distill=20250101" << true;
    // With equal distills the data version decides: a stamp of version 0 is older than the
    // reader's version 1, so the record is done again.
    QTest::newRow("same distill, lower data version") << "mbid" << "data_version=1" << "data_version=0" << true;
    QTest::newRow("another release (re-identified)") << "other" << "" << "" << true;
}

void TestOrganiseSteps::workIdsStamps()
{
    QFETCH(QString, stampOf);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, redone);
    QVERIFY(placeAlbumDatabase());
    const QString identity = m_reader->identity();
    // Guards the case itself. If the fragment were not part of the identity, the replacement below
    // would change nothing and the row would test an untouched stamp.
    QVERIFY(from.isEmpty() || identity.contains(from));
    QString stampIdentity = identity;
    stampIdentity.replace(from, to);
    const QString mbid = test::fixtureMbid(1);
    addAlbum(1, "Mira Okafor", {}, mbid);
    // The value 'old' is one the step would never derive, so finding it afterwards proves that the
    // record was left alone.
    if (!stampOf.isEmpty())
        run("UPDATE enrich_album SET work_id='old', derived_from=? WHERE dir='@1/album1'",
            {(stampOf == "mbid" ? mbid : test::fixtureMbid(4)) + '|' + stampIdentity});
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    QCOMPARE(value("SELECT coalesce(work_id,'') FROM enrich_album").toString(), redone ? QStringLiteral("rg:1") : QStringLiteral("old"));
    if (redone)
        QCOMPARE(value("SELECT derived_from FROM enrich_album").toString(), mbid + '|' + identity);
}

void TestOrganiseSteps::workIdsBatches()
{
    QVERIFY(placeAlbumDatabase());
    QSqlDatabase db = gui();
    {
        QSqlQuery q(db);
        // One transaction for all 12000 rows; otherwise SQLite would commit each insert by itself,
        // which is slow.
        QVERIFY(q.exec("BEGIN"));
        QVERIFY(q.prepare("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?, ?, 'MB_OK')"));
        // Only enrich_album is filled, with no matching albums rows: the step works from this
        // table alone. The remainder spreads the rows over releases 1 to 3.
        for (int k = 0; k < 12000; ++k) {
            q.addBindValue(QStringLiteral("@1/many%1").arg(k));
            q.addBindValue(test::fixtureMbid(1 + k % 3));
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec("COMMIT"));
    }
    const QString done = QStringLiteral("SELECT count(*) FROM enrich_album WHERE derived_from IS NOT NULL");
    // A call handles at most 5000 records and returns 1 while more are owed. The 12000 rows
    // therefore take three calls, reaching 5000, 10000 and 12000; the last has only 2000 to do and
    // returns 0.
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 1);
    QCOMPARE(value(done).toInt(), 5000);
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 1);
    QCOMPARE(value(done).toInt(), 10000);
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    QCOMPARE(value(done).toInt(), 12000);
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
}

void TestOrganiseSteps::workIdsOnlyTheFoldersGiven()
{
    QVERIFY(placeAlbumDatabase());
    for (int k = 1; k <= 4; ++k)
        addAlbum(k, "Mira Okafor", {}, test::fixtureMbid(1));
    QSqlDatabase db = gui();
    // Records 1 and 3 are still owed, yet the result is 0: with a list of folders, only those
    // count as work. A folder that has no record is passed over.
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader, {"@1/album2", "@1/album4", "@1/absent"}), 0);
    QCOMPARE(rowsOf("SELECT dir FROM enrich_album WHERE work_id IS NOT NULL ORDER BY dir"),
             (QStringList{"@1/album2", "@1/album4"}));
}

void TestOrganiseSteps::workIdsStopCommitsWhatWasWritten()
{
    QVERIFY(placeAlbumDatabase());
    for (int k = 1; k <= 6; ++k)
        addAlbum(k, "Mira Okafor", {}, test::fixtureMbid(1));
    // Comes before the trigger, whose body calls the function.
    installStopFunction();
    // "Stop for now" arrives while the third record is written.
    run("CREATE TEMP TRIGGER stop_third AFTER UPDATE OF derived_from ON main.enrich_album WHEN (SELECT count(*) FROM "
        "main.enrich_album WHERE derived_from IS NOT NULL)=3 BEGIN SELECT stop_librarian(); END");
    QSqlDatabase db = gui();
    // The result is 1 because three of the six records are still owed. The three already written
    // are committed, not rolled back, so the next run can go on from there.
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 1);
    QCOMPARE(value("SELECT count(*) FROM enrich_album WHERE derived_from IS NOT NULL").toInt(), 3);
}

void TestOrganiseSteps::workIdsWithoutDatabase()
{
    addAlbum(1, "Mira Okafor", {}, test::fixtureMbid(1));
    // The path names no file, so the reader exists but is not open. Both steps must notice that
    // themselves and answer 2.
    mb::Matcher closed(QDir(m_data.path()).filePath(QStringLiteral("absent.db")));
    QVERIFY(!closed.isOpen());
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, closed), 2);
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, closed, 1000), 2);
    QCOMPARE(value("SELECT count(*) FROM enrich_album WHERE work_id IS NOT NULL").toInt(), 0);
}

void TestOrganiseSteps::workIdsDatabaseNotAnswering()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Mira Okafor", {}, test::fixtureMbid(1));
    addAlbum(2, "Quiet Field", {}, test::fixtureMbid(6));
    // A database whose release table lacks a column cannot be asked for a release's album.
    const QString broken = QDir(m_data.path()).filePath(QStringLiteral("broken.db"));
    QVERIFY(test::makeAlbumDb(broken, 0, {"--id-epoch", "0123456789ab"}));
    QVERIFY(test::alterAlbumDb(broken, {"ALTER TABLE release DROP COLUMN album"}));
    mb::Matcher reader(broken);
    // The file opens as a valid database and fails only when the step queries it, which is a
    // different path from the closed reader in the previous test.
    QVERIFY(reader.isOpen());
    QSqlDatabase db = gui();
    // The whole library is compared, to show that a failed answer leaves no stamp behind. A
    // stamped record would not be asked again once the database works.
    const QStringList before = dumpTables(db);
    LogCollector log;
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, reader), 2);
    QCOMPARE(dumpTables(db), before);
    QCOMPARE(LogCollector::count(QStringLiteral("[librarian] η βάση της MusicBrainz δεν απάντησε")), 1);
}

// ---- birth years ----

void TestOrganiseSteps::bornFirstPhase()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Rhea Solano", {}, peopleMbid(7101));
    addAlbum(2, "R. Solano", {}, peopleMbid(7102));   // another of the artist's names
    addAlbum(3, "Someone Else", {}, peopleMbid(7103)); // a key no name of the release's artists has
    addAlbum(4, "", {}, peopleMbid(7101));             // no album artist key
    // The UPDATE makes the key an empty string whatever sortKey returns for an empty credit.
    run("UPDATE albums SET artist_search='' WHERE id=4");
    addAlbum(5, "Rhea Solano", {}, peopleMbid(7101), QStringLiteral("MB_MAYBE")); // not certain: never picked
    QSqlDatabase db = gui();
    // Has to run first: the birth year step picks records whose born_from differs from
    // derived_from, and derived_from is written here.
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    // Left over from an earlier state: a vote for a record that no longer has a key, and a year
    // for a key no record votes for. Both must be gone after the step.
    run("INSERT INTO album_born(album, akey, artist, born) VALUES(4, 'stale', 1, 1)");
    run("INSERT INTO artist_born(akey, born, src) VALUES('stale', 1, 'albums')");
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    // Records 1 and 2 reach the same artist, 7001, through different names, and each keeps its own
    // key. Record 3 leaves no vote because its credit is none of the release's artists.
    QCOMPARE(rowsOf("SELECT album, akey, artist, coalesce(born,'NULL') FROM album_born ORDER BY album"),
             (QStringList{"1|rhea solano|7001|1685", "2|r solano|7001|1685"}));
    // Every picked record is brought up to its derivation, the one without a key too.
    QCOMPARE(value("SELECT count(*) FROM enrich_album WHERE mb_status='MB_OK' AND born_from IS NOT derived_from").toInt(), 0);
    QCOMPARE(value("SELECT born_from FROM enrich_album WHERE dir='@1/album5'").isNull(), true);
    QCOMPARE(rowsOf("SELECT akey, coalesce(born,'NULL'), src FROM artist_born WHERE akey IN ('rhea solano','r solano','stale') "
                    "ORDER BY akey"),
             (QStringList{"r solano|1685|albums", "rhea solano|1685|albums"}));
}

void TestOrganiseSteps::bornVotes_data()
{
    QTest::addColumn<QList<int>>("releases"); // one record each, all under the key "twin name"
    QTest::addColumn<QString>("born");
    // Release 7110 belongs to artist 7002, born 1950, and 7190 to artist 7003, born 1960. Both
    // artists bear the same name, so their records vote under one key.
    QTest::newRow("one record each of two artists: tied") << QList<int>{7110, 7190} << "NULL";
    QTest::newRow("two of X, one of Y: X's year") << QList<int>{7110, 7190, 7110} << "1950";
    QTest::newRow("two of Y, one of X: Y's year") << QList<int>{7190, 7110, 7190} << "1960";
    QTest::newRow("one record") << QList<int>{7190} << "1960";
}

void TestOrganiseSteps::bornVotes()
{
    QFETCH(QList<int>, releases);
    QFETCH(QString, born);
    QVERIFY(placeAlbumDatabase());
    for (int k = 0; k < releases.size(); ++k)
        addAlbum(k + 1, "Twin Name", {}, peopleMbid(releases.at(k)));
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    LogCollector log;
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    // A tie is stored as a row with no year, not left out, so the key counts as settled by the
    // albums.
    QCOMPARE(rowsOf("SELECT coalesce(born,'NULL'), src FROM artist_born WHERE akey='twin name'"),
             QStringList{born + "|albums"});
    // The line says "artist years: 1 looked at, %1 with a year". A tied key is looked at but
    // counts 0 with a year.
    QCOMPARE(LogCollector::count(QStringLiteral("[librarian] χρονιές καλλιτεχνών: 1 κοιτάχτηκαν, %1 με χρονιά")
                                     .arg(born == "NULL" ? 0 : 1)),
             1);
}

void TestOrganiseSteps::bornFromTheDatabaseByName()
{
    QVERIFY(placeAlbumDatabase());
    // Composers the library shows, with no record of theirs matched.
    run("INSERT INTO composer(akey, name, perfs, classical, shown, shelf) VALUES('maren holt', 'Maren Holt', 6, 1, 1, 0), "
        "('twin name', 'Twin Name', 6, 1, 1, 0), ('ivo holt', 'Ivo Holt', 0, 0, 0, 0)");
    QSqlDatabase db = gui();
    const QString identity = m_reader->identity();
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    // The source is the database's identity instead of 'albums', which marks an answer by name.
    // Two artists bear the second name, so its year stays NULL, but the row still records that it
    // was asked.
    QCOMPARE(rowsOf("SELECT akey, coalesce(born,'NULL'), src FROM artist_born ORDER BY akey"),
             (QStringList{"maren holt|1901|" + identity, "twin name|NULL|" + identity}));
    // Settled against this database: not asked again, even when the pages run once more.
    run("UPDATE artist_born SET born=1234 WHERE akey='twin name'");
    // Without the signature the step cannot skip its pages. If 1234 survives, it is because the
    // key is settled against this identity and not because the run was cut short.
    run("DELETE FROM meta WHERE key='born_sig'");
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    QCOMPARE(value("SELECT born FROM artist_born WHERE akey='twin name'").toInt(), 1234);
}

void TestOrganiseSteps::bornBatchesAndSecondPhaseOnce()
{
    QVERIFY(placeAlbumDatabase());
    QSqlDatabase db = gui();
    {
        QSqlQuery q(db);
        QVERIFY(q.exec("BEGIN"));
        // All 2500 records share one artist and one key, so the votes of every batch belong to a
        // single row of artist_born.
        for (int k = 1; k <= 2500; ++k) {
            q.prepare("INSERT INTO albums(id, dir, mtime, artist, artist_search) VALUES(?, ?, 1, 'Rhea Solano', 'rhea solano')");
            q.addBindValue(k);
            q.addBindValue(QStringLiteral("@1/born%1").arg(k));
            QVERIFY(q.exec());
            q.prepare("INSERT INTO enrich_album(dir, mbid, mb_status) VALUES(?, ?, 'MB_OK')");
            q.addBindValue(QStringLiteral("@1/born%1").arg(k));
            q.addBindValue(peopleMbid(7101));
            QVERIFY(q.exec());
        }
        QVERIFY(q.exec("COMMIT"));
    }
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    const QString looked = QStringLiteral("SELECT count(*) FROM enrich_album WHERE born_from IS derived_from");
    // The last argument is the number of records per call. The calls reach 1000, 2000 and 2500,
    // and only the last returns 0.
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 1);
    QCOMPARE(value(looked).toInt(), 1000);
    // The years wait until every record has voted. Counting after the first batch could settle a
    // key on part of its votes.
    QCOMPARE(value("SELECT count(*) FROM artist_born").toInt(), 0);
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 1);
    QCOMPARE(value(looked).toInt(), 2000);
    QCOMPARE(value("SELECT count(*) FROM artist_born").toInt(), 0);
    // The signature is written only when the work is finished. Written earlier, it would make the
    // next call skip the records still owed.
    QVERIFY(value("SELECT count(*) FROM meta WHERE key='born_sig'").toInt() == 0);
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    QCOMPARE(value(looked).toInt(), 2500);
    QCOMPARE(rowsOf("SELECT akey, born, src FROM artist_born"), QStringList{"rhea solano|1685|albums"});
    // The signature ends with the identity of the database, so another database makes the pages
    // run again even when the library has not changed.
    QCOMPARE(value("SELECT value FROM meta WHERE key='born_sig'").toString(),
             "2500|2500|0|" + m_reader->identity());
}

void TestOrganiseSteps::bornSecondRunSkipsThePages()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Rhea Solano", {}, peopleMbid(7101));
    addAlbum(2, "Cole Bram", {}, peopleMbid(7104));
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    QCOMPARE(value("SELECT count(*) FROM artist_born").toInt(), 2);
    // A row taken away behind the step's back comes back only when the pages run.
    run("DELETE FROM artist_born WHERE akey='cole bram'");
    LogCollector log;
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    QCOMPARE(value("SELECT count(*) FROM artist_born").toInt(), 1);
    QCOMPARE(LogCollector::count(QStringLiteral("χρονιές καλλιτεχνών")), 0);
    // A new album changes the signature: the pages run and settle the key again.
    run("INSERT INTO albums(id, dir, mtime, artist, artist_search) VALUES(9, '@1/new', 1, 'Other', 'other')");
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    QCOMPARE(rowsOf("SELECT akey, coalesce(born,'NULL'), src FROM artist_born WHERE akey='cole bram'"),
             QStringList{"cole bram|NULL|albums"});
}

void TestOrganiseSteps::bornStopWritesNothing()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Rhea Solano", {}, peopleMbid(7101));
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    const QStringList before = dumpTables(db);
    // The stop is already asked for when the step starts. It answers 1, since the record is still
    // owed, and leaves every table as it was.
    m_lib->stopForNow();
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 1);
    QCOMPARE(dumpTables(db), before);
}

void TestOrganiseSteps::bornNewDatabaseSettlesItsKeysAgain()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Rhea Solano", {}, peopleMbid(7101));
    run("INSERT INTO composer(akey, name, perfs, classical, shown, shelf) VALUES('maren holt', 'Maren Holt', 6, 1, 1, 0)");
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, *m_reader, 1000), 0);
    // Marks both rows, so that afterwards it shows which one was asked again: 1111 is kept where
    // the step did not look.
    run("UPDATE artist_born SET born=1111");
    const QString newer = QDir(m_data.path()).filePath(QStringLiteral("newer.db"));
    // The epoch is the same and only the distill date is later, so this is a newer edition of the
    // same lineage with another identity. It is handed straight to the step and does not replace
    // the placed database.
    QVERIFY(test::makeAlbumDb(newer, 0, {"--distill", "20270101-fixture", "--id-epoch", "0123456789ab"}));
    QVERIFY(test::alterAlbumDb(newer, {"UPDATE artist SET life_begin='1902' WHERE id=7020"}));
    mb::Matcher next(newer);
    QVERIFY(next.isOpen());
    QVERIFY(next.identity() != m_reader->identity());
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, next, 1000), 0);
    // The vote of the library's records stands; the answer by name is asked of the new database.
    QCOMPARE(rowsOf("SELECT akey, born, src FROM artist_born ORDER BY akey"),
             (QStringList{"maren holt|1902|" + next.identity(), "rhea solano|1111|albums"}));
}

void TestOrganiseSteps::bornDatabaseNotAnswering()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Rhea Solano", {}, peopleMbid(7101));
    QSqlDatabase db = gui();
    QCOMPARE(Librarian::of(*m_lib).stepWorkIds(db, *m_reader), 0);
    // The artists of a release cannot be asked of a database without the linked artists' table.
    const QString broken = QDir(m_data.path()).filePath(QStringLiteral("broken.db"));
    QVERIFY(test::makeAlbumDb(broken, 0, {"--id-epoch", "0123456789ab"}));
    QVERIFY(test::alterAlbumDb(broken, {"DROP TABLE rel_artist"}));
    mb::Matcher reader(broken);
    // The database opens, and the failure comes only when the artists of a release are asked for.
    // The answer must be 2, with born_from untouched, so the record stays owed.
    QVERIFY(reader.isOpen());
    const QStringList before = dumpTables(db);
    QCOMPARE(Librarian::of(*m_lib).stepArtistBorn(db, reader, 1000), 2);
    QCOMPARE(dumpTables(db), before);
}

// ---- shelf artists ----

void TestOrganiseSteps::shelfByName_data()
{
    QTest::addColumn<QString>("credit");
    // NULL is also expected where the person was found but the credit already has the key of the
    // main name: another shelf name would change nothing there.
    QTest::addColumn<QString>("shelfArtist"); // NULL: under its credit
    QTest::addColumn<qint64>("person");
    QTest::addColumn<QString>("counter");     // the counter line's numbers, empty for none
    QTest::newRow("one artist, the key of its name") << "Cole Bram" << "NULL" << qint64(7007) << "";
    QTest::newRow("the key differs only in case") << "COLE BRAM" << "NULL" << qint64(7007) << "";
    // The counter line reads: 1 record found the name behind its credit, 0 from the composer and 1
    // from the name.
    QTest::newRow("another name of one artist: under the main name") << "R. Solano" << "Rhea Solano" << qint64(7001)
                                                                      << "1 δίσκοι βρήκαν το όνομα πίσω από την πίστωση (0 "
                                                                         "από τον συνθέτη, 1 από το όνομα)";
    // A person of 0 means that nobody was found or that the name was ambiguous. The step does not
    // choose between two artists.
    QTest::newRow("a name two artists bear: nobody") << "Twin Name" << "NULL" << qint64(0) << "";
    QTest::newRow("no artist of that name") << "Nobody Here" << "NULL" << qint64(0) << "";
    QTest::newRow("a spelling two artists share: nobody")
        << "F. Surname" << "NULL" << qint64(0) << "";
    // The person is remembered as 7017, but the record is not moved under a placeholder artist.
    QTest::newRow("a special artist's name stays with the credit") << "[unknown]" << "NULL" << qint64(7017) << "";
}

void TestOrganiseSteps::shelfByName()
{
    QFETCH(QString, credit);
    QFETCH(QString, shelfArtist);
    QFETCH(qint64, person);
    QFETCH(QString, counter);
    QVERIFY(placeAlbumDatabase());
    run("INSERT INTO meta(key, value) VALUES('mb_db_stamp', 'stamp-1')");
    addAlbum(1, credit);
    // The key is removed so that the step has to fill it, also for records that stay under their
    // credit.
    run("UPDATE albums SET artist_search=NULL WHERE id=1");
    LogCollector log;
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepShelf(db);
    // The key follows the name the record is shelved under: the shelf artist if there is one,
    // otherwise the credit.
    QCOMPARE(rowsOf("SELECT coalesce(shelf_artist,'NULL'), artist_search FROM albums"),
             QStringList{shelfArtist + '|' + sortKey(shelfArtist == "NULL" ? credit : shelfArtist)});
    QCOMPARE(value("SELECT person FROM shelf_seen WHERE dir='@1/album1'").toLongLong(), person);
    if (counter.isEmpty())
        QCOMPARE(LogCollector::count(QStringLiteral("[organise] Ράφια:")), 0);
    else
        QCOMPARE(LogCollector::count(QStringLiteral("[organise] Ράφια: ") + counter), 1);
    // The step opens its own connection to the album database and must remove it again. A
    // connection left behind would keep its name taken for the next run.
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("velmora_mb_shelf")));
}

void TestOrganiseSteps::shelfComposerTail_data()
{
    QTest::addColumn<QString>("credit");
    QTest::addColumn<QString>("composer");
    QTest::addColumn<QString>("genre");
    QTest::addColumn<QString>("shelfArtist");
    QTest::addColumn<int>("fromwork");
    // A credit is taken for a composer when it matches the end of the composer's name, has fewer
    // words and is longer than three letters. "Holt" passes with one word against two, whatever
    // the genre and whatever the case of its letters.
    QTest::newRow("the composer's last name") << "Holt" << "Maren Holt" << "Pop" << "Maren Holt" << 1;
    QTest::newRow("last name in capitals") << "HOLT" << "Maren Holt" << "" << "Maren Holt" << 1;
    // It is the tail of the name, but three letters are too few to be sure of a person.
    QTest::newRow("a credit of three letters") << "Orr" << "Lia Orr" << "Pop" << "NULL" << 0;
    QTest::newRow("as many words as the composer's name") << "Maren Holt" << "Maren Holt" << "Pop" << "NULL" << 0;
    QTest::newRow("not the tail") << "Maren" << "Maren Holt" << "Pop" << "NULL" << 0;
}

void TestOrganiseSteps::shelfComposerTail()
{
    QFETCH(QString, credit);
    QFETCH(QString, composer);
    QFETCH(QString, genre);
    QFETCH(QString, shelfArtist);
    QFETCH(int, fromwork);
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, credit, genre);
    // Two classical works of the composer lead the record; a work of the listener's own does not count.
    run("INSERT INTO album_composition(album, composition, canon, perf, title, composer, composer_name, nparts_here, "
        "nparts_all, first_idx, last_idx, own, classical) VALUES(1, 1, 1, 'p', 'One', 'k1', ?, 1, 1, 0, 0, 0, 1), "
        "(1, 2, 2, 'p', 'Two', 'k1', ?, 1, 1, 1, 1, 0, 1), (1, 3, 3, 'p', 'Mine', 'k2', 'Cole Bram', 1, 1, 2, 2, 1, 1), "
        "(1, 4, 4, 'p', 'Mine 2', 'k2', 'Cole Bram', 1, 1, 3, 3, 1, 1), (1, 5, 5, 'p', 'Mine 3', 'k2', 'Cole Bram', 1, 1, 4, 4, 1, 1)",
        {composer, composer});
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT coalesce(shelf_artist,'NULL') FROM albums").toString(), shelfArtist);
    // fromwork tells a shelf name that came from the composer from one found by name.
    QCOMPARE(value("SELECT fromwork FROM shelf_seen").toInt(), fromwork);
}

void TestOrganiseSteps::shelfClassicalReleaseArtist()
{
    QVERIFY(placeAlbumDatabase());
    const QString mbid = peopleMbid(7101); // Rhea Solano's release
    addAlbum(1, "Small Orchestra", "Classical", mbid);
    // The genre is a list in lower case and the identifier has no dashes, so this record checks
    // both spellings at once.
    addAlbum(2, "Small Orchestra Live", "Baroque; classical", QString(mbid).remove('-'));
    addAlbum(3, "Nameless Players", "Classical", peopleMbid(7133)); // the release's artist is [unknown]
    addAlbum(4, "Small Ensemble", "Jazz", mbid);                     // not classical: never asks the release
    LogCollector log;
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepShelf(db);
    // The release's artist is asked by identifier, with or without its dashes.
    QCOMPARE(rowsOf("SELECT coalesce(shelf_artist,'NULL') FROM albums ORDER BY id"),
             (QStringList{"Rhea Solano", "Rhea Solano", "NULL", "NULL"}));
    // The artist of a classical release is counted with the composer's share, hence 2 and 0. The
    // record whose release artist is a placeholder is not counted.
    QCOMPARE(LogCollector::count(QStringLiteral("Ράφια: 2 δίσκοι βρήκαν το όνομα πίσω από την πίστωση (2 από τον συνθέτη, 0 "
                                                "από το όνομα)")),
             1);
    // The person is remembered although no shelf name was given, as with a credit that bears a
    // placeholder's name.
    QCOMPARE(value("SELECT person FROM shelf_seen WHERE dir='@1/album3'").toLongLong(), 7017);
}

void TestOrganiseSteps::shelfNothingChangedPicksNothing()
{
    QVERIFY(placeAlbumDatabase());
    run("INSERT INTO meta(key, value) VALUES('mb_db_stamp', 'stamp-1')");
    addAlbum(1, "R. Solano");
    addAlbum(2, "Анна Белова");
    addAlbum(3, "Cole Bram");
    addAlbum(4, "Cole Bram");
    // A key that no longer matches its credit; the step must put it right although the record
    // itself needs no shelf artist.
    run("UPDATE albums SET artist_search='stale key' WHERE id=4");
    QSqlDatabase db = gui();
    {
        LogCollector log;
        Librarian::of(*m_lib).stepShelf(db);
        // One skeleton (the Cyrillic credit), one key put right (record 4), one found by name.
        QCOMPARE(LogCollector::count(QStringLiteral("[organise] Σκελετοί ονομάτων: 1 (για να βρίσκονται και γραμμένα με λατινικά)")), 1);
        QCOMPARE(LogCollector::count(QStringLiteral("[organise] Κλειδιά ραφιού που είχαν ξεφύγει από το όνομά του: 1")), 1);
        QCOMPARE(LogCollector::count(QStringLiteral("[organise] Ράφια: 1 δίσκοι")), 1);
    }
    QCOMPARE(value("SELECT artist_search FROM albums WHERE id=4").toString(), QStringLiteral("cole bram"));
    QCOMPARE(value("SELECT count(*) FROM shelf_seen").toInt(), 4);
    QCOMPARE(value("SELECT name_latin FROM albums WHERE id=2").toString(), mb::romanise(QStringLiteral("Анна Белова")));
    const QStringList after = dumpTables(db);
    // Nothing changed: no record is picked, so a database that cannot be opened is never noticed.
    QVERIFY(QFile::remove(mb::oldDatabasePath()));
    LogCollector log;
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(dumpTables(db), after);
    QCOMPARE(LogCollector::count(QStringLiteral("[organise]")), 0);
    QCOMPARE(LogCollector::count(QStringLiteral("[shelf]")), 0);
    // Another part of the program touched a shelf column: that record is taken up again.
    run("UPDATE albums SET shelf_artist=NULL WHERE id=1");
    // The file was deleted above and has to exist again, because this time a record is picked and
    // the database is needed.
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {"--id-epoch", "0123456789ab"}));
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT shelf_artist FROM albums WHERE id=1").toString(), QStringLiteral("Rhea Solano"));
}

void TestOrganiseSteps::shelfReturnsToCredit()
{
    QVERIFY(placeAlbumDatabase());
    run("INSERT INTO meta(key, value) VALUES('mb_db_stamp', 'stamp-1')");
    addAlbum(1, "R. Solano");
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT shelf_artist FROM albums").toString(), QStringLiteral("Rhea Solano"));
    // The credit changes to a name nobody bears: the record goes back under its credit.
    run("UPDATE albums SET artist='Nobody Here' WHERE id=1");
    LogCollector log;
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(rowsOf("SELECT coalesce(shelf_artist,'NULL'), artist_search FROM albums"), QStringList{"NULL|nobody here"});
    QCOMPARE(value("SELECT person FROM shelf_seen").toLongLong(), 0);
    const QStringList line = LogCollector::lines(QStringLiteral("[organise] Ράφια:"));
    QCOMPARE(line.size(), 1);
    // The line reports 0 from the composer, 0 from the name and 1 that went back.
    QVERIFY2(line.first().contains(QStringLiteral("(0 από τον συνθέτη, 0 από το όνομα), 1 γύρισαν πίσω — ")), qPrintable(line.first()));
}

void TestOrganiseSteps::shelfSiblingsFollowTheirPerson()
{
    QVERIFY(placeAlbumDatabase());
    run("INSERT INTO meta(key, value) VALUES('mb_db_stamp', 'stamp-1')");
    addAlbum(1, "Σάμπλ Νέιμ");
    addAlbum(2, "Σάμπλ Νέιμ");
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepShelf(db);
    // Greek records of a Greek name: under their credit, with a Latin skeleton.
    QCOMPARE(rowsOf("SELECT coalesce(shelf_artist,'NULL'), name_latin FROM albums ORDER BY id"),
             (QStringList{"NULL|" + mb::romanise("Σάμπλ Νέιμ"), "NULL|" + mb::romanise("Σάμπλ Νέιμ")}));
    // Three records credited in Latin letters make Latin the person's script: the two Greek records
    // are not picked, yet move under the person's shortest Latin name of two words.
    addAlbum(3, "Sample Name");
    addAlbum(4, "Sample Name");
    addAlbum(5, "Sample Name");
    Librarian::of(*m_lib).stepShelf(db);
    // Latin now leads by three records to two. The Greek records take the Latin shelf name and
    // lose the skeleton, which they no longer need. The Latin ones stay NULL because their credit
    // already has the key "sample name", so all five sort together.
    QCOMPARE(rowsOf("SELECT id, coalesce(shelf_artist,'NULL'), artist_search, coalesce(name_latin,'NULL') FROM albums ORDER BY id"),
             (QStringList{"1|Sámple Námé|sample name|NULL", "2|Sámple Námé|sample name|NULL", "3|NULL|sample name|NULL",
                          "4|NULL|sample name|NULL", "5|NULL|sample name|NULL"}));
    QCOMPARE(value("SELECT count(*) FROM shelf_seen WHERE person=7052").toInt(), 5);
}

void TestOrganiseSteps::shelfNewStampTakesEveryRecordOnce()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "Cole Bram");
    addAlbum(2, "Nobody Here");
    addAlbum(3, ""); // no credit: never picked
    QSqlDatabase db = gui();
    // Without a stamp every record with a credit is picked on every run.
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT count(*) FROM shelf_seen").toInt(), 2);
    // The person -1 is a marker no run would write. Where it survives, the record was not picked;
    // it is not part of the signature, so planting it does not cause a pick.
    run("UPDATE shelf_seen SET person=-1");
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT count(*) FROM shelf_seen WHERE person=-1").toInt(), 0);
    run("INSERT INTO meta(key, value) VALUES('mb_db_stamp', 'stamp-1')");
    // The first run with a stamp still takes every record, since the signatures so far carry none.
    // Only after it can the marker show that nothing is picked.
    Librarian::of(*m_lib).stepShelf(db);
    run("UPDATE shelf_seen SET person=-1");
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT count(*) FROM shelf_seen WHERE person=-1").toInt(), 2);
    // A new album database: each record once, and its signature carries the new stamp.
    run("UPDATE meta SET value='stamp-2' WHERE key='mb_db_stamp'");
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT count(*) FROM shelf_seen WHERE person=-1").toInt(), 0);
    // The fields of a signature are separated by character 31. Searching with the separator on
    // both sides finds the stamp as a whole field and not as part of another value.
    QCOMPARE(value("SELECT count(*) FROM shelf_seen WHERE instr(sig, char(31) || 'stamp-2' || char(31)) > 0").toInt(), 2);
    run("UPDATE shelf_seen SET person=-1");
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT count(*) FROM shelf_seen WHERE person=-1").toInt(), 2);
    // A folder that left the library loses its row.
    run("DELETE FROM albums WHERE id=2");
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(rowsOf("SELECT dir FROM shelf_seen"), QStringList{"@1/album1"});
}

void TestOrganiseSteps::shelfStopLeavesEverything()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "R. Solano");
    // A credit in Cyrillic would get a Latin skeleton in an ordinary run, so the comparison also
    // covers the work done before the shelving.
    addAlbum(2, "Анна Белова");
    QSqlDatabase db = gui();
    const QStringList before = dumpTables(db);
    m_lib->stopForNow();
    LogCollector log;
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(dumpTables(db), before);
    QCOMPARE(LogCollector::count(QStringLiteral("[organise] Ράφια:")), 0);
}

void TestOrganiseSteps::shelfStopWhileWritingKeepsWhatWasWritten()
{
    QVERIFY(placeAlbumDatabase());
    run("INSERT INTO meta(key, value) VALUES('mb_db_stamp', 'stamp-1')");
    addAlbum(1, "R. Solano");
    addAlbum(2, "R. Solano");
    addAlbum(3, "R. Solano");
    installStopFunction();
    // "Stop for now" arrives as the first record's row is remembered.
    run("CREATE TEMP TRIGGER stop_first AFTER INSERT ON main.shelf_seen BEGIN SELECT stop_librarian(); END");
    {
        // The inner block lets go of this copy of the connection before the library is replaced
        // further down.
        QSqlDatabase db = gui();
        Librarian::of(*m_lib).stepShelf(db);
    }
    // Otherwise the trigger would fire again and stop the second run after one record as well.
    run("DROP TRIGGER stop_first");
    // One remembered row and one shelf artist: the two are written together, so no record is
    // marked as seen without its result.
    QCOMPARE(value("SELECT count(*) FROM shelf_seen").toInt(), 1);
    QCOMPARE(value("SELECT count(*) FROM albums WHERE shelf_artist='Rhea Solano'").toInt(), 1);
    // The next run picks up the two that were left.
    stopTarget = nullptr;
    // The stop request stays with the Library it was given to. A new one starts without it, as the
    // three finished records below show.
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    stopTarget = m_lib.get();
    QSqlDatabase db = gui();
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(value("SELECT count(*) FROM albums WHERE shelf_artist='Rhea Solano'").toInt(), 3);
}

void TestOrganiseSteps::shelfWithoutAlbumDatabase()
{
    addAlbum(1, "R. Solano");
    addAlbum(2, "Анна Белова");
    // Makes sure the test really starts without an album database, since a file found here would
    // turn it into an ordinary run.
    QCOMPARE(mb::currentDatabasePath(), QString());
    QSqlDatabase db = gui();
    const QStringList before = dumpTables(db);
    LogCollector log;
    Librarian::of(*m_lib).stepShelf(db);
    // Even the Latin skeleton of the second record, which depends on its credit, is left for a run
    // that has a database.
    QCOMPARE(dumpTables(db), before);
    QCOMPARE(LogCollector::count(QStringLiteral("[organise]")), 0);
    QVERIFY(!QSqlDatabase::contains(QStringLiteral("velmora_mb_shelf")));
}

void TestOrganiseSteps::shelfSeenThatCannotBeMade()
{
    QVERIFY(placeAlbumDatabase());
    addAlbum(1, "R. Solano");
    QSqlDatabase db = gui();
    // A table in the way of the person index: the table is there, the index cannot be made.
    run("DROP TABLE shelf_seen");
    // In SQLite tables and indexes of one database share their names, so a table called
    // i_shelf_seen_person makes the creation of an index of that name fail.
    run("CREATE TABLE i_shelf_seen_person(x)");
    LogCollector log;
    Librarian::of(*m_lib).stepShelf(db);
    QCOMPARE(LogCollector::count(QStringLiteral("[shelf] shelf_seen could not be made")), 1);
    // The step goes on with the table it has.
    QCOMPARE(value("SELECT shelf_artist FROM albums").toString(), QStringLiteral("Rhea Solano"));
}

VELMORA_TEST_MAIN(TestOrganiseSteps)
#include "tst_organisesteps.moc"
