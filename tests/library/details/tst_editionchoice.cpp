/*
 * Checks what a listener's choice of edition leaves behind, in the database rows and in the
 * signals the library sends. Each test starts from one record whose identity is rel(3), calls
 * chooseEdition, lets the event loop turn in waitForAnswers until the answers have arrived, and
 * then reads the rows back. Tests that need the rows to stay as the choice wrote them stop the
 * librarian before choosing, since a written choice asks for a run. Tests about waiting and
 * failing hold SQLite's write lock on a second connection.
 */
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "library/schema/dbutil.h"
#include "library/details/editionreadings.h"
#include "records/matcher.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QElapsedTimer>
#include <QtSql/QSqlQuery>
#include <QtTest/QSignalSpy>

#include <atomic>
#include <thread>

using namespace velmora;
using velmora::test::LibrarianRig;

namespace {

QString rel(int id)
{
    return test::fixtureMbid(id);
}

const QString record = LibrarianRig::dir("Night Lanterns");

// The record's choice and identity as one line: chosen, sig, mbid, status, confidence, reason.
QString stored(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // NULL becomes '<null>' so it can't be mistaken for an empty string. The LEFT JOIN keeps the
    // record's line even when it has no listener_version row, in which case the first two cells
    // read '<null>'. Tests pick cells by position, so a new column belongs at the end. The seventh
    // cell is work_id.
    q.prepare("SELECT coalesce(l.chosen_mbid,'<null>'), coalesce(l.sig,'<null>'), coalesce(e.mbid,'<null>'), "
              "coalesce(e.mb_status,'<null>'), CASE WHEN e.confidence IS NULL THEN '<null>' ELSE printf('%.1f', "
              "e.confidence) END, coalesce(e.mb_why,'<null>'), "
              "coalesce(e.work_id,'<null>') FROM enrich_album e LEFT JOIN listener_version l ON l.dir=e.dir WHERE e.dir=?");
    q.addBindValue(record);
    if (!q.exec() || !q.next())
        return "<none>";
    QStringList cells;
    for (int i = 0; i < 7; ++i)
        cells << q.value(i).toString();
    return cells.join('|');
}

// Holds the library database's write lock on a connection of its own until released.
class WriteLock
{
public:
    // The connection name is fixed, so only one WriteLock can exist at a time. Qt allows a
    // connection to be used only in the thread that created it, so the lock must be built,
    // released and destroyed in the same thread.
    WriteLock()
    {
        m_db = QSqlDatabase::addDatabase("QSQLITE", "choice-test-lock");
        m_db.setDatabaseName(libraryDbPath());
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. Other connections can still read meanwhile, which lets a test look at the
        // rows while the lock is held.
        m_held = m_db.open() && QSqlQuery(m_db).exec("BEGIN IMMEDIATE");
    }
    ~WriteLock()
    {
        release();
        m_db.close();
        // The member handle has to be let go before removeDatabase, or Qt warns that the
        // connection is still in use.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase("choice-test-lock");
    }
    bool held() const { return m_held; }
    void release()
    {
        // Clearing m_held below makes a second call do nothing, so the destructor may follow an
        // explicit release.
        if (m_held)
            QSqlQuery(m_db).exec("ROLLBACK");
        m_held = false;
    }

private:
    QSqlDatabase m_db;
    bool m_held = false;
};

} // namespace

// The rig and the recorded answers are members and outlive a single test, so init() sets the
// answers and run counters back each time. Qt Test calls init() and cleanup() around every test
// function and again for every data row, so each row gets a library opened for it.
class TestEditionChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void choices_data();
    void choices();
    void choiceKeepsStarsOfItsRelease();
    void choiceForgetsWhatTheOldIdentityBrought();
    void sleeveFromTheAlbumDatabaseGoes_data();
    void sleeveFromTheAlbumDatabaseGoes();
    void namesSwitchedOffFirst();
    void choicesWaitForTheLockInOrder();
    void lockedTooLongFails();
    void survivesReopening();
    void writtenWhenTheLibraryGoes();
    void choiceAsksTheLibrarian();

