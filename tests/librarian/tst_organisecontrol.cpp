/*
 * Tests when an organise run starts, waits or is refused, and what the library reports about it
 * meanwhile. A request is turned down while a scan runs or when there is no album database, and
 * waits for a retry while the launch tidy is at work; a stop drops what is waiting. Job threads
 * hand their log lines and problems to the GUI thread, so many checks need the event loop to turn
 * before they can hold. The rest covers the helpers around a run: the write lock, the reset of
 * unplaced answers, the plan's numbers and the proposal count.
 */
#include "librarian/organisecontrol.h"
#include "library/library.h"
#include "library/jobs/launchtidy.h"
#include "library/schema/sqltransaction.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"
#include "logcollector.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

class TestOrganiseControl : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void durationTextTable_data();
    void durationTextTable();
    void noteOrganiseFoldsCounts_data();
    void noteOrganiseFoldsCounts();
    void prepProblemChangesOnlyOnADifference();
    void beginImmediateOpensTheGuardAndFailsWhenLocked();
    void withoutAlbumDatabase();
    void withAlbumDatabase();
    void refusalsAndTheirTexts();
    void tidyRetryIsArmedOnce_data();
    void tidyRetryIsArmedOnce();
    void whenFreeWaitsForTheScanAndAStopDropsIt();
    void askAgainStartsARunThatForgets();
    void resetUnplacedAnswersTable_data();
    void resetUnplacedAnswersTable();
    void planNumbers_data();
    void planNumbers();
    void planLaterFoldsRequests();
    void proposalCountSignalsOnlyChanges();
    void closingWhileARunEnds();

private:
    void addAlbums(const QString &prefix, int count, const QString &status, bool cover);
    void placeAlbumDatabase();
    // Held by pointer so that a test can close the library in the middle and open a new one on the
    // same files.
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestOrganiseControl::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
}

void TestOrganiseControl::init()
{
    // Everything on disk goes before the library is built, since it would otherwise open what the
    // previous test left. The cached database path is dropped too, as it may name a file that was
    // just deleted.
    removeLibraryFiles();
    Settings().clear();
    QDir(mb::dataDir() + "/mb").removeRecursively();
    QDir(mb::recordsDir()).removeRecursively();
    mb::resetCurrentDatabaseCache();
    m_lib = std::make_unique<Library>();
    // A run asked for during the launch tidy only waits, so the tidy has to be over before a test
    // expects a run to start at once.
    m_lib->waitForTidy();
}

void TestOrganiseControl::cleanup()
{
    m_lib.reset();
    mb::resetCurrentDatabaseCache();
}

// The old single file stands in as the album database in use.
void TestOrganiseControl::placeAlbumDatabase()
{
    // The folder is removed before each test, so it has to be made again before the file can be
    // written.
    QVERIFY(QDir().mkpath(QFileInfo(mb::oldDatabasePath()).path()));
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    // The path may have been looked up while no database was there; without the reset that answer
    // could still stand.
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());
}

void TestOrganiseControl::durationTextTable_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    // Below 1000 the value is shown as it is, negative ones included. From there part seconds are
    // cut off, not rounded, and a rest of 0 seconds is left out: 120999 ms is 120 s, so 2 min.
    // Hours are not used: 5407000 ms is 5407 s, which is 90 min 7 s.
    QTest::newRow("negative reads as ms") << qint64(-5) << "-5 ms";
    QTest::newRow("zero") << qint64(0) << "0 ms";
    QTest::newRow("999") << qint64(999) << "999 ms";
    QTest::newRow("1000") << qint64(1000) << "1 s";
    QTest::newRow("1999 truncates") << qint64(1999) << "1 s";
    QTest::newRow("59999") << qint64(59999) << "59 s";
    QTest::newRow("60000") << qint64(60000) << "1 min";
    QTest::newRow("61000") << qint64(61000) << "1 min 1 s";
    QTest::newRow("120999 drops the part second") << qint64(120999) << "2 min";
    QTest::newRow("an hour and a half") << qint64(5400000 + 7000) << "90 min 7 s";
}

