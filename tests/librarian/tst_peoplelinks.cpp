// Records and the people their release credits: the organise step that links and marks each
// identified record once, the people index that links records without any link, and both against
// failing writes and an album database that stops answering under them.
#include "librarian/peoplelinks.h"
#include "librarian/librarian.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/people.h"
#include "albumdbfixture.h"
#include "librarianfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QFile>
#include <QtTest/QtTest>

using namespace velmora;
using velmora::test::LibrarianRig;
using velmora::test::peopleMbid;

namespace {

// The people a fixture release links, as artist identifiers of its people set.
QStringList artists(std::initializer_list<int> ids)
{
    QStringList list;
    for (int id : ids)
        list << peopleMbid(id, 1);
    list.sort();
    return list;
}

QStringList peopleOf(const QString &dir)
{
    return LibrarianRig::rows("SELECT person FROM album_person WHERE dir=? ORDER BY person", {dir});
}

QString peopleAt(const QString &dir)
{
    return LibrarianRig::cell("SELECT people_at FROM enrich_album WHERE dir=?", {dir});
}

// An identified record with no album row of its own: the links read only its answer.
void identified(const QString &dir, const QString &mbid, const QString &status = QStringLiteral("MB_OK"))
{
    test::lib::run("INSERT INTO enrich_album(dir, mbid, mb_status, confidence) VALUES(?, ?, ?, 1.0)", {dir, mbid, status});
}

QString rowDir(int k)
{
    return LibrarianRig::dir(QStringLiteral("r%1").arg(k, 2, 10, QLatin1Char('0')));
}

// Identified records r00.. alternating between two releases of four people each.
void manyIdentified(int count)
{
    for (int k = 0; k < count; ++k)
        identified(rowDir(k), peopleMbid(k % 2 ? 7131 : 7130));
}

} // namespace

class TestPeopleLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void linkedPeopleOfCredits_data();
    void linkedPeopleOfCredits();
    void stepLinksCreditedPeople_data();
    void stepLinksCreditedPeople();
    void stepLinksOnceAndAgainAfterANewIdentity();
    void stepFailedBatchStaysOwed();
    void stepStoppedLeavesRecordsOwed();
    void stepWhenTheAlbumDatabaseStopsAnswering();
    void peopleIndexLinksOnlyRecordsWithoutLinks();
    void peopleIndexFailedBatchEndsTheRun();
    void peopleIndexWithoutAnAlbumDatabase();

private:
    void indexPeopleAndWait(int expectHandled);
    LibrarianRig m_rig;
};

void TestPeopleLinks::initTestCase()
{
    QVERIFY(m_rig.makeAlbumDatabase());
}

void TestPeopleLinks::init()
{
    QVERIFY(m_rig.openLibrary());
}

void TestPeopleLinks::cleanup()
{
    m_rig.closeLibrary();
}

void TestPeopleLinks::linkedPeopleOfCredits_data()
{
    // Credits as "identifier:name"; the identifiers linked, in order.
    QTest::addColumn<QStringList>("credits");
    QTest::addColumn<QStringList>("people");
    QTest::newRow("each named person once") << QStringList{"a:Ann", "b:Bo", "a:Ann"} << QStringList{"a", "b"};
    QTest::newRow("placeholder and nameless left out")
        << QStringList{"u:[unknown]", "n:", "c:Cy", "x:[Unknown] "} << QStringList{"c", "x"};
    QTest::newRow("no identifier, nothing to keep") << QStringList{":Ann", "d:Di"} << QStringList{"d"};
    QTest::newRow("nobody") << QStringList{} << QStringList{};
}

void TestPeopleLinks::linkedPeopleOfCredits()
{
    QFETCH(QStringList, credits);
    QFETCH(QStringList, people);
    QList<mb::Credit> list;
    for (const QString &c : credits) {
        mb::Credit credit;
        credit.gid = c.section(':', 0, 0);
        credit.name = c.section(':', 1);
        list << credit;
    }
    QCOMPARE(linkedPeople(list), people);
}