private:
    // Keeps the librarian's run, which a written choice asks for, from rewriting the rows a test
    // reads.
    void holdLibrarian() { m_rig.library().stopForNow(); }
    // Records the answers in the order they come: "chosen:<ok>" and "versions".
    void listen();
    // The number is the count of choices answered since m_answers was last cleared, not since the
    // last call.
    bool waitForAnswers(int chosen);
    LibrarianRig m_rig;
    QStringList m_answers;
    int m_runs = 0; // librarian runs started
    bool m_running = false;
};

void TestEditionChoice::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestEditionChoice::init()
{
    QVERIFY(m_rig.openLibrary());
    QVERIFY(m_rig.addRecord(record, "Night Lanterns", "Mira Okafor",
                            test::tracksOf(test::lanternTitles, test::clocks(test::lanternSeconds)), rel(3))
            > 0);
    // Gives the reason and work_id known values, so that both a choice that clears them and one
    // that has not been written yet can be told from the row. 'rg:1' is also the value the star
    // columns refer to in choiceKeepsStarsOfItsRelease.
    test::lib::run("UPDATE enrich_album SET mb_why='by lengths', work_id='rg:1' WHERE dir=?", {record});
    m_answers.clear();
    m_runs = 0;
    m_running = false;
    // Connecting comes after the record is added, so signals sent during the setup are not
    // recorded as answers.
    listen();
}

void TestEditionChoice::cleanup()
{
    m_rig.closeLibrary();
}

void TestEditionChoice::listen()
{
    connect(&m_rig.library(), &Library::editionChosen, this, [this](const QString &dir, bool ok) {
        // An entry carries the directory as well as the result, as in "chosen:<dir>:true".
        m_answers << QStringLiteral("chosen:%1:%2").arg(dir, ok ? "true" : "false");
    });
    connect(&m_rig.library(), &Library::versionsChanged, this,
            [this](const QString &dir) { m_answers << QStringLiteral("versions:%1").arg(dir); });
    connect(&m_rig.library(), &Library::scanningChanged, this, [this]() {
        m_running = m_rig.library().scanning();
        // Only a change into scanning counts as a run. The change back just clears m_running.
        if (m_running)
            ++m_runs;
    });
}

bool TestEditionChoice::waitForAnswers(int chosen)
{
    QElapsedTimer timer;
    timer.start();
    // Each choice brings two signals, editionChosen and versionsChanged, also when the write
    // fails. Waiting for 2 choices therefore needs 4 entries, at least 2 of them "chosen:", and no
    // versions signal is left to spill into the next comparison.
    while (m_answers.filter("chosen:").size() < chosen || m_answers.size() < 2 * chosen) {
        if (timer.elapsed() > 60000)
            return false;
        // qWait keeps the event loop turning; a plain sleep would block the delivery of queued
        // signals to this thread.
        QTest::qWait(20);
    }
    return true;
}

void TestEditionChoice::choices_data()
{
    // An empty gid takes a choice back, "-" says none of the releases fits, and anything else
    // names a release. The row column has the format of stored(), and edition lists key=value
    // pairs expected from editionCompute.
    QTest::addColumn<QString>("gid");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("edition");
    QTest::newRow("a release")
        << rel(1) << rel(1) + "|" + rel(1) + "|" + rel(1) + "|MB_OK|1.0|chosen by you|<null>"
        << QStringList{"chosen=" + rel(1), "state=sure", "gid=" + rel(1)};
    QTest::newRow("none of these") << "-"
                                   << "-|-|<null>|MB_NOMATCH|0.0|you said none of these|<null>"
                                   << QStringList{"chosen=-", "state=none"};
    // Undo follows a "-" choice. The chosen id, status and reason go back to NULL, but sig stays
    // "-", the confidence stays 0.0, and the earlier identity rel(3) does not return.
    QTest::newRow("undo") << ""
                          << "<null>|-|<null>|<null>|0.0|<null>|<null>" << QStringList{"chosen="};
}

