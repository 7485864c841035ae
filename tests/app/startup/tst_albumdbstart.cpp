// What the program does about the album database on its own, through main's wiring: nothing before
// a music folder is given; carry on an interrupted update, fetch when there is no usable database,
// say why not after repeated damage, report a file of this schema that will not open, verify an
// adopted one; a first run with no album database to be had ends with the look; and the built
// program with the empty default catalogue address tells the listener once that no album database
// is published for it and how to install one by hand.
#include "albumdbfixture.h"
#include "app/startup/albumdbstart.h"
#include "audiofixtures.h"
#include "cataloguefixture.h"
#include "childprogram.h"
#include "common/settings.h"
#include "common/textfold.h"
#include "desktop/appservice.h"
#include "library/firstrun/firstrun.h"
#include "library/library.h"
#include "libraryfixture.h"
#include "logcollector.h"
#include "records/catalogue.h"
#include "records/currentdatabase.h"
#include "records/mbdownload.h"
#include "records/recordsfiles.h"
#include "records/recordsfolder.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSettings>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <csignal>
#include <thread>

namespace velmora {

struct MbDownloadProbe
{
    static bool start(MbDownload &d, std::function<void()> job) { return d.tryStart(std::move(job)); }
    static void sayFinished(MbDownload &d, bool ok, const QString &text) { d.sayFinished(ok, text); }
};

} // namespace velmora

using namespace velmora;

namespace {

const QString kEpoch = QStringLiteral("0123456789ab");
const QString unreachable = QStringLiteral(
    "Velmora cannot reach the album database. Check the connection and try again. Nothing has been downloaded yet.");
// Nobody listens there: a fetch that starts ends at once, unable to reach it.
const QString deadAddress = QStringLiteral("http://127.0.0.1:9/catalog.json");

bool makeOld(const QStringList &extra = {})
{
    return QDir().mkpath(QFileInfo(mb::oldDatabasePath()).absolutePath())
           && test::makeAlbumDb(mb::oldDatabasePath(), 0,
                                QStringList{"--id-epoch", kEpoch, "--data-version", "3"} + extra);
}

// A records file made current by its mark and pointer; adopted from elsewhere and not yet checked
// when asked.
bool makeCurrentRecords(bool awaitingCheck)
{
    const QString path = mb::recordsFilePath(kEpoch, 4);
    if (!QDir().mkpath(mb::recordsDir())
        || !test::makeAlbumDb(path, 0, {"--id-epoch", kEpoch, "--data-version", "4"}))
        return false;
    mb::OkMark mark = mb::markOfStamps(mb::readDatabaseStamps(path));
    mark.adopted = true;
    mark.checked = !awaitingCheck;
    return mb::writeOkMark(path, mark) && mb::writeCurrentPointer(path) && mb::isAwaitingCheck(path) == awaitingCheck;
}

// The lines of the decision itself (opening a database logs lines of its own).
int decisionLines()
{
    int n = 0;
    for (const char *line : {"[mb] fetching", "[mb] resuming", "[mb] not fetching", "[mb] the album database can't",
                             "[mb] checking the adopted"})
        n += test::LogCollector::count(QString::fromUtf8(line));
    return n;
}

} // namespace

class TestAlbumDbStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void decision_data();
    void decision();
    void nothingWhileAJobRuns();
    void wiringWaitsForAFolderAndSaysOnceThatNoneIsPublished();
    void successStartsTheLibrarian();
    void firstRunKeepsTheComputerAwake();
    void programWithoutACatalogueAddress();
    void firstRunWithNothingToWaitFor_data();
    void firstRunWithNothingToWaitFor();

private:
    QTemporaryDir m_music;
};

void TestAlbumDbStart::init()
{
    test::lib::removeLibraryFiles();
    Settings settings;
    settings.clear();
    settings.sync();
    QDir(mb::dataDir()).removeRecursively();
    mb::resetCurrentDatabaseCache();
    main::forgetAlbumDatabaseDecision();
    test::LogCollector::clear();
}