void TestOrganiseControl::durationTextTable()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(durationText(ms), text);
}

void TestOrganiseControl::noteOrganiseFoldsCounts_data()
{
    QTest::addColumn<QStringList>("notes");
    QTest::addColumn<QStringList>("log");
    // A new line takes the place of the last one only when both begin with a count of the form "3
    // of 120 " with the blank at its end. This keeps a running count on one line, while plain
    // lines before and after it stay.
    QTest::newRow("count after count replaces")
        << QStringList{"2 of 120 records", "3 of 120 records"} << QStringList{"3 of 120 records"};
    QTest::newRow("count after a plain line is added")
        << QStringList{"Getting ready.", "3 of 120 records"} << QStringList{"Getting ready.", "3 of 120 records"};
    QTest::newRow("plain line after a count is added")
        << QStringList{"3 of 120 records", "Done. 2 s in all"} << QStringList{"3 of 120 records", "Done. 2 s in all"};
    QTest::newRow("count needs the blank after it")
        << QStringList{"2 of 120 records", "3 of 120"} << QStringList{"2 of 120 records", "3 of 120"};
    QTest::newRow("count must begin the line")
        << QStringList{"2 of 120 records", "now 3 of 120 records"} << QStringList{"2 of 120 records", "now 3 of 120 records"};
    QTest::newRow("first line on an empty log") << QStringList{"1 of 2 x"} << QStringList{"1 of 2 x"};
}

void TestOrganiseControl::noteOrganiseFoldsCounts()
{
    QFETCH(QStringList, notes);
    QFETCH(QStringList, log);
    QSignalSpy changed(m_lib.get(), &Library::organiseLogChanged);
    // A job thread notes; the log changes only on the GUI thread.
    std::thread writer([this, notes]() {
        for (const QString &n : notes)
            m_lib->noteOrganise(n);
    });
    writer.join();
    // The thread has finished, but its notes still wait in the GUI thread's queue, and no event
    // loop has run since.
    QVERIFY(m_lib->organiseLog().isEmpty());
    // A note that replaces the last line signals too, so there are as many signals as notes even
    // when the log ends up shorter.
    QTRY_COMPARE(changed.size(), notes.size());
    QCOMPARE(m_lib->organiseLog(), log);
}

void TestOrganiseControl::prepProblemChangesOnlyOnADifference()
{
    QSignalSpy changed(m_lib.get(), &Library::prepProblemChanged);
    std::thread([this]() {
        m_lib->setPrepProblem("the disk is full");
        m_lib->setPrepProblem("the disk is full");
        m_lib->setPrepProblem(QString());
    }).join();
    // Empty here proves nothing about the last call: none of the three values has reached the GUI
    // thread yet.
    QCOMPARE(m_lib->prepProblem(), QString());
    // From empty to the full disk and back to empty makes two changes; the repeated text in
    // between is no change. The comparison has to happen on the GUI thread in the order of the
    // calls, or the count would differ.
    QTRY_COMPARE(changed.size(), 2);
    QCOMPARE(m_lib->prepProblem(), QString());
    m_lib->setPrepProblem("again");
    QTRY_COMPARE(m_lib->prepProblem(), QStringLiteral("again"));
    QCOMPARE(changed.size(), 3);
}