void TestPeopleLinks::stepLinksCreditedPeople_data()
{
    QTest::addColumn<int>("release");
    QTest::addColumn<QStringList>("people");
    QTest::newRow("credited people and the release's artist, placeholder left out")
        << 7130 << artists({7040, 7041, 7042, 7043});
    QTest::newRow("one person in two roles is one row, the composer leads")
        << 7131 << artists({7001, 7044, 7045, 7046});
    QTest::newRow("only a placeholder: marked, no row") << 7133 << QStringList{};
    QTest::newRow("a release the database does not hold: marked, no row") << 7998 << QStringList{};
}

void TestPeopleLinks::stepLinksCreditedPeople()
{
    QFETCH(int, release);
    QFETCH(QStringList, people);
    const QString dir = LibrarianRig::dir("Record");
    QVERIFY(m_rig.addRecord(dir, "Title", "Artist", {{"One", "3:00"}}, peopleMbid(release)) > 0);
    // Not identified for sure, or without an answer: never linked.
    identified(LibrarianRig::dir("Maybe"), peopleMbid(7130), "MB_MAYBE");
    identified(LibrarianRig::dir("None"), QString(), "MB_NOMATCH");
    QSqlDatabase db = test::lib::gui();

    Librarian::of(m_rig.library()).stepLink(db, m_rig.matcher());
    QCOMPARE(peopleOf(dir), people);
    QVERIFY(peopleAt(dir) != QStringLiteral("<null>"));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person WHERE dir<>?", {dir}), QStringLiteral("0"));
    QCOMPARE(peopleAt(LibrarianRig::dir("Maybe")), QStringLiteral("<null>"));
    // The log's lines arrive by queued calls.
    const QString total = QStringLiteral("%1 musicians, engineers and producers in all, 0 of them on more than one of "
                                         "your records")
                              .arg(people.size());
    QTRY_COMPARE(m_rig.library().organiseLog().value(m_rig.library().organiseLog().size() - 1), total);
    const QStringList log = m_rig.library().organiseLog();
    QVERIFY2(log.at(log.size() - 2).startsWith("And on 1 albums identified before: "), qPrintable(log.join('\n')));
}

void TestPeopleLinks::stepLinksOnceAndAgainAfterANewIdentity()
{
    const QString a = LibrarianRig::dir("A"), b = LibrarianRig::dir("B");
    identified(a, peopleMbid(7130));
    identified(b, peopleMbid(7131));
    // A person the listener's library already knows for this record stays.
    test::lib::run("INSERT INTO album_person(dir, person) VALUES(?, 'earlier')", {a});
    QSqlDatabase db = test::lib::gui();
    Library &library = m_rig.library();

    Librarian::of(library).stepLink(db, m_rig.matcher());
    QCOMPARE(peopleOf(a), QStringList{artists({7040, 7041, 7042, 7043}) << "earlier"});
    QCOMPARE(peopleOf(b), artists({7001, 7044, 7045, 7046}));
    const QString markA = peopleAt(a);
    QVERIFY(markA != QStringLiteral("<null>"));
    QCOMPARE(peopleAt(b), markA); // one time for the whole step

    // Nothing is owed now: the step adds nothing and notes only the total.
    const QStringList before = LibrarianRig::rows("SELECT dir, person FROM album_person ORDER BY dir, person");
    QTRY_COMPARE(library.organiseLog().filter("musicians, engineers and producers").size(), 1);
    const int lines = int(library.organiseLog().size());
    Librarian::of(library).stepLink(db, m_rig.matcher());
    QCOMPARE(LibrarianRig::rows("SELECT dir, person FROM album_person ORDER BY dir, person"), before);
    QCOMPARE(peopleAt(a), markA);
    QTRY_COMPARE(library.organiseLog().size(), lines + 1);
    QCOMPARE(library.organiseLog().value(lines),
             QStringLiteral("9 musicians, engineers and producers in all, 0 of them on more than one of your records"));

    // A new identity clears the mark: the new release's people join the rows already there.
    test::lib::run("UPDATE enrich_album SET mbid=?, people_at=NULL WHERE dir=?", {peopleMbid(7134), a});
    Librarian::of(library).stepLink(db, m_rig.matcher());
    QCOMPARE(peopleOf(a), QStringList{artists({7040, 7041, 7042, 7043, 7047, 7048}) << "earlier"});
    QVERIFY(peopleAt(a) != QStringLiteral("<null>"));
    QCOMPARE(peopleOf(b), artists({7001, 7044, 7045, 7046}));
}