void TestAlbumDbStart::decision_data()
{
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<bool>("decided");
    QTest::addColumn<bool>("noDatabase");
    QTest::addColumn<bool>("olderVersion");
    QTest::addColumn<bool>("cannotOpen");
    QTest::addColumn<QString>("failure");
    QTest::addColumn<bool>("starts");

    const QString fetching = QStringLiteral("[mb] fetching the album database from %1 — it is not here").arg(deadAddress);
    QTest::newRow("no database at all") << "none" << fetching << false << true << false << false << QString() << true;
    QTest::newRow("only an older schema on disk")
        << "older" << fetching << false << false << true << false << QString() << true;
    QTest::newRow("an interrupted update")
        << "target" << "[mb] resuming the album database update that was interrupted" << true << true << false << false
        << QString() << true;
    QTest::newRow("an interrupted update after two damaged downloads, a usable database in use")
        << "target+damaged+usable" << QString() << true << false << false << false << QString() << false;
    QTest::newRow("no database after two damaged downloads")
        << "damaged" << "[mb] not fetching on its own: the last two downloads arrived or became damaged" << false
        << true << false << false
        << "The download keeps arriving damaged. Try again later, or from another network." << false;
    QTest::newRow("this schema but it will not open, first run")
        << "broken" << "[mb] the album database can't be opened: " << true << false << false << true
        << "The album database on this computer can't be opened. Try again to download it fresh." << false;
    QTest::newRow("this schema but it will not open, set up")
        << "broken+setup" << "[mb] the album database can't be opened: " << true << false << false << true << QString()
        << false;
    // Damaged, not merely unopenable: not used again, set aside at the next start, fetched afresh now.
    QTest::newRow("this schema, a table dropped")
        << "dropped" << QStringLiteral("[mb] fetching the album database from %1 — ").arg(deadAddress)
        << false << true << false << false << QString() << true;
    QTest::newRow("adopted and waiting for its check")
        << "awaiting" << "[mb] checking the adopted album database before anything is built in it" << true << false
        << false << false << QString() << true;
    QTest::newRow("a usable database") << "usable" << QString() << true << false << false << false << QString()
                                       << false;
}

void TestAlbumDbStart::decision()
{
    QFETCH(QString, disk);
    QFETCH(QString, logged);
    QFETCH(bool, decided);
    QFETCH(bool, noDatabase);
    QFETCH(bool, olderVersion);
    QFETCH(bool, cannotOpen);
    QFETCH(QString, failure);
    QFETCH(bool, starts);

    {
        Settings settings;
        settings.setValue(QStringLiteral("library/folders"), QStringList{m_music.path()});
        if (disk.startsWith("target"))
            settings.setValue(QStringLiteral("mb/target"),
                              QJsonDocument(QJsonObject{{"epoch", kEpoch}, {"version", 9}}).toJson(QJsonDocument::Compact));
        if (disk.contains("damaged"))
            settings.setValue(QStringLiteral("mb/damagedDownloads"), 2);
        if (disk.endsWith("setup"))
            settings.setValue(QStringLiteral("first/done"), true);
    }
    if (disk == "older")
        QVERIFY(makeOld({"--schema", "10"}));
    if (disk.endsWith("usable"))
        QVERIFY(makeOld());
    if (disk.startsWith("broken") || disk == "dropped")
        QVERIFY(makeCurrentRecords(false));
    if (disk == "awaiting")
        QVERIFY(makeCurrentRecords(true));
    mb::resetCurrentDatabaseCache();
    if (disk.startsWith("broken")) {
        // The file in use for this run gets something no album database may hold: the reader
        // refuses it from then on.
        QCOMPARE(mb::currentDatabasePath(), mb::recordsFilePath(kEpoch, 4));
        QVERIFY(test::alterAlbumDb(mb::recordsFilePath(kEpoch, 4), {"CREATE TABLE smuggled(x)"}));
    }
    if (disk == "dropped")
        QVERIFY(test::alterAlbumDb(mb::recordsFilePath(kEpoch, 4), {"DROP TABLE tracklist"}));

    test::LogCollector log;
    Library library;
    QVERIFY(!library.folders().isEmpty());
    MbDownload mbdl;
    QSignalSpy started(&mbdl, &MbDownload::changed);
    main::autoFetchAlbumDatabase(library, mbdl, deadAddress);

    QCOMPARE(decisionLines(), logged.isEmpty() ? 0 : 1);
    if (!logged.isEmpty())
        QCOMPARE(test::LogCollector::count(logged), 1);
    QCOMPARE(main::albumDatabaseDecided(), decided);
    QCOMPARE(mbdl.noDatabase(), noDatabase);
    QCOMPARE(mbdl.olderVersion(), olderVersion);
    QCOMPARE(!mbdl.cannotOpen().isEmpty(), cannotOpen);
    QCOMPARE(mbdl.active(), starts);
    if (failure.isEmpty()) {
        QVERIFY(!mbdl.failed() || starts);
    } else {
        QVERIFY(mbdl.failed());
        QCOMPARE(mbdl.errorText(), failure);
    }
    if (disk.startsWith("broken"))
        QVERIFY(QFile::exists(mb::recordsFilePath(kEpoch, 4))); // nothing is thrown away before Try again decides
    if (disk == "dropped") {
        QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] fetching the album database from %1 — the album "
                                                          "database is damaged: no such table: tracklist")
                                               .arg(deadAddress)),
                 1);
        QCOMPARE(Settings().value(QStringLiteral("mb/damagedCurrent")).toString(),
                 QFileInfo(mb::recordsFilePath(kEpoch, 4)).fileName());
        QCOMPARE(mb::currentDatabasePath(), QString());
        QVERIFY(QFile::exists(mb::recordsFilePath(kEpoch, 4)));
    }
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 30000);

    // A decision taken stays taken; one that is not is asked again.
    test::LogCollector::clear();
    main::autoFetchAlbumDatabase(library, mbdl, deadAddress);
    if (decided)
        QCOMPARE(decisionLines(), 0);
    else
        QCOMPARE(test::LogCollector::count(logged), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 30000);
}

