// The people index and the re-identification share the librarian's thread and busy flag; the
// measuring of a record's versions serves the record page before a phone.
#include "library/details/detailsworker.h"
#include "library/library.h"
#include "records/currentdatabase.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>

#include <memory>

using namespace velmora;
using namespace velmora::test::lib;

class TestLibrarianRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void peopleIndexOnlyWhenSomebodyIsOwed();
    void reIdentifyNeedsTheDatabaseAndRecountsProposals();
    void lookAgainAsksAboutTheUnplacedAfterwards();
    void startersRefuseWhileBusy();
    void measuringRequests_data();
    void measuringRequests();
    void openingARecordAnswersOnTheGuiThread();

private:
    void placeAlbumDatabase();
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
};

void TestLibrarianRuns::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
}

void TestLibrarianRuns::init()
{
    removeLibraryFiles();
    Settings().clear();
    QDir(mb::dataDir() + "/mb").removeRecursively();
    mb::resetCurrentDatabaseCache();
    m_lib = std::make_unique<Library>();
    m_lib->waitForTidy();
}

void TestLibrarianRuns::cleanup()
{
    m_lib.reset();
    mb::resetCurrentDatabaseCache();
}

void TestLibrarianRuns::placeAlbumDatabase()
{
    QVERIFY(QDir().mkpath(mb::dataDir() + "/mb"));
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    mb::resetCurrentDatabaseCache();
}

void TestLibrarianRuns::peopleIndexOnlyWhenSomebodyIsOwed()
{
    test::LogCollector log;
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    run("INSERT INTO albums(dir, mtime, title) VALUES('@9/A', 1, 'x')");
    run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/A', 'MB_OK', 'm-a')");
    run("INSERT INTO album_person(dir, person) VALUES('@9/A', 'p-1')");
    // An unplaced record is owed nobody either.
    run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/B', 'MB_NOMATCH', NULL)");
    m_lib->indexPeople();
    QVERIFY(!m_lib->scanning());
    QCOMPARE(scanning.size(), 0);

    run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/C', 'MB_OK', 'm-c')");
    m_lib->indexPeople();
    QVERIFY(m_lib->scanning());
    QTRY_COMPARE(scanning.size(), 2);
    QVERIFY(!m_lib->scanning());
    QCOMPARE(test::LogCollector::count("[credits] who-plays-on-what: "), 1);
}

void TestLibrarianRuns::reIdentifyNeedsTheDatabaseAndRecountsProposals()
{
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    run("INSERT INTO enrich_proposal(dir, mbid, made_at) VALUES('@9/A', 'm', 1)");
    m_lib->reIdentify();
    QCOMPARE(scanning.size(), 0);
    QCOMPARE(m_lib->proposalCount(), 0);

    placeAlbumDatabase();
    QSignalSpy shelves(m_lib.get(), &Library::shelvesChanged);
    m_lib->reIdentify();
    QVERIFY(m_lib->scanning());
    QTRY_COMPARE(scanning.size(), 2);
    QCOMPARE(m_lib->proposalCount(), 1);
    QVERIFY(shelves.size() >= 1);
}

void TestLibrarianRuns::lookAgainAsksAboutTheUnplacedAfterwards()
{
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    // Without an album database nothing is set, so a later re-identification asks nothing more.
    m_lib->lookAgain();
    QCOMPARE(scanning.size(), 0);
    placeAlbumDatabase();
    m_lib->reIdentify();
    QTRY_COMPARE(scanning.size(), 2);
    QTest::qWait(100);
    QCOMPARE(scanning.size(), 2);
    QVERIFY(!m_lib->takeAskAgainPending());

    // With one: the re-identification, then an organise run that first forgets the unplaced answers.
    scanning.clear();
    test::LogCollector log;
    m_lib->lookAgain();
    QTRY_COMPARE(scanning.size(), 4);
    QTRY_VERIFY(!m_lib->scanning());
    // The organise run took the request and forgot the unplaced answers first.
    QVERIFY(!m_lib->takeAskAgainPending());
    QCOMPARE(test::LogCollector::count("[identify] asking again about "), 1);
}

void TestLibrarianRuns::startersRefuseWhileBusy()
{
    placeAlbumDatabase();
    run("INSERT INTO enrich_album(dir, mb_status, mbid) VALUES('@9/C', 'MB_OK', 'm-c')");
    m_lib->setScanning(true);
    QSignalSpy scanning(m_lib.get(), &Library::scanningChanged);
    m_lib->indexPeople();
    m_lib->reIdentify();
    m_lib->lookAgain();
    m_lib->askAgainUnresolved();
    QTest::qWait(100);
    QCOMPARE(scanning.size(), 0);
    QVERIFY(!m_lib->takeAskAgainPending());
    m_lib->setScanning(false);
}

void TestLibrarianRuns::openingARecordAnswersOnTheGuiThread()
{
    // With or without a family, and for a folder the library does not know, the answer names the
    // folder asked about; the family's default version is not known in this build.
    run("INSERT INTO albums(dir, mtime, title, artist, family) VALUES('@9/F', 1, 't', 'a', 'fam')");
    run("INSERT INTO albums(dir, mtime, title, artist) VALUES('@9/G', 1, 't', 'a')");
    QSignalSpy answers(m_lib.get(), &Library::versionToOpen);
    for (const QString &dir : {QStringLiteral("@9/F"), QStringLiteral("@9/G"), QStringLiteral("@9/none")}) {
        m_lib->versionToOpenLater(dir);
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 20000);
        QCOMPARE(answers.constFirst().at(0).toString(), dir);
        QCOMPARE(answers.constFirst().at(1).toString(), dir);
        answers.clear();
    }
    // An answer that comes after the library is gone is dropped.
    m_lib->versionToOpenLater(QStringLiteral("@9/G"));
    m_lib.reset();
    QTest::qWait(200);
}

void TestLibrarianRuns::measuringRequests_data()
{
    // Each step: "page:<dir>" or "remote:<dir>", then the request that stands afterwards.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("requests");
    QTest::newRow("the page wins over a phone, and the phone comes back")
        << QStringList{"remote:@9/Phone", "page:@9/Page", "page:"} << QStringList{"@9/Phone", "@9/Page", "@9/Phone"};
    QTest::newRow("a phone does not hide the page")
        << QStringList{"page:@9/Page", "remote:@9/Phone"} << QStringList{"@9/Page", "@9/Page"};
    QTest::newRow("both withdrawn")
        << QStringList{"page:@9/Page", "remote:@9/Phone", "page:", "remote:"} << QStringList{"@9/Page", "@9/Page", "@9/Phone", ""};
}

void TestLibrarianRuns::measuringRequests()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, requests);
    for (int i = 0; i < steps.size(); ++i) {
        const QString who = steps.at(i).section(':', 0, 0);
        const QString dir = steps.at(i).section(':', 1);
        if (who == "page")
            m_lib->measureVersions(dir);
        else
            m_lib->details().measureVersionsForRemote(dir);
        QCOMPARE(m_lib->details().measureRequest(), requests.at(i));
    }
}

VELMORA_TEST_MAIN(TestLibrarianRuns)
#include "tst_librarianruns.moc"