void TestOrganiseControl::beginImmediateOpensTheGuardAndFailsWhenLocked()
{
    QSqlDatabase db = gui();
    {
        SqlTransaction tx(db, "test write");
        // The write lock is taken at the start and not at the first INSERT, so a writer that
        // cannot get it learns so before it has done any work.
        QVERIFY(beginImmediate(tx));
        QVERIFY(tx.isOpen());
        QSqlQuery(db).exec("INSERT INTO meta(key, value) VALUES('organise_test', '1')");
        // A second writer on another connection cannot begin while this one holds the lock.
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second writer"));
            other.setDatabaseName(db.databaseName());
            // The options have to be set before open() to count. With 50 ms the blocked attempt
            // gives up quickly instead of holding up the test.
            other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
            QVERIFY(other.open());
            SqlTransaction blocked(other, "blocked write");
            QVERIFY(!beginImmediate(blocked));
            QVERIFY(!blocked.isOpen());
            other.close();
        }
        // Qt wants no QSqlDatabase or query to use a connection when it is removed, hence the
        // block around the second writer.
        QSqlDatabase::removeDatabase(QStringLiteral("second writer"));
        QVERIFY(tx.commit());
    }
    QCOMPARE(value("SELECT value FROM meta WHERE key='organise_test'").toString(), QStringLiteral("1"));
    // A guard left open rolls back what it wrote.
    {
        SqlTransaction tx(db, "test rollback");
        QVERIFY(beginImmediate(tx));
        QSqlQuery(db).exec("UPDATE meta SET value='2' WHERE key='organise_test'");
    }
    // The guard went out of scope without a commit, so the 2 is gone and the 1 committed above is
    // back.
    QCOMPARE(value("SELECT value FROM meta WHERE key='organise_test'").toString(), QStringLiteral("1"));
}

void TestOrganiseControl::withoutAlbumDatabase()
{
    QCOMPARE(currentDatabaseIdentity(), QString());
    QCOMPARE(m_lib->guiMatcher(), nullptr);
    // A file that is no album database leaves the reader null too.
    QVERIFY(QDir().mkpath(QFileInfo(mb::oldDatabasePath()).path()));
    QFile junk(mb::oldDatabasePath());
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database at all");
    junk.close();
    // The lookup above found no database, so the cache has to be dropped for the junk file to be
    // considered at all.
    mb::resetCurrentDatabaseCache();
    QCOMPARE(m_lib->guiMatcher(), nullptr);
    QCOMPARE(currentDatabaseIdentity(), QString());
}

void TestOrganiseControl::withAlbumDatabase()
{
    placeAlbumDatabase();
    const QString identity = currentDatabaseIdentity();
    QVERIFY(identity.contains(QStringLiteral("schema=11")));
    mb::Matcher *reader = m_lib->guiMatcher();
    QVERIFY(reader);
    QVERIFY(reader->isOpen());
    QCOMPARE(reader->identity(), identity);
    // The same reader serves every later question, whatever happens to the records folder.
    mb::forgetCurrentDatabasePath();
    // The pointer itself is compared: callers on the GUI thread share one reader, and forgetting
    // the path must not replace it under them.
    QCOMPARE(m_lib->guiMatcher(), reader);

    QCOMPARE(editionDateOf(*reader, test::fixtureMbid(1)), QStringLiteral("2001-04-12"));
    // A release with only a year known gives just the year, so callers cannot count on a full
    // date. An unknown or empty id gives an empty text.
    QCOMPARE(editionDateOf(*reader, test::fixtureMbid(4)), QStringLiteral("1994"));
    QCOMPARE(editionDateOf(*reader, QStringLiteral("00000000-0000-0000-0000-000000000000")), QString());
    QCOMPARE(editionDateOf(*reader, QString()), QString());
}

// count albums "prefix/N", each with an enrich_album row of that status (none for an empty one).
void TestOrganiseControl::addAlbums(const QString &prefix, int count, const QString &status, bool cover)
{
    QSqlDatabase db = gui();
    // One transaction around the inserts, since SQLite would otherwise commit each row by itself,
    // and a plan row asks for 1000 albums.
    QVERIFY(db.transaction());
    for (int i = 0; i < count; ++i) {
        const QString dir = QStringLiteral("%1/%2").arg(prefix).arg(i);
        QSqlQuery q(db);
        q.prepare("INSERT INTO albums(dir, mtime, title, cover) VALUES(?, 1, 'x', ?)");
        q.addBindValue(dir);
        q.addBindValue(cover ? QStringLiteral("cache:x.jpg") : QString());
        QVERIFY(q.exec());
        if (!status.isEmpty()) {
            QSqlQuery e(db);
            e.prepare("INSERT INTO enrich_album(dir, mb_status, mbid, confidence, names_at) VALUES(?, ?, ?, 0.5, 1)");
            e.addBindValue(dir);
            e.addBindValue(status);
            // Only MB_NOMATCH goes without an mbid. An MB_MAYBE row has one, which lets the reset
            // test see that it is cleared.
            e.addBindValue(status == "MB_NOMATCH" ? QVariant() : QVariant(QStringLiteral("mbid-%1").arg(i)));
            QVERIFY(e.exec());
        }
    }
    QVERIFY(db.commit());
}

