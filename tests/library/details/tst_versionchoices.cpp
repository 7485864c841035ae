/*
 * Sends the listener's choices about versions through Library and checks what reaches the
 * listener_version table, which signals follow and what a reopened library still holds. Results
 * are told by signal, so each test sets up its spy, makes the call and then waits with
 * QTRY_COMPARE, which keeps the event loop running. Every test starts from deleted library files,
 * cleared settings and the same seven records, written by SQL and not found by a scan.
 */
#include "library/library.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

class TestVersionChoices : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void choicesWrittenOnceInOrder();
    void choiceOnAnUnidentifiedRecord();
    void versionToOpen_data();
    void versionToOpen();

private:
    void addRecord(const QString &dir, const QString &badge, const QVariant &family, const QString &mbid, qint64 firstSeen,
                   int first = -1, int partOf = 0);
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestVersionChoices::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
    // Set before the first Library is made, so the run does not depend on records data already on
    // the machine.
    mb::setDataDir(m_data.path());
}

// A family of three identified versions, a hi-res one among them, a box release of two discs and
// one record the librarian has not identified.
void TestVersionChoices::init()
{
    // The files have to go before the Library is made, or it would open the rows of the previous
    // test. The records follow only after the tidy has ended, so the two do not work on the tables
    // at once.
    removeLibraryFiles();
    Settings().clear();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    addRecord("/fam/a", "CD", "rg:1", "rel-a", 10);
    addRecord("/fam/b", "CD", "rg:1", "rel-b", 30);
    addRecord("/fam/c", "96kHz", "rg:1", "rel-c", 20);
    // Disc 1 turns out to be the default of family rg:2, and the last two rows of
    // versionToOpen_data rest on that.
    addRecord("/box/disc1", "CD", "rg:2", "rel-box", 10, 1, 2);
    addRecord("/box/disc2", "CD", "rg:2", "rel-box", 10, 2, 2);
    addRecord("/box/whole", "CD", "rg:2", "rel-whole", 5);
    run("INSERT INTO albums(dir, mtime, badge) VALUES('/lone', 1, 'CD')");
}

void TestVersionChoices::cleanup()
{
    m_lib.reset();
}

void TestVersionChoices::addRecord(const QString &dir, const QString &badge, const QVariant &family, const QString &mbid,
                                   qint64 firstSeen, int first, int partOf)
{
    run("INSERT INTO albums(dir, mtime, badge, track_count, tracklist, family, first_seen) VALUES(?, 1, ?, 2, "
        "'[{\"time\":\"3:00\"},{\"time\":\"4:00\"}]', ?, ?)",
        {dir, badge, family, firstSeen});
    // first fills both part_first and part_last, so a record holds one disc of a set, or none with
    // the defaults -1 and 0. part_from and derived_from get the same value, which marks the part
    // columns as up to date.
    run("INSERT INTO enrich_album(dir, mbid, mb_status, work_id, part_first, part_last, part_of, part_from, derived_from) "
        "VALUES(?, ?, 'MB_OK', ?, ?, ?, ?, 'id', 'id')",
        {dir, mbid, family, first, first, partOf});
}