void TestPeopleLinks::stepFailedBatchStaysOwed()
{
    // Twenty-six records: the first 25 are written together, a refused row in the 26th record
    // rolls back only its own batch.
    manyIdentified(26);
    test::lib::run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON album_person WHEN NEW.dir='%1' BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END")
                       .arg(rowDir(25)));
    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    Librarian::of(m_rig.library()).stepLink(db, m_rig.matcher());
    QCOMPARE(LibrarianRig::cell("SELECT count(DISTINCT dir) FROM album_person"), QStringLiteral("25"));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE people_at IS NOT NULL"), QStringLiteral("25"));
    QCOMPARE(peopleAt(rowDir(25)), QStringLiteral("<null>"));
    QCOMPARE(test::LogCollector::count("[db] stepLink: ins failed: refused"), 1);
    QCOMPARE(test::LogCollector::count("[stepLink] a batch was NOT saved — rolled back; asked again next pass"), 1);
    // Eight people across the library, each on more than one record.
    QTRY_COMPARE(m_rig.library().organiseLog().value(m_rig.library().organiseLog().size() - 1),
                 QStringLiteral("8 musicians, engineers and producers in all, 8 of them on more than one of your records"));

    // Once the write is accepted the record left over is linked, and only it.
    test::lib::run("DROP TRIGGER refuse");
    Librarian::of(m_rig.library()).stepLink(db, m_rig.matcher());
    QCOMPARE(peopleOf(rowDir(25)), artists({7001, 7044, 7045, 7046}));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE people_at IS NULL"), QStringLiteral("0"));
    QTRY_VERIFY(m_rig.library().organiseLog().filter("And on 1 albums identified before: ").size() == 1);
}

void TestPeopleLinks::stepStoppedLeavesRecordsOwed()
{
    manyIdentified(3);
    Library &library = m_rig.library();
    library.stopForNow();
    QSqlDatabase db = test::lib::gui();
    Librarian::of(library).stepLink(db, m_rig.matcher());
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person"), QStringLiteral("0"));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE people_at IS NULL"), QStringLiteral("3"));

    // The next organise run (which clears the stop) links them.
    library.organiseLibrary();
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 120000);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE people_at IS NULL"), QStringLiteral("0"));
    QCOMPARE(peopleOf(rowDir(1)), artists({7001, 7044, 7045, 7046}));
}

void TestPeopleLinks::stepWhenTheAlbumDatabaseStopsAnswering()
{
    // A reader opened on a copy, whose credits table goes away while the reader is open.
    const QString copy = m_rig.albumDatabasePath() + ".copy";
    QFile::remove(copy);
    QVERIFY(QFile::copy(m_rig.albumDatabasePath(), copy));
    mb::Matcher reader(copy);
    QVERIFY(reader.isOpen());
    manyIdentified(2);
    QVERIFY(test::alterAlbumDb(copy, {"DROP TABLE credit"}));

    test::LogCollector log;
    QSqlDatabase db = test::lib::gui();
    Librarian::of(m_rig.library()).stepLink(db, reader);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person"), QStringLiteral("0"));
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE people_at IS NULL"), QStringLiteral("2"));
    QCOMPARE(test::LogCollector::count("[stepLink] the album database did not answer"), 1);
    QTRY_VERIFY(!m_rig.library().organiseLog().filter("did not answer about who plays").isEmpty());

    // The album database in use answers again: the records owed are linked.
    Librarian::of(m_rig.library()).stepLink(db, m_rig.matcher());
    QCOMPARE(LibrarianRig::cell("SELECT count(DISTINCT dir) FROM album_person"), QStringLiteral("2"));
    QFile::remove(copy);
}