void TestOrganiseControl::refusalsAndTheirTexts()
{
    test::LogCollector log;
    QSignalSpy logChanged(m_lib.get(), &Library::organiseLogChanged);
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);

    // While a scan runs: only logged; the stop stays as it was.
    m_lib->stopForNow();
    // setScanning sets the flag without emitting scanningChanged, so the spy counts only what real
    // runs send; it is still at 0 further down.
    m_lib->setScanning(true);
    m_lib->organiseLibrary();
    QCOMPARE(test::LogCollector::count("[organise] not starting: a scan is still running"), 1);
    QVERIFY(m_lib->librarianStopped());
    QVERIFY(m_lib->stopAsked());
    QVERIFY(m_lib->organiseLog().isEmpty());
    QCOMPARE(logChanged.size(), 0);
    m_lib->setScanning(false);

    // Without an album database the stop is lifted all the same, and the log says why nothing runs.
    m_lib->organiseLibrary();
    // Unlike the refusal during a scan, this one comes after the stop has been lifted, so a later
    // request is not held back by it.
    QVERIFY(!m_lib->librarianStopped());
    QVERIFY(!m_lib->stopAsked());
    QCOMPARE(m_lib->organiseLog(), QStringList{"The album database has not been downloaded yet."});
    QCOMPARE(logChanged.size(), 1);
    QCOMPARE(test::LogCollector::count("[organise] not starting: the album database is not here yet"), 1);
    QCOMPARE(scanning.size(), 0);
    QVERIFY(!m_lib->scanning());

    // With one, a run starts: the log is emptied, scanning is set and cleared by the run's end.
    placeAlbumDatabase();
    m_lib->organiseLibrary();
    QVERIFY(m_lib->scanning());
    QVERIFY(m_lib->organiseLog().isEmpty());
    QTRY_VERIFY(!m_lib->scanning());
    // One signal for the start and one for the end. The other tests use the same pair to count
    // runs.
    QCOMPARE(scanning.size(), 2);
    QCOMPARE(test::LogCollector::count("[organise] stand-in: the organise run is not built yet; nothing was changed"), 0);
    // Lines from the run's thread reach the log through the GUI thread's queue, so the last one
    // may come after scanning has been cleared.
    QTRY_VERIFY(!m_lib->organiseLog().isEmpty() && m_lib->organiseLog().constLast().startsWith("Done. "));
    QVERIFY2(m_lib->organiseLog().contains("0 albums in your library folders"), qPrintable(m_lib->organiseLog().join('\n')));
}

void TestOrganiseControl::tidyRetryIsArmedOnce_data()
{
    QTest::addColumn<bool>("stopInBetween");
    QTest::newRow("the retry starts the run") << false;
    QTest::newRow("a stop in between starts nothing") << true;
}