void TestEditionChoice::choices()
{
    holdLibrarian();
    QFETCH(QString, gid);
    QFETCH(QString, row);
    QFETCH(QStringList, edition);
    const int tick = m_rig.library().markTick();
    // Undo takes back a choice made before.
    if (gid.isEmpty()) {
        m_rig.library().chooseEdition(record, "-");
        QVERIFY(waitForAnswers(1));
        // Both answers to the first choice are in by now, so the comparison below sees only those
        // of the undo.
        m_answers.clear();
    }
    m_rig.library().chooseEdition(record, gid);
    QVERIFY(waitForAnswers(1));
    QCOMPARE(m_answers, (QStringList{"chosen:" + record + ":true", "versions:" + record}));
    QCOMPARE(stored(test::lib::gui()), row);
    QVERIFY(m_rig.library().markTick() > tick);

    QSqlDatabase db = test::lib::gui();
    const QVariantMap answer = DetailsWorker::editionCompute(record, db, &m_rig.matcher());
    for (const QString &line : edition) {
        const QString key = line.section('=', 0, 0);
        // The key is checked first because a missing one would also read as an empty string, and
        // "chosen=" would then pass without being there.
        QVERIFY2(answer.contains(key), qPrintable(key));
        QCOMPARE(answer.value(key).toString(), line.section('=', 1));
    }
    // After an undo the answer holds the "chosen" key alone, with no state or gid.
    if (gid.isEmpty())
        QCOMPARE(answer.size(), 1);
}

void TestEditionChoice::choiceKeepsStarsOfItsRelease()
{
    holdLibrarian();
    // The row's sig is rel(1) while the record's identity is still rel(3). Choosing rel(1) thus
    // changes the identity but not the release the stars belong to.
    test::lib::run("INSERT INTO listener_version(dir, sig, starred, starred_way, star_of, separate, separate_of, apart, "
                   "apart_of, not_this, cds_apart) VALUES(?, ?, 0, 'way', 'rg:1', 1, 'rg:1', 1, 'rg:1', 1, 1)",
                   {record, rel(1)});
    const QString columns = "SELECT coalesce(starred,'-') || coalesce(starred_way,'-') || coalesce(star_of,'-') || "
                            "coalesce(separate,'-') || coalesce(separate_of,'-') || coalesce(apart,'-') || "
                            "coalesce(apart_of,'-') || coalesce(not_this,'-') FROM listener_version WHERE dir=?";
    // The release the stars were made for: they stay, "not this" goes.
    m_rig.library().chooseEdition(record, rel(1));
    QVERIFY(waitForAnswers(1));
    // Reads as 0, way, rg:1, then 1 and rg:1 twice, and a final "-" for not_this, which is now
    // NULL.
    QCOMPARE(test::lib::value(columns, {record}).toString(), QString("0wayrg:11rg:11rg:1-"));
    // Another release: they go.
    m_rig.library().chooseEdition(record, rel(2));
    // The count is 2 because m_answers still holds the pair from the first choice.
    QVERIFY(waitForAnswers(2));
    QCOMPARE(test::lib::value(columns, {record}).toString(), QString("--------"));
    // In SQL, joining with NULL gives NULL, so this passes only if both columns are set.
    QCOMPARE(test::lib::value("SELECT sig || chosen_mbid FROM listener_version WHERE dir=?", {record}).toString(),
             rel(2) + rel(2));
}