void TestAlbumDbStart::nothingWhileAJobRuns()
{
    Settings().setValue(QStringLiteral("library/folders"), QStringList{m_music.path()});
    test::LogCollector log;
    Library library;
    MbDownload mbdl;
    std::atomic<bool> release{false};
    QVERIFY(MbDownloadProbe::start(mbdl, [&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MbDownloadProbe::sayFinished(mbdl, true, QString());
    }));
    main::autoFetchAlbumDatabase(library, mbdl, deadAddress);
    QCOMPARE(decisionLines(), 0);
    QVERIFY(!main::albumDatabaseDecided());
    QVERIFY(!mbdl.noDatabase());
    release.store(true);
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 20000);
}

void TestAlbumDbStart::wiringWaitsForAFolderAndSaysOnceThatNoneIsPublished()
{
    test::LogCollector log;
    Library library;
    QVERIFY(library.folders().isEmpty());
    MbDownload mbdl;
    QSignalSpy finished(&mbdl, &MbDownload::finished);
    main::wireAlbumDatabase(mbdl, library);
    // The default catalogue address is empty: no publisher serves one yet.
    QCOMPARE(mbdl.manifestUrl(), QString());
    QCOMPARE(mbdl.wantSchema(), 11);
    QCOMPARE(mbdl.wantFold(), QString::fromLatin1(textfold::foldRulesStamp()));
    QCOMPARE(decisionLines(), 0);
    QVERIFY(!mbdl.active());

    // No catalogue to ask: the listener hears once that none is published and how to install one,
    // and nothing about the connection.
    const QString told = QStringLiteral("[mb] no album database is published for this build");
    QDir(m_music.path()).mkpath(QStringLiteral("one"));
    library.addFolder(m_music.path() + QStringLiteral("/one"));
    QTRY_VERIFY_WITH_TIMEOUT(mbdl.failed(), 30000);
    QCOMPARE(mbdl.errorText(), MbDownload::unpublishedText());
    QVERIFY(mbdl.errorText().contains(QStringLiteral("scripts/make-demo-albumdb.py")));
    QVERIFY(!mbdl.errorText().contains(QStringLiteral("connection")));
    QVERIFY(mbdl.noDatabase());
    QVERIFY(!mbdl.active());
    QCOMPARE(test::LogCollector::count(told), 1);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] fetching")), 0);
    QVERIFY(main::albumDatabaseDecided());

    // Another change of the folders (a drive checked again) does not say it twice.
    QDir(m_music.path()).mkpath(QStringLiteral("two"));
    library.addFolder(m_music.path() + QStringLiteral("/two"));
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 60000);
    QCOMPARE(test::LogCollector::count(told), 1);
    QVERIFY(finished.isEmpty());
    QCOMPARE(test::LogCollector::count(unreachable), 0);
}