void TestOrganiseControl::tidyRetryIsArmedOnce()
{
    QFETCH(bool, stopInBetween);
    placeAlbumDatabase();
    // A writer on another connection keeps the launch tidy from finishing until it lets go.
    const QString holder = QStringLiteral("tidy holder");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), holder);
        other.setDatabaseName(gui().databaseName());
        QVERIFY(other.open());
        // BEGIN IMMEDIATE takes the write lock without writing anything, and ROLLBACK below gives
        // it back with the data unchanged.
        QVERIFY(QSqlQuery(other).exec("BEGIN IMMEDIATE"));
        m_lib->launchTidy().start();
        QVERIFY(m_lib->launchTidy().running());

        QSignalSpy logChanged(m_lib.get(), &Library::organiseLogChanged);
        QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
        m_lib->organiseLibrary();
        m_lib->organiseLibrary();
        // The second request finds the retry already armed, so it adds neither a line nor another
        // retry.
        QCOMPARE(m_lib->organiseLog(), QStringList{"Waiting for the library to be tidied…"});
        QCOMPARE(logChanged.size(), 1);
        QVERIFY(!m_lib->scanning());
        if (stopInBetween)
            m_lib->stopForNow();
        // Retries come and go while the tidy waits; none starts anything.
        QTest::qWait(600);
        QVERIFY(!m_lib->scanning());
        // After a stop the tidy may have ended early, so it is only required to be still running
        // in the other case.
        QVERIFY(m_lib->launchTidy().running() || stopInBetween);

        QVERIFY(QSqlQuery(other).exec("ROLLBACK"));
        other.close();
        m_lib->waitForTidy();
        if (stopInBetween) {
            QTest::qWait(600);
            QCOMPARE(scanning.size(), 0);
        } else {
            // Two requests led to one run. The wait after it leaves time for a second retry to
            // show itself, had one been armed.
            QTRY_COMPARE(scanning.size(), 2); // started once and ended once
            QTest::qWait(600);
            QCOMPARE(scanning.size(), 2);
        }
    }
    QSqlDatabase::removeDatabase(holder);
}

void TestOrganiseControl::whenFreeWaitsForTheScanAndAStopDropsIt()
{
    placeAlbumDatabase();
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    // Busy: the request waits for the 2 s retry, which starts the run once the scan is over.
    m_lib->setScanning(true);
    m_lib->organiseWhenFreeLater();
    m_lib->organiseWhenFreeLater();
    m_lib->setScanning(false);
    QCOMPARE(scanning.size(), 0);
    // The retry comes after 2 s and the run has to end as well, so the usual time limit is raised.
    // The 2.5 s below outlast one more retry, which would show up as a third signal.
    QTRY_COMPARE_WITH_TIMEOUT(scanning.size(), 2, 10000);
    QTest::qWait(2500);
    QCOMPARE(scanning.size(), 2);

    // A stop cancels a pending request for good.
    scanning.clear();
    m_lib->stopForNow();
    // This request is made under the stop, so it must not come back to life when the next line
    // lifts the stop. A surviving request would start a second run at organiseWhenFree() and bring
    // the count to 4.
    m_lib->organiseWhenFreeLater();
    m_lib->organiseLibrary(); // lifts the stop and runs once
    QTRY_COMPARE(scanning.size(), 2);
    m_lib->organiseWhenFree(); // nothing is pending any more
    QTest::qWait(300);
    QCOMPARE(scanning.size(), 2);
}

void TestOrganiseControl::askAgainStartsARunThatForgets()
{
    placeAlbumDatabase();
    m_lib->setScanning(true);
    m_lib->askAgainUnresolved();
    // A refused request must not leave the flag behind, or the next ordinary run would forget the
    // unplaced answers unasked. Taking the flag also clears it.
    QVERIFY(!m_lib->takeAskAgainPending());
    m_lib->setScanning(false);
    test::LogCollector log;
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    m_lib->askAgainUnresolved();
    QVERIFY(m_lib->scanning());
    QTRY_COMPARE(scanning.size(), 2);
    // The run took the request, once, and forgot the unplaced answers.
    QVERIFY(!m_lib->takeAskAgainPending());
    QCOMPARE(test::LogCollector::count("[identify] asking again about 0 records that could not be placed"), 1);
}