void TestEditionChoice::choiceForgetsWhatTheOldIdentityBrought()
{
    holdLibrarian();
    // Fills every column that the choice is expected to clear, so that a NULL afterwards proves it
    // was cleared.
    test::lib::run("UPDATE enrich_album SET mb_artist='Mira Okafor', derived_from='x|y', names_at=1, genres_at=2, "
                   "spell_at=3, people_at=4, art_status='OK', art_mbid=? WHERE dir=?",
                   {rel(3), record});
    // One row for each case: offered titles with source 'mb' go entirely; the 'mb-off' row loses
    // its offered title and its source but keeps the listener's own artist; the row without a
    // source is the listener's and stays as it is.
    test::lib::run("INSERT INTO overrides(dir, track_index, title, artist, updated_at, source) VALUES"
                   "(?, -1, 'Offered Title', NULL, 1, 'mb'), (?, 0, 'Offered Track', 'My Own Artist', 1, 'mb-off'), "
                   "(?, 1, 'Offered Track 2', NULL, 1, 'mb'), (?, 2, 'My Own Title', NULL, 1, NULL)",
                   {record, record, record, record});
    test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source) VALUES(?, 'Folk', 1000, 1, 'tag'), "
                   "(?, 'Ambient', 300, 0, 'mb')",
                   {record, record});
    test::lib::run("INSERT INTO album_person(dir, person) VALUES(?, 'p1'), (?, 'p2')", {record, record});
    test::lib::run("INSERT INTO enrich_proposal(dir, mbid, was_mbid, artist, title, date, why, made_at) "
                   "VALUES(?, ?, ?, 'a', 't', '2001', 'why', 1)",
                   {record, rel(2), rel(3)});
    // Another record's rows are not touched.
    const QString other = LibrarianRig::dir("Other");
    // Shares the person and the genre with the first record, so a delete that forgot to limit
    // itself to the directory would show.
    QVERIFY(m_rig.addRecord(other, "Other", "Someone", {}, rel(2)) > 0);
    test::lib::run("INSERT INTO album_person(dir, person) VALUES(?, 'p1')", {other});
    test::lib::run("INSERT INTO album_genre(dir, genre, share, top, source) VALUES(?, 'Ambient', 300, 0, 'mb')", {other});

    m_rig.library().chooseEdition(record, rel(1));
    QVERIFY(waitForAnswers(1));
    QCOMPARE(m_answers.first(), "chosen:" + record + ":true");
    QCOMPARE(test::lib::rowsOf("SELECT mbid, work_id, mb_artist, derived_from, names_at, genres_at, spell_at, people_at, "
                               "art_status, art_mbid FROM enrich_album WHERE dir=?",
                               {record}),
             QStringList{rel(1) + "|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL"});
    QCOMPARE(test::lib::rowsOf("SELECT track_index, title, artist, source FROM overrides WHERE dir=? ORDER BY track_index",
                               {record}),
             (QStringList{"0|NULL|My Own Artist|NULL", "2|My Own Title|NULL|NULL"}));
    QCOMPARE(test::lib::rowsOf("SELECT genre FROM album_genre WHERE dir=?", {record}), QStringList{"Folk"});
    QCOMPARE(test::lib::value("SELECT count(*) FROM album_person WHERE dir=?", {record}).toInt(), 0);
    QCOMPARE(test::lib::value("SELECT count(*) FROM enrich_proposal WHERE dir=?", {record}).toInt(), 0);
    QCOMPARE(test::lib::value("SELECT count(*) FROM album_person WHERE dir=?", {other}).toInt(), 1);
    QCOMPARE(test::lib::value("SELECT count(*) FROM album_genre WHERE dir=?", {other}).toInt(), 1);
}