// Five choices made at once are written one after another in the order made, each told back
// once, and are still there when the library opens again.
void TestVersionChoices::choicesWrittenOnceInOrder()
{
    // The spies come before the first call, because a signal sent before its spy exists is lost.
    QSignalSpy changed(m_lib.get(), &Library::versionsChanged);
    QSignalSpy ticks(m_lib.get(), &Library::markTickChanged);
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    const int tick = m_lib->markTick();
    m_lib->setVersionStar("/fam/a", QString(), true);
    // The star moves: only when the first choice is written before the second does a stay unstarred.
    m_lib->setVersionStar("/fam/c", "way-2", true);
    m_lib->setShowSeparately("/fam/c", true);
    m_lib->setCdsApart("/box/disc1", true);
    m_lib->setNotAVersion("/fam/b", true);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 5, 20000);
    QStringList order;
    for (const QList<QVariant> &args : std::as_const(changed))
        order << args.at(0).toString();
    QCOMPARE(order, (QStringList{"/fam/a", "/fam/c", "/fam/c", "/box/disc1", "/fam/b"}));
    QCOMPARE(m_lib->markTick(), tick + 5);
    QCOMPARE(ticks.size(), 5);
    // The library says on its own that shelves may have changed, too; every choice adds one.
    QVERIFY(shelves.size() >= 5);

    // A star on a particular way is stored as starred 0 with the way beside it, so a star is
    // present whenever starred is not NULL, whatever its value. /fam/a keeps its row after losing
    // the star, with only sig filled, and sig is the release id of the record.
    const QStringList expected{
        "/box/disc1|NULL|NULL|NULL|NULL|NULL|1|NULL|NULL|rel-box",
        "/fam/a|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|rel-a",
        "/fam/b|NULL|NULL|NULL|NULL|NULL|NULL|1|rg:1|rel-b",
        "/fam/c|0|way-2|rg:1|1|rg:1|NULL|NULL|NULL|rel-c"};
    const QString sql = QStringLiteral("SELECT dir, starred, starred_way, star_of, separate, separate_of, cds_apart, apart, "
                                       "apart_of, sig FROM listener_version ORDER BY dir");
    QCOMPARE(rowsOf(sql), expected);
    // The first Library is destroyed before the second is made, so the two never have the files
    // open together. The spies above watched the first one, hence the new spy further down.
    m_lib.reset();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
    QCOMPARE(rowsOf(sql), expected);

    // Taking the star back clears it for the whole family.
    QSignalSpy again(m_lib.get(), &Library::versionsChanged);
    // The call names /fam/a while the star stands on /fam/c, so a count of 0 shows that it was
    // cleared through their family rg:1.
    m_lib->setVersionStar("/fam/a", QString(), false);
    QTRY_COMPARE_WITH_TIMEOUT(again.size(), 1, 20000);
    QCOMPARE(value("SELECT count(*) FROM listener_version WHERE starred IS NOT NULL").toInt(), 0);
}

void TestVersionChoices::choiceOnAnUnidentifiedRecord()
{
    test::LogCollector log;
    QSignalSpy changed(m_lib.get(), &Library::versionsChanged);
    const int tick = m_lib->markTick();
    // /lone has neither a family nor an enrich_album row. The choice is still answered by
    // versionsChanged, so whoever waits for it goes on, but the tick and the table stay as they
    // were, and one log line says in Greek that the choice was not written.
    m_lib->setVersionStar("/lone", QString(), true);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 20000);
    QCOMPARE(changed.first().at(0).toString(), QStringLiteral("/lone"));
    QCOMPARE(m_lib->markTick(), tick);
    QCOMPARE(value("SELECT count(*) FROM listener_version").toInt(), 0);
    QCOMPARE(test::LogCollector::lines(QStringLiteral("[versions]")),
             QStringList{QStringLiteral("[versions] η επιλογή δεν γράφτηκε: /lone")});
}

// Which folder a tile opens: the family's default version when it holds the same discs.
void TestVersionChoices::versionToOpen_data()
{
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("opens");
    QTest::newRow("a CD of a family opens its hi-res version") << "/fam/a" << "/fam/c";
    QTest::newRow("the default opens itself") << "/fam/c" << "/fam/c";
    QTest::newRow("a record of no family opens itself") << "/lone" << "/lone";
    QTest::newRow("a folder not in the library opens itself") << "/gone" << "/gone";
    // Here and in the next row the default, /box/disc1, does not hold the same discs as the folder
    // asked for: first it is a part of a whole, then a different part.
    QTest::newRow("a whole record whose default is one disc opens itself") << "/box/whole" << "/box/whole";
    QTest::newRow("disc 2 of a box whose default holds disc 1 opens itself") << "/box/disc2" << "/box/disc2";
}

void TestVersionChoices::versionToOpen()
{
    QFETCH(QString, asked);
    QFETCH(QString, opens);
    QSignalSpy answered(m_lib.get(), &Library::versionToOpen);
    m_lib->versionToOpenLater(asked);
    QTRY_COMPARE_WITH_TIMEOUT(answered.size(), 1, 20000);
    // The signal carries the folder asked for beside the one to open, so a caller can tell which
    // question is being answered.
    QCOMPARE(answered.first().at(0).toString(), asked);
    QCOMPARE(answered.first().at(1).toString(), opens);
}

VELMORA_TEST_MAIN(TestVersionChoices)
#include "tst_versionchoices.moc"
