#include "librarian/organisecontrol.h"
#include "library/library.h"
#include "library/schema/sqltransaction.h"
#include "records/currentdatabase.h"
#include "records/matcher.h"
#include "records/recordsfolder.h"
#include "common/settings.h"
#include "albumdbfixture.h"
#include "libraryfixture.h"
#include "testmain.h"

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

private:
    void placeAlbumDatabase();
    std::unique_ptr<Library> m_lib;
    QTemporaryDir m_mountDir;
    QTemporaryDir m_data;
};

void TestOrganiseControl::initTestCase()
{
    useRootOnlyMounts(m_mountDir);
    mb::setDataDir(m_data.path());
}

void TestOrganiseControl::init()
{
    removeLibraryFiles();
    Settings().clear();
    QDir(m_data.path()).removeRecursively();
    QVERIFY(QDir().mkpath(m_data.path()));
    mb::resetCurrentDatabaseCache();
    m_lib = std::make_unique<Library>();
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
    QVERIFY(QDir().mkpath(QFileInfo(mb::oldDatabasePath()).path()));
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789ab")}));
    mb::resetCurrentDatabaseCache();
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());
}

void TestOrganiseControl::durationTextTable_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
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
    QVERIFY(m_lib->organiseLog().isEmpty());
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
    QCOMPARE(m_lib->prepProblem(), QString());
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
        QVERIFY(beginImmediate(tx));
        QVERIFY(tx.isOpen());
        QSqlQuery(db).exec("INSERT INTO meta(key, value) VALUES('organise_test', '1')");
        // A second writer on another connection cannot begin while this one holds the lock.
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("second writer"));
            other.setDatabaseName(db.databaseName());
            other.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
            QVERIFY(other.open());
            SqlTransaction blocked(other, "blocked write");
            QVERIFY(!beginImmediate(blocked));
            QVERIFY(!blocked.isOpen());
            other.close();
        }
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
    QCOMPARE(m_lib->guiMatcher(), reader);

    QCOMPARE(editionDateOf(*reader, test::fixtureMbid(1)), QStringLiteral("2001-04-12"));
    QCOMPARE(editionDateOf(*reader, test::fixtureMbid(4)), QStringLiteral("1994"));
    QCOMPARE(editionDateOf(*reader, QStringLiteral("00000000-0000-0000-0000-000000000000")), QString());
    QCOMPARE(editionDateOf(*reader, QString()), QString());
}

VELMORA_TEST_MAIN(TestOrganiseControl)
#include "tst_organisecontrol.moc"