void TestEditionChoice::sleeveFromTheAlbumDatabaseGoes_data()
{
    QTest::addColumn<QString>("cover");
    QTest::addColumn<bool>("kept");
    QTest::newRow("fetched into the cache") << "cache:mb-1234.jpg" << false;
    QTest::newRow("a file URL under the covers folder") << coversFolderUrlText() + "mb-1234.jpg" << false;
    QTest::newRow("the listener's picture in the cache") << "cache:own-5678.jpg" << true;
    QTest::newRow("the folder's own picture") << "/music/Night Lanterns/cover.jpg" << true;
    // The path contains "mb-" but lies outside the cache and the covers folder, so matching that
    // text anywhere in the path would wrongly drop it.
    QTest::newRow("a folder named like a fetched picture") << "/music/mb-stuff/cover.jpg" << true;
}

void TestEditionChoice::sleeveFromTheAlbumDatabaseGoes()
{
    QFETCH(QString, cover);
    QFETCH(bool, kept);
    holdLibrarian();
    test::lib::run("UPDATE albums SET cover=? WHERE dir=?", {cover, record});
    m_rig.library().chooseEdition(record, "-");
    QVERIFY(waitForAnswers(1));
    QCOMPARE(m_answers.first(), "chosen:" + record + ":true");
    QCOMPARE(test::lib::value("SELECT coalesce(cover, '<none>') FROM albums WHERE dir=?", {record}).toString(),
             kept ? cover : QString("<none>"));
}

void TestEditionChoice::namesSwitchedOffFirst()
{
    // A librarian run started by the choice would build the album database's indexes, and a
    // library closed during that build ends the process.
    holdLibrarian();
    test::lib::run("INSERT INTO overrides(dir, track_index, title, updated_at, source) VALUES(?, -1, 'Offered', 1, 'mb')",
                   {record});
    QCOMPARE(m_rig.library().suggestedNamesState(record), 1);
    // Even choosing the release already stored switches the offered names off, at once.
    m_rig.library().chooseEdition(record, rel(3));
    // Read before any waiting, so the state must already have changed when chooseEdition returns,
    // ahead of the signals.
    QCOMPARE(m_rig.library().suggestedNamesState(record), 2);
    QVERIFY(waitForAnswers(1));
    QCOMPARE(m_answers.first(), "chosen:" + record + ":true");
}

void TestEditionChoice::choicesWaitForTheLockInOrder()
{
    holdLibrarian();
    WriteLock lock;
    QVERIFY(lock.held());
    m_rig.library().chooseEdition(record, rel(1));
    m_rig.library().chooseEdition(record, "-");
    // Neither can be written while another connection writes.
    QTest::qWait(300);
    QVERIFY(m_answers.isEmpty());
    QCOMPARE(stored(test::lib::gui()), "<null>|<null>|" + rel(3) + "|MB_OK|1.0|by lengths|rg:1");
    lock.release();
    QVERIFY(waitForAnswers(2));
    QCOMPARE(m_answers, (QStringList{"chosen:" + record + ":true", "versions:" + record, "chosen:" + record + ":true",
                                     "versions:" + record}));
    // Written in the order made: the last word stands.
    QCOMPARE(stored(test::lib::gui()), "-|-|<null>|MB_NOMATCH|0.0|you said none of these|<null>");
}

void TestEditionChoice::lockedTooLongFails()
{
    // The librarian is not held here, so that m_runs staying 0 at the end shows that a failed
    // choice starts no run.
    const int tick = m_rig.library().markTick();
    const QString before = stored(test::lib::gui());
    WriteLock lock;
    QVERIFY(lock.held());
    {
        test::WarningCollector warnings;
        m_rig.library().chooseEdition(record, rel(1));
        // The write gives up after its 8 s of patience.
        QVERIFY(waitForAnswers(1));
        QVERIFY2(test::collectedWarnings().contains("[which] η επιλογή δεν γράφτηκε: " + record),
                 qPrintable(test::collectedWarnings().join('\n')));
    }
    // versionsChanged comes after a failure too, and waitForAnswers depends on that.
    QCOMPARE(m_answers, (QStringList{"chosen:" + record + ":false", "versions:" + record}));
    lock.release();
    QCOMPARE(stored(test::lib::gui()), before);
    QCOMPARE(m_rig.library().markTick(), tick);
    QCOMPARE(m_runs, 0);
}