void TestOrganiseControl::resetUnplacedAnswersTable_data()
{
    QTest::addColumn<int>("nomatch");
    QTest::addColumn<int>("maybe");
    QTest::addColumn<int>("ok");
    QTest::newRow("none unplaced") << 0 << 0 << 3;
    QTest::newRow("both kinds") << 2 << 3 << 4;
    QTest::newRow("only uncertain") << 0 << 5 << 0;
}

void TestOrganiseControl::resetUnplacedAnswersTable()
{
    QFETCH(int, nomatch);
    QFETCH(int, maybe);
    QFETCH(int, ok);
    addAlbums("@9/n", nomatch, "MB_NOMATCH", true);
    addAlbums("@9/m", maybe, "MB_MAYBE", true);
    addAlbums("@9/o", ok, "MB_OK", true);
    QSqlDatabase db = gui();
    // Every UPDATE of enrich_album on this connection is counted.
    QVERIFY(QSqlQuery(db).exec("CREATE TEMP TABLE updates(n INTEGER)"));
    // The trigger fires once per updated row, so it shows rows that were written without need,
    // which the final values would hide. With 2 unmatched, 3 uncertain and 4 placed records the
    // count must be 5. Both temporary objects live on this connection and are dropped again below.
    QVERIFY(QSqlQuery(db).exec("CREATE TEMP TRIGGER count_updates AFTER UPDATE ON enrich_album BEGIN INSERT INTO updates VALUES(1); END"));
    QCOMPARE(resetUnplacedAnswers(db), nomatch + maybe);
    QCOMPARE(value("SELECT COUNT(*) FROM updates").toInt(), nomatch + maybe);
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_album WHERE mb_status IS NULL AND mbid IS NULL AND confidence IS NULL AND names_at IS NULL").toInt(),
             nomatch + maybe);
    QCOMPARE(value("SELECT COUNT(*) FROM enrich_album WHERE mb_status='MB_OK' AND mbid IS NOT NULL AND names_at=1").toInt(), ok);
    QVERIFY(QSqlQuery(db).exec("DROP TRIGGER count_updates"));
    QVERIFY(QSqlQuery(db).exec("DROP TABLE updates"));
    // A failed count changes nothing and answers 0.
    QSqlDatabase closed;
    QCOMPARE(resetUnplacedAnswers(closed), 0);
}

void TestOrganiseControl::planNumbers_data()
{
    QTest::addColumn<int>("fresh");        // never identified, with a sleeve
    QTest::addColumn<int>("freshBare");    // never identified, without a sleeve
    QTest::addColumn<int>("linkedOwed");   // identified, no people yet, with a sleeve
    QTest::addColumn<int>("okBare");       // identified, no people yet, without a sleeve
    QTest::addColumn<int>("unplaced");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<int>("sleevesLater");
    // The seconds never fall to 0 in these rows: even an empty library gives 1. Unplaced records
    // add nothing to the time, as they have had their answer and are only counted as unresolved.
    QTest::newRow("1000 to identify, 400 to link") << 1000 << 0 << 400 << 0 << 0 << 84 << 0;
    QTest::newRow("10 bare never identified, 3 owed a sleeve") << 0 << 10 << 0 << 3 << 0 << 1 << 7;
    QTest::newRow("empty library") << 0 << 0 << 0 << 0 << 0 << 1 << 0;
    QTest::newRow("unplaced only") << 0 << 0 << 0 << 0 << 6 << 1 << 0;
}