void TestAlbumDbStart::successStartsTheLibrarian()
{
    Library library;
    MbDownload mbdl;
    main::wireAlbumDatabase(mbdl, library);
    QSignalSpy log(&library, &Library::organiseLogChanged);

    // A failure leaves the librarian alone.
    QVERIFY(MbDownloadProbe::start(mbdl, [&mbdl] { MbDownloadProbe::sayFinished(mbdl, false, QStringLiteral("no")); }));
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 20000);
    QCoreApplication::processEvents();
    QCOMPARE(log.size(), 0);

    // Success reaches the organise control, which here finds no database to work with.
    QVERIFY(MbDownloadProbe::start(mbdl, [&mbdl] { MbDownloadProbe::sayFinished(mbdl, true, QString()); }));
    QTRY_VERIFY_WITH_TIMEOUT(log.size() > 0, 20000);
    QCOMPARE(library.organiseLog(), QStringList{QStringLiteral("The album database has not been downloaded yet.")});
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 20000);
}

void TestAlbumDbStart::firstRunKeepsTheComputerAwake()
{
    test::LogCollector log;
    Library library;
    MbDownload mbdl;
    AppService service(false);
    main::wireFirstRunAwake(service, library, mbdl);
    // No music folder yet: nothing is being set up.
    QVERIFY(!service.firstRunAwake());

    QDir(m_music.path()).mkpath(QStringLiteral("one"));
    library.addFolder(m_music.path() + QStringLiteral("/one"));
    QVERIFY(library.settingUp());
    QVERIFY(service.firstRunAwake());
    QCOMPARE(test::LogCollector::count(QStringLiteral("[awake] first-run work: the computer stays awake until it is done")), 1);

    // A failed download lets the computer sleep; the next claim clears the failure and keeps it awake.
    QVERIFY(MbDownloadProbe::start(mbdl, [&mbdl] { MbDownloadProbe::sayFinished(mbdl, false, QStringLiteral("no")); }));
    QTRY_VERIFY_WITH_TIMEOUT(mbdl.failed(), 20000);
    QVERIFY(!service.firstRunAwake());
    QVERIFY(MbDownloadProbe::start(mbdl, [&mbdl] { MbDownloadProbe::sayFinished(mbdl, true, QString()); }));
    QVERIFY(service.firstRunAwake());
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 20000);

    // The end of the first run.
    library.firstRun().finishSettingUp();
    QVERIFY(!service.firstRunAwake());
    QCOMPARE(test::LogCollector::count(
                 QStringLiteral("[awake] first-run work done: the computer follows its own power settings again")),
             2);
    QTRY_VERIFY_WITH_TIMEOUT(!library.scanning(), 60000);
}