void TestEditionChoice::survivesReopening()
{
    holdLibrarian();
    m_rig.library().chooseEdition(record, rel(2));
    QVERIFY(waitForAnswers(1));
    m_rig.closeLibrary();
    // Opened only after the first library is closed, so what is read below was kept in the
    // database and not in the first library's memory.
    Library again;
    again.waitForTidy();
    QCOMPARE(stored(test::lib::gui()), rel(2) + "|" + rel(2) + "|" + rel(2) + "|MB_OK|1.0|chosen by you|<null>");
    mb::Matcher matcher(m_rig.albumDatabasePath());
    QSqlDatabase db = test::lib::gui();
    const QVariantMap answer = DetailsWorker::editionCompute(record, db, &matcher);
    QCOMPARE(answer.value("chosen").toString(), rel(2));
    QCOMPARE(answer.value("gid").toString(), rel(2));
    QCOMPARE(answer.value("why").toString(), QString("chosen by you"));
}

void TestEditionChoice::writtenWhenTheLibraryGoes()
{
    // Another thread holds the write lock for a while, so the choice still waits in the pool when
    // the library is destroyed.
    std::atomic<int> phase{0};
    std::thread holder([&phase]() {
        {
            // Built inside the thread because the connection belongs to the thread that makes it.
            // The inner scope ends before phase becomes 3, so 3 means the lock is really gone.
            WriteLock lock;
            phase = lock.held() ? 1 : -1;
            while (phase == 1)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        phase = 3;
    });
    QTRY_VERIFY(phase != 0);
    QCOMPARE(phase.load(), 1);
    QSignalSpy chosen(&m_rig.library(), &Library::editionChosen);
    m_rig.library().chooseEdition(record, rel(1));
    // closeLibrary blocks the main thread until the choice is written, so another thread has to
    // end the lock, or neither would ever finish.
    std::thread releaser([&phase]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        phase = 2;
    });
    m_rig.closeLibrary(); // waits for the pool, which waits for the lock
    releaser.join();
    holder.join();
    QCOMPARE(phase.load(), 3);
    // Delivers whatever might still be queued before the spy is read: a choice written during
    // closing is stored, but not announced.
    QCoreApplication::processEvents();
    QCOMPARE(chosen.count(), 0);
    {
        // The block drops the handle and the query before removeDatabase is called.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "choice-test-read");
        db.setDatabaseName(libraryDbPath());
        QVERIFY(db.open());
        QCOMPARE(stored(db), rel(1) + "|" + rel(1) + "|" + rel(1) + "|MB_OK|1.0|chosen by you|<null>");
        db.close();
    }
    QSqlDatabase::removeDatabase("choice-test-read");
}

void TestEditionChoice::choiceAsksTheLibrarian()
{
    // The librarian works out what follows from the new identity, and keeps the listener's word.
    m_rig.library().chooseEdition(record, "-");
    QVERIFY(waitForAnswers(1));
    // The run has already started by the time the choice's answers are in.
    QCOMPARE(m_runs, 1);
    // Waits for the run to end, so cleanup() does not close the library in the middle of it.
    QTRY_VERIFY_WITH_TIMEOUT(!m_running, 120000);
    // Cells 3, 5 and 0 of stored() are the status, the reason and the chosen id, the parts that a
    // run must leave alone.
    QCOMPARE(stored(test::lib::gui()).section('|', 3, 3), QString("MB_NOMATCH"));
    QCOMPARE(stored(test::lib::gui()).section('|', 5, 5), QString("you said none of these"));
    QCOMPARE(stored(test::lib::gui()).section('|', 0, 0), QString("-"));
}

VELMORA_TEST_MAIN(TestEditionChoice)
#include "tst_editionchoice.moc"