void TestPeopleLinks::indexPeopleAndWait(int expectHandled)
{
    Library &library = m_rig.library();
    test::LogCollector::clear();
    library.indexPeople();
    QVERIFY(library.scanning());
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 60000);
    QCOMPARE(test::LogCollector::lines("[credits] who-plays-on-what: "),
             QStringList{QStringLiteral("[credits] who-plays-on-what: %1 albums indexed").arg(expectHandled)});
    QCOMPARE(library.scanDone(), 0);
    QCOMPARE(library.scanTotal(), 0);
}

void TestPeopleLinks::peopleIndexLinksOnlyRecordsWithoutLinks()
{
    const QString bare = LibrarianRig::dir("Bare"), known = LibrarianRig::dir("Known"), nobody = LibrarianRig::dir("Nobody");
    test::LogCollector log;
    identified(bare, peopleMbid(7130));
    identified(known, peopleMbid(7131));
    identified(nobody, peopleMbid(7133));
    identified(LibrarianRig::dir("Maybe"), peopleMbid(7134), "MB_MAYBE");
    test::lib::run("INSERT INTO album_person(dir, person) VALUES(?, 'earlier')", {known});

    // Bare and Nobody are due; Known has a link already and stays as it is.
    indexPeopleAndWait(2);
    QCOMPARE(peopleOf(bare), artists({7040, 7041, 7042, 7043}));
    QCOMPARE(peopleOf(known), QStringList{"earlier"});
    QCOMPARE(peopleOf(nobody), QStringList{});
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person WHERE dir=?", {LibrarianRig::dir("Maybe")}),
             QStringLiteral("0"));
    // The index marks nothing: the organise step still owes every record its mark.
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM enrich_album WHERE people_at IS NOT NULL"), QStringLiteral("0"));

    // The record whose release credits nobody is met again at the next run.
    indexPeopleAndWait(1);
    QCOMPARE(peopleOf(nobody), QStringList{});
}

void TestPeopleLinks::peopleIndexFailedBatchEndsTheRun()
{
    // Twenty-six records: 20 then 6; the second batch is refused and the run ends there.
    manyIdentified(26);
    test::lib::run(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON album_person WHEN NEW.dir='%1' BEGIN "
                                  "SELECT RAISE(ABORT, 'refused'); END")
                       .arg(rowDir(22)));
    test::LogCollector log;
    indexPeopleAndWait(20);
    QCOMPARE(LibrarianRig::cell("SELECT count(DISTINCT dir) FROM album_person"), QStringLiteral("20"));
    QCOMPARE(LibrarianRig::cell("SELECT max(dir) FROM album_person"), rowDir(19));
    QCOMPARE(test::LogCollector::count("[db] people: ins failed: refused"), 1);
    QCOMPARE(test::LogCollector::count("[people] a batch was NOT saved — rolled back; asked again next pass"), 1);
}

void TestPeopleLinks::peopleIndexWithoutAnAlbumDatabase()
{
    identified(LibrarianRig::dir("Bare"), peopleMbid(7130));
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(m_rig.albumDatabasePath() + ".gone");
    test::LogCollector log;
    indexPeopleAndWait(0);
    QCOMPARE(test::LogCollector::count("[credits] η βάση δίσκων δεν χρησιμοποιείται: "), 1);
    QCOMPARE(LibrarianRig::cell("SELECT count(*) FROM album_person"), QStringLiteral("0"));
    mb::resetCurrentDatabaseCache();
    mb::noteCurrentDatabasePath(m_rig.albumDatabasePath());
}

VELMORA_TEST_MAIN(TestPeopleLinks)
#include "tst_peoplelinks.moc"