void TestAlbumDbStart::programWithoutACatalogueAddress()
{
    QDir(test::childSettingsDir()).removeRecursively();
    {
        QSettings settings(test::childSettingsDir() + QStringLiteral("/Velmora.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("library/folders"), QStringList{m_music.path()});
    }
    test::ChildProgram child;
    child.start({});
    QVERIFY(child.waitUntilRunning());
    QVERIFY2(child.waitForStderr(QStringLiteral("[mb] waiting for the listener: ") + MbDownload::unpublishedText(), 30000),
             qPrintable(child.standardError()));
    // The folders are announced again once the drives have been checked; that must not say it twice.
    child.waitForStderr(QStringLiteral("[loc] drives checked again while running"), 15000);
    child.sendSignal(SIGTERM);
    QVERIFY(child.finish());
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(child.countInStderr(QStringLiteral("[mb] no album database is published for this build")), 1);
    QCOMPARE(child.countInStderr(QStringLiteral("[mb] waiting for the listener: ")), 1);
    QCOMPARE(child.countInStderr(QStringLiteral("[mb] fetching the album database from")), 0);
    QCOMPARE(child.countInStderr(unreachable), 0);
}

void TestAlbumDbStart::firstRunWithNothingToWaitFor_data()
{
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<bool>("ends");
    QTest::newRow("no catalogue named") << "none" << true;
    QTest::newRow("a catalogue with nothing this version reads") << "other schema" << true;
    // Another try may reach it: the first run waits as it always does.
    QTest::newRow("a catalogue that cannot be reached") << "dead" << false;
}

// Where no album database can be had, the look is all the first run does: it ends as the look is
// through, and nothing offers a try that cannot help. Where one may yet come, it waits for it.
void TestAlbumDbStart::firstRunWithNothingToWaitFor()
{
    QFETCH(QString, catalogue);
    QFETCH(bool, ends);

    QTemporaryDir dir;
    test::CataloguePublisher publisher;
    QString manifest;
    if (catalogue == "dead") {
        manifest = deadAddress;
    } else if (catalogue == "other schema") {
#if VELMORA_DEVELOPER_SWITCHES
        const test::CatalogueKey key = test::makeCatalogueKey(dir.path());
        QCOMPARE(key.publicKey.size(), 32);
        mb::addTrustedCatalogKeyTest(key.publicKey);
        const QString base = QStringLiteral("schema=%1,epoch=0123456789ab,version=7,distill=20260307-101500,url=%2,"
                                            "sha256=%3,bytes=100,plain_sha256=%4,plain_bytes=300,fold=%5")
                                 .arg(main::albumDatabaseSchema + 1)
                                 .arg(QStringLiteral("http://127.0.0.1:9/db.zst"), QString(64, QLatin1Char('1')),
                                      QString(64, QLatin1Char('2')), QString::fromLatin1(textfold::foldRulesStamp()));
        const QString path = dir.filePath(QStringLiteral("catalog.json"));
        QVERIFY(test::writeCatalogue(key, path,
                                     {QStringLiteral("--name"), QStringLiteral("catalog.json"), QStringLiteral("--serial"),
                                      QStringLiteral("20"), QStringLiteral("--published"),
                                      QDate::currentDate().toString(Qt::ISODate), QStringLiteral("--base"), base}));
        QFile body(path), signature(path + QStringLiteral(".sig"));
        QVERIFY(body.open(QIODevice::ReadOnly) && signature.open(QIODevice::ReadOnly));
        publisher.answers["/catalog.json"] = {test::okReply(body.readAll())};
        publisher.answers["/catalog.json.sig"] = {test::okReply(signature.readAll())};
        QVERIFY(publisher.start());
        manifest = publisher.url(QStringLiteral("/catalog.json"));
#else
        QSKIP("the stand-in publisher's key reaches the program only in a developer build");
#endif
    }
    {
        Settings settings;
        settings.setValue(QStringLiteral("mb/manifest"), manifest);
    }
    const QString music = dir.filePath(QStringLiteral("music"));
    QVERIFY(test::makeTaggedFlac(music + QStringLiteral("/Anna Berg/Late/01.flac"), "Late", "Anna Berg", "One"));

    test::LogCollector log;
    Library library;
    MbDownload mbdl;
    main::wireAlbumDatabase(mbdl, library);
    QSignalSpy settled(&library, &Library::scanSettled);
    library.addFolder(music);
    QVERIFY(library.settingUp());
    QTRY_VERIFY_WITH_TIMEOUT(mbdl.failed() && !mbdl.active(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!settled.isEmpty() && !library.scanning(), 60000);
    QCOMPARE(library.albumCount(), 1);
    QCOMPARE(mbdl.errorOffersCheck(), !ends);
    QCOMPARE(main::albumDatabaseOutOfReach(mbdl), ends);
    if (ends) {
        QTRY_VERIFY_WITH_TIMEOUT(!library.settingUp(), 10000);
        QVERIFY(Settings().value(QStringLiteral("first/done")).toBool());
        QCOMPARE(test::LogCollector::count(QStringLiteral("[first] no album database can be had")), 1);
        // A later look (a folder added) finds the first run over and says nothing of it again.
        QVERIFY(test::makeTaggedFlac(dir.filePath(QStringLiteral("more/Oskar Vard/Two/01.flac")), "Two", "Oskar Vard",
                                     "Two"));
        settled.clear();
        library.addFolder(dir.filePath(QStringLiteral("more")));
        QTRY_VERIFY_WITH_TIMEOUT(!settled.isEmpty() && !library.scanning(), 60000);
        QVERIFY(!library.settingUp());
        QCOMPARE(test::LogCollector::count(QStringLiteral("[first] no album database can be had")), 1);
    } else {
        // Whatever comes after the look, the first run stays until an album database is here.
        QCoreApplication::processEvents();
        QVERIFY(library.settingUp());
        QVERIFY(!Settings().value(QStringLiteral("first/done"), false).toBool());
        QCOMPARE(test::LogCollector::count(QStringLiteral("[first] no album database can be had")), 0);
        QCOMPARE(test::LogCollector::count(QStringLiteral("[first] Velmora is set up")), 0);
    }
#if VELMORA_DEVELOPER_SWITCHES
    mb::addTrustedCatalogKeyTest(QByteArray());
#endif
    QTRY_VERIFY_WITH_TIMEOUT(!mbdl.active(), 30000);
}

VELMORA_TEST_MAIN(TestAlbumDbStart)

#include "tst_albumdbstart.moc"