void TestOrganiseControl::planNumbers()
{
    QFETCH(int, fresh);
    QFETCH(int, freshBare);
    QFETCH(int, linkedOwed);
    QFETCH(int, okBare);
    QFETCH(int, unplaced);
    QFETCH(int, seconds);
    QFETCH(int, sleevesLater);
    addAlbums("@9/f", fresh, QString(), true);
    addAlbums("@9/fb", freshBare, QString(), false);
    addAlbums("@9/l", linkedOwed, "MB_OK", true);
    addAlbums("@9/ob", okBare, "MB_OK", false);
    addAlbums("@9/u", unplaced, "MB_NOMATCH", true);
    const QVariantMap plan = m_lib->organisePlan();
    QCOMPARE(plan.value("albums").toInt(), fresh + freshBare + linkedOwed + okBare + unplaced);
    QCOMPARE(plan.value("toIdentify").toInt(), fresh + freshBare);
    QCOMPARE(plan.value("willIdentify").toInt(), fresh + freshBare);
    QCOMPARE(plan.value("toLink").toInt(), linkedOwed + okBare);
    // Only identified records without a sleeve are counted here. Those never identified are left
    // out even when they have none, and show up in sleevesLater instead: with 10 of them and 3
    // identified ones, toCover is 3 and sleevesLater 7.
    QCOMPARE(plan.value("toCover").toInt(), okBare);
    QCOMPARE(plan.value("unresolved").toInt(), unplaced);
    QCOMPARE(plan.value("batch").toInt(), 0);
    QCOMPARE(plan.value("seconds").toInt(), seconds);
    QCOMPARE(plan.value("sleevesLater").toInt(), sleevesLater);
    // The nine keys checked above are the whole map, so a new key has to be added to this test as
    // well.
    QCOMPARE(plan.size(), 9);

    // The pool thread's count gives the same map.
    QSignalSpy ready(m_lib.get(), &Library::organisePlanReady);
    m_lib->organisePlanLater();
    QTRY_COMPARE(ready.size(), 1);
    QCOMPARE(ready.at(0).at(0).toMap(), plan);
}

void TestOrganiseControl::planLaterFoldsRequests()
{
    addAlbums("@9/f", 5, QString(), true);
    QSignalSpy ready(m_lib.get(), &Library::organisePlanReady);
    m_lib->organisePlanLater();
    m_lib->organisePlanLater();
    m_lib->organisePlanLater();
    // The first request starts a count, and the two that come while it is under way share one
    // more. That second count is needed because the first may have read the tables before the
    // later requests were made.
    QTRY_COMPARE(ready.size(), 2);
    QTest::qWait(300);
    QCOMPARE(ready.size(), 2);
    QCOMPARE(ready.at(1).at(0).toMap().value("toIdentify").toInt(), 5);
    // Later requests start counting again.
    m_lib->organisePlanLater();
    QTRY_COMPARE(ready.size(), 3);
}

void TestOrganiseControl::proposalCountSignalsOnlyChanges()
{
    QSignalSpy changed(m_lib.get(), &Library::proposalsChanged);
    m_lib->refreshProposalCount();
    QCOMPARE(m_lib->proposalCount(), 0);
    QCOMPARE(changed.size(), 0);
    for (int i = 0; i < 3; ++i)
        run("INSERT INTO enrich_proposal(dir, mbid, made_at) VALUES(?, 'm', 1)", {QStringLiteral("@9/p%1").arg(i)});
    // The rows went in by plain SQL, so the library learns of them only when it is told to count
    // again.
    m_lib->refreshProposalCount();
    QCOMPARE(m_lib->proposalCount(), 3);
    QCOMPARE(changed.size(), 1);
    m_lib->refreshProposalCount();
    QCOMPARE(changed.size(), 1);
}

void TestOrganiseControl::closingWhileARunEnds()
{
    placeAlbumDatabase();
    // The run's thread is joined before the library goes, so its end lands nowhere.
    for (int i = 0; i < 5; ++i) {
        m_lib->organiseLibrary();
        // The library is closed right after the start, while the run may be at any point; five
        // rounds give the timing a chance to vary.
        m_lib.reset();
        m_lib = std::make_unique<Library>();
        // Without this wait the next round's request could be put off by the new library's tidy,
        // and no run would be under way at the close.
        m_lib->waitForTidy();
    }
    // A last run that is allowed to finish shows that the library still works after the
    // interrupted ones.
    m_lib->organiseLibrary();
    QTRY_VERIFY(!m_lib->scanning());
}

VELMORA_TEST_MAIN(TestOrganiseControl)
#include "tst_organisecontrol.moc"
