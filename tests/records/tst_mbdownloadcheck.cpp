// The download object's check for a newer album database and its weekly look at the program notice,
// against a stand-in publisher on the loopback interface: what the window sees at the end of a
// check, the hour during which an answer is remembered, failures that leave the last answer alone,
// the records folder held by another process, and the week between looks. Also the reading of the
// program notice itself.
#include "albumdbfixture.h"
#include "albumdbpublisher.h"
#include "cataloguefixture.h"
#include "logcollector.h"
#include "records/appnotice.h"
#include "records/catalogue.h"
#include "records/currentdatabase.h"
#include "records/mbdownload.h"
#include "records/recordsfolder.h"
#include "records/recordsfolderlock.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace velmora {

// Reaches members of MbDownload that the tests need beside its ordinary calls. Each function
// forwards straight to one of them, so the behaviour seen through the probe is that of the object
// itself.
struct MbDownloadProbe
{
    // A thread stays joinable after its work has ended until somebody joins it, so this tells that
    // a look was started, not that it is still running.
    static bool lookStarted(const MbDownload &d) { return d.m_appWorker.joinable(); }
    static bool start(MbDownload &d, std::function<void()> job) { return d.tryStart(std::move(job)); }
    static void sayFinished(MbDownload &d, bool ok, const QString &text) { d.sayFinished(ok, text); }
};

} // namespace velmora

using namespace velmora;

namespace {

// Twelve lower-case hex digits, the form a remembered epoch must have: hourlyMemory() shows that
// the same digits with capital letters are not accepted.
const QString kEpoch = QStringLiteral("0123456789ab");
// The fold both in the published base and in setWantFold(), so the two agree wherever a test sets
// it.
const QString kFold = QString(12, QLatin1Char('a'));
// 99.0 is the version that the tests look for in appLatest() and in the message about a changed
// shape; a change here has to be made there too.
const QByteArray kNotice = R"({"linux":{"version":"99.0","date":"2026-03-01","page":"https://velmora.org/v99"}})";

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds one --base argument for publish(). The tests assert what it holds: distill
// 20260307-101500 must come out as "7 March 2026", bytes=100 as offerBytes() and plain_bytes=300
// as offerPlainBytes().
QString baseArgument(int schema = 11, const QString &epoch = kEpoch, int version = 7)
{
    // Each single arg() call fills the lowest marker still left, so the calls must keep the order
    // schema, epoch, version. The last call fills %4, %5 and %6 together.
    return QStringLiteral("schema=%1,epoch=%2,version=%3,distill=20260307-101500,url=https://r.example/db.zst,"
                          "sha256=%4,bytes=100,plain_sha256=%5,plain_bytes=300,fold=%6")
        .arg(schema)
        .arg(epoch)
        .arg(version)
        .arg(QString(64, QLatin1Char('1')), QString(64, QLatin1Char('2')), kFold);
}

// Counts fetches of the catalogue itself. The space at the end of the prefix keeps
// "/catalog.json.sig" out, so a check that fetches both files counts as 1.
int catalogueRequests(const test::AlbumDbPublisher &publisher)
{
    int n = 0;
    for (const QString &line : publisher.requests())
        n += line.startsWith(QStringLiteral("/catalog.json ")) ? 1 : 0;
    return n;
}

} // namespace

class TestMbDownloadCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // QtTest calls this before each test function and before each row of a data table, so no row
    // sees the settings or the request list of the row before it.
    void init();

    void parseNotice_data();
    void parseNotice();

    void answer_data();
    void answer();
    void hourlyMemory_data();
    void hourlyMemory();
    void failureKeepsTheLastAnswer();
    void noBaseForThisShape();
    void unprotectedAddress();
    void lockHeldElsewhere();

    void weeklyLook_data();
    void weeklyLook();
    void weeklyLookWaitsForAJob();

private:
    // Serves a signed catalogue at "catalog.json" with the given extra arguments.
    bool publish(const QStringList &arguments);

    // Holds the signing key and the catalogue for the whole run, across all tests; init() does not
    // touch it.
    QTemporaryDir m_dir;
    test::CatalogueKey m_key;
    // Made in initTestCase() and shared by the tests. Members are destroyed in reverse order, so
    // the publisher goes before the folder and the key.
    std::unique_ptr<test::AlbumDbPublisher> m_publisher;
};

// Key first, publisher second. In a build without the developer switches QSKIP returns from here,
// m_publisher stays null and QtTest runs none of the tests, parseNotice() included, although that
// one needs no publisher.
void TestMbDownloadCheck::initTestCase()
{
#if VELMORA_DEVELOPER_SWITCHES
    m_key = test::makeCatalogueKey(m_dir.path());
    // A key of the wrong size ends the run here, before it is handed to the program.
    QCOMPARE(m_key.publicKey.size(), 32);
    mb::addTrustedCatalogKeyTest(m_key.publicKey);
#else
    QSKIP("the stand-in publisher's key reaches the program only in a developer build");
#endif
    m_publisher = std::make_unique<test::AlbumDbPublisher>();
    QVERIFY2(m_publisher->isValid(), qPrintable(m_publisher->error()));
}

void TestMbDownloadCheck::cleanupTestCase()
{
#if VELMORA_DEVELOPER_SWITCHES
    mb::addTrustedCatalogKeyTest(QByteArray());
#endif
}

// Puts back the state of a first start. A leftover mb/checkAt would let the next check answer from
// memory instead of asking, and a leftover app/checkedAt would hold back the weekly look.
void TestMbDownloadCheck::init()
{
    Settings s;
    s.remove(QStringLiteral("mb"));
    s.remove(QStringLiteral("app"));
    s.sync();
    QDir(mb::dataDir()).removeRecursively();
    // Comes after the folder is removed, so that a database found by the previous row is not still
    // taken for the one in use.
    mb::resetCurrentDatabaseCache();
    // Takes away the 404 that failureKeepsTheLastAnswer() sets and leaves in place. With the
    // requests cleared too, catalogueRequests() counts from zero in each row.
    m_publisher->clearFault();
    m_publisher->clearRequests();
    test::LogCollector::clear();
}

// Writes and signs the catalogue in m_dir, then serves the file and its .sig from there. It stops
// at the first step that fails and returns false, so callers wrap it in QVERIFY; a check against a
// half-published catalogue would fail for the wrong reason.
bool TestMbDownloadCheck::publish(const QStringList &arguments)
{
    const QString path = m_dir.path() + QStringLiteral("/catalog.json");
    if (!test::writeCatalogue(m_key, path, QStringList{QStringLiteral("--name"), QStringLiteral("catalog.json")} + arguments))
        return false;
    return m_publisher->serve(QStringLiteral("catalog.json"), readFile(path))
           && m_publisher->serve(QStringLiteral("catalog.json.sig"), readFile(path + QStringLiteral(".sig")));
}

void TestMbDownloadCheck::parseNotice_data()
{
    QTest::addColumn<QByteArray>("catalogue");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("insecureBelow");
    QTest::addColumn<QString>("published");

    // Both parts go in as raw JSON text, which is why the published day carries its own quotes.
    // For example, doc("{}") gives {"published":"2026-03-02","app":{}}.
    const auto doc = [](const QByteArray &app, const QByteArray &published = "\"2026-03-02\"") {
        return QByteArray(R"({"published":)") + published + R"(,"app":)" + app + "}";
    };
    const QByteArray page = R"("page":"https://velmora.org/releases/1.5")";
    // The app object is left open on purpose: a row either closes it with "}" or first adds an
    // insecure_below member. These rows name linux, so they hold where noticePlatform() chooses
    // that member.
    const QByteArray sound = R"({"linux":{"version":"1.5","date":"2026-03-01",)" + page + "}";
    QTest::newRow("a sound notice") << doc(sound + "}") << true << "" << "2026-03-02";
    QTest::newRow("with its minimum") << doc(sound + R"(,"insecure_below":{"linux":"1.4"}})") << true << "1.4"
                                      << "2026-03-02";
    // An empty minimum counts as none and leaves the notice good, unlike the next two rows, where
    // a malformed minimum spoils the whole notice.
    QTest::newRow("an empty minimum") << doc(sound + R"(,"insecure_below":{"linux":""}})") << true << ""
                                      << "2026-03-02";
    QTest::newRow("a minimum that is no version") << doc(sound + R"(,"insecure_below":{"linux":"soon"}})") << false
                                                  << "" << "2026-03-02";
    QTest::newRow("a minimum that is no object") << doc(sound + R"(,"insecure_below":"1.4"})") << false << ""
                                                 << "2026-03-02";
    // The published day is read apart from the app member: a notice that is refused can still tell
    // the day.
    QTest::newRow("no app member keeps the day") << QByteArray(R"({"published":"2026-03-02"})") << false << ""
                                                 << "2026-03-02";
    QTest::newRow("another platform only")
        << doc(R"({"windows":{"version":"1.5","date":"2026-03-01",)" + page + "}}") << false << "" << "2026-03-02";
    QTest::newRow("a page with a port")
        << doc(R"({"linux":{"version":"1.5","date":"2026-03-01","page":"https://velmora.org:8443/r"}})") << false << ""
        << "2026-03-02";
    QTest::newRow("a page over plain http")
        << doc(R"({"linux":{"version":"1.5","date":"2026-03-01","page":"http://velmora.org/r"}})") << false << ""
        << "2026-03-02";
    QTest::newRow("a page on another host")
        << doc(R"({"linux":{"version":"1.5","date":"2026-03-01","page":"https://velmora.example/r"}})") << false << ""
        << "2026-03-02";
    QTest::newRow("a page with user information")
        << doc(R"({"linux":{"version":"1.5","date":"2026-03-01","page":"https://me@velmora.org/r"}})") << false << ""
        << "2026-03-02";
    QTest::newRow("a page of 257 characters")
        << doc(R"({"linux":{"version":"1.5","date":"2026-03-01","page":"https://velmora.org/)"
               + QByteArray(257 - 20, 'r') + "\"}}")
        << false << "" << "2026-03-02";
    QTest::newRow("no such day") << doc(R"({"linux":{"version":"1.5","date":"2026-02-30",)" + page + "}}") << false
                                 << "" << "2026-03-02";
    // The opposite of the rows above: a bad published day is dropped by itself and the notice
    // stays good.
    QTest::newRow("a published day that is none") << doc(sound + "}", "\"2 March\"") << true << "" << "";
    QTest::newRow("not JSON") << QByteArray("notice") << false << "" << "";
    // Trailing spaces are legal JSON, so only the size can be the reason for refusal. The expected
    // day is empty here, so nothing at all may be taken from a catalogue that is too large.
    QTest::newRow("over 1 MiB") << doc(sound + "}") + QByteArray(1048576, ' ') << false << "" << "";
}

void TestMbDownloadCheck::parseNotice()
{
    QFETCH(QByteArray, catalogue);
    QFETCH(bool, ok);
    QFETCH(QString, insecureBelow);
    QFETCH(QString, published);
    const mb::AppNotice notice = mb::parseAppNotice(catalogue, mb::noticePlatform());
    QCOMPARE(notice.ok, ok);
    QCOMPARE(notice.published, published);
    QCOMPARE(notice.insecure_below, insecureBelow);
    if (ok) {
        QCOMPARE(notice.version, QStringLiteral("1.5"));
        QCOMPARE(notice.date, QStringLiteral("2026-03-01"));
        QCOMPARE(notice.page, QStringLiteral("https://velmora.org/releases/1.5"));
    } else {
        // A refused notice must not leave a version or a page that a caller could show, even when
        // the published day compared above is filled in.
        QVERIFY(notice.version.isEmpty());
        QVERIFY(notice.page.isEmpty());
    }
}

// The column "current" holds the epoch of the database in use, an empty text for no database, or
// the mark "v6", which answer() turns into kEpoch with data version 6.
void TestMbDownloadCheck::answer_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("offered");
    QTest::newRow("no database in use") << "" << true;
    QTest::newRow("the same epoch and version") << kEpoch << false;
    // Only the first twelve characters are compared: "0123456789ab-extra" counts as 0123456789ab,
    // and with version 7 on both sides nothing is offered.
    QTest::newRow("a longer epoch whose first twelve match") << kEpoch + "-extra" << false;
    QTest::newRow("another epoch") << "ba9876543210" << true;
    QTest::newRow("the same epoch, another version") << "v6" << true;
}

// Follows one check from start to end: the states on the way, the answer, what is stored for the
// next hour, and the notice that came with the same catalogue.
void TestMbDownloadCheck::answer()
{
    QFETCH(QString, current);
    QFETCH(bool, offered);
    if (!current.isEmpty()) {
        const bool otherVersion = current == "v6";
        QVERIFY(QDir().mkpath(QFileInfo(mb::oldDatabasePath()).absolutePath()));
        // The catalogue offers version 7. Rows with an epoch of their own get 7 as well, so that
        // the epoch alone decides; "v6" keeps the epoch and gets 6, so that the version alone
        // decides.
        QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0,
                                  {"--id-epoch", otherVersion ? kEpoch : current, "--data-version",
                                   otherVersion ? "6" : "7"}));
        // The database was written after init() emptied the cache, so it is emptied again. The
        // comparison below makes sure the check really has this file to compare with.
        mb::resetCurrentDatabaseCache();
        QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());
    }
    QVERIFY(publish({"--serial", "20", "--base", baseArgument(), "--app", QString::fromUtf8(kNotice)}));
    const QString url = m_publisher->url(QStringLiteral("catalog.json"));

    MbDownload d;
    d.setWantFold(kFold);
    bool sawChecking = false;
    // checking() is true only in the middle of a check, while the test sits in settled.wait().
    // Sampling it at each change is how the test learns that it was ever true.
    connect(&d, &MbDownload::changed, &d, [&] { sawChecking = sawChecking || d.checking(); });
    QSignalSpy settled(&d, &MbDownload::settled);
    QSignalSpy finished(&d, &MbDownload::finished);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    d.check(url, 11);
    // Holds as soon as check() returns, before the event loop has run.
    QVERIFY(d.active());
    QVERIFY(settled.wait(30000));
    QVERIFY(sawChecking);
    QVERIFY(!d.checking());
    QVERIFY(!d.active());
    QVERIFY(!d.failed());
    QCOMPARE(finished.count(), 0); // a check only answers; it starts nothing
    QCOMPARE(d.hasOffer(), offered);
    QCOMPARE(d.upToDate(), !offered);
    QCOMPARE(d.offerDay(), QStringLiteral("7 March 2026"));
    QCOMPARE(d.offerBytes(), qint64(100));
    QCOMPARE(d.offerPlainBytes(), qint64(300));
    QCOMPARE(d.stageText(), QStringLiteral("Asking what the album database is today"));

    const Settings s;
    QVERIFY(s.value(QStringLiteral("mb/checkAt")).toLongLong() >= before);
    // The address and the schema are stored together, here as the address with "#11" after it.
    // hourlyMemory() relies on this form to plant an answer of its own.
    QCOMPARE(s.value(QStringLiteral("mb/checkFor")).toString(), url + QStringLiteral("#11"));
    const mb::CatalogBase remembered =
        mb::CatalogBase::fromJson(QJsonDocument::fromJson(s.value(QStringLiteral("mb/checkBase")).toByteArray()).object());
    QCOMPARE(remembered.epoch, kEpoch);
    QCOMPARE(remembered.version, qint64(7));
    QCOMPARE(mb::rememberedCatalogSerial(), qint64(20));
    // The same catalogue told of the newest program.
    QTRY_VERIFY(d.appKnown());
    QCOMPARE(d.appLatest(), QStringLiteral("99.0"));
    QVERIFY(!d.appCheckedAt().isEmpty());
}

// agoMs is how long before now the remembered check was made; a negative value puts it in the
// future. The remembered answer is always stored for schema 11, whatever the row asks for.
void TestMbDownloadCheck::hourlyMemory_data()
{
    QTest::addColumn<qint64>("agoMs");
    QTest::addColumn<int>("schema");
    QTest::addColumn<QString>("storedEpoch");
    QTest::addColumn<bool>("fetches");
    QTest::newRow("a minute after the last") << qint64(60000) << 11 << kEpoch << false;
    // Still within the hour, but the stored answer is for "#11" and the check asks for 12, so it
    // does not apply.
    QTest::newRow("59 minutes after, another schema") << qint64(59 * 60000) << 12 << kEpoch << true;
    // The limit itself is already too old: at 3600000 ms the catalogue is fetched again.
    QTest::newRow("an hour after") << qint64(3600000) << 11 << kEpoch << true;
    // A stamp ten minutes ahead has an age below zero. It must not pass for a recent check, or the
    // old answer would last longer than its hour.
    QTest::newRow("the clock set back before the last") << qint64(-600000) << 11 << kEpoch << true;
    QTest::newRow("a remembered epoch that is not twelve hex digits") << qint64(60000) << 11 << "0123456789AB" << true;
}

// Plants an answer that differs from the published one, then tells by the figures which of the two
// the object used: 55 bytes and 1 January 2025 from memory, 100 bytes and 7 March 2026 from the
// catalogue.
void TestMbDownloadCheck::hourlyMemory()
{
    QFETCH(qint64, agoMs);
    QFETCH(int, schema);
    QFETCH(QString, storedEpoch);
    QFETCH(bool, fetches);
    // Bases for both schemas are published, so the row that asks for 12 finds one and differs from
    // the others only in what is remembered.
    QVERIFY(publish({"--base", baseArgument(), "--base", baseArgument(12)}));
    const QString url = m_publisher->url(QStringLiteral("catalog.json"));
    {
        // A check made agoMs before now remembered another base than the catalogue's.
        mb::CatalogBase earlier = mb::CatalogBase::fromJson(QJsonObject{{"epoch", storedEpoch},
                                                                         {"version", 5},
                                                                         {"distill", "20250101-000000"},
                                                                         {"bytes", 55},
                                                                         {"plain_bytes", 66}});
        Settings s;
        s.setValue(QStringLiteral("mb/checkAt"), QDateTime::currentMSecsSinceEpoch() - agoMs);
        s.setValue(QStringLiteral("mb/checkFor"), url + QStringLiteral("#11"));
        s.setValue(QStringLiteral("mb/checkBase"), QJsonDocument(earlier.toJson()).toJson(QJsonDocument::Compact));
    }
    MbDownload d;
    d.setWantFold(kFold);
    QSignalSpy settled(&d, &MbDownload::settled);
    d.check(url, schema);
    QVERIFY(settled.wait(30000));
    QCOMPARE(catalogueRequests(*m_publisher), fetches ? 1 : 0);
    QCOMPARE(d.offerBytes(), fetches ? qint64(100) : qint64(55));
    QCOMPARE(d.offerDay(), fetches ? QStringLiteral("7 March 2026") : QStringLiteral("1 January 2025"));
    QVERIFY(d.hasOffer());
    // A remembered answer raises nothing and tells nothing of the program.
    QCOMPARE(mb::rememberedCatalogSerial() > 0, fetches);
    QCOMPARE(Settings().contains(QStringLiteral("app/checkedAt")), fetches);
}

// One good check, then one that fails. The offer from the first must survive the second, with the
// error standing beside it.
void TestMbDownloadCheck::failureKeepsTheLastAnswer()
{
    QVERIFY(publish({"--base", baseArgument()}));
    const QString url = m_publisher->url(QStringLiteral("catalog.json"));
    MbDownload d;
    d.setWantFold(kFold);
    QSignalSpy settled(&d, &MbDownload::settled);
    d.check(url, 11);
    QVERIFY(settled.wait(30000));
    QVERIFY(d.hasOffer());
    const qint64 checkAt = Settings().value(QStringLiteral("mb/checkAt")).toLongLong();

    // An hour later the catalogue is gone.
    Settings().setValue(QStringLiteral("mb/checkAt"), checkAt - 3600000);
    m_publisher->setFault(QStringLiteral("status"), 404, -1);
    QSignalSpy finished(&d, &MbDownload::finished);
    // The planted checkAt is a full hour old, so this has to ask the publisher and meets the 404
    // instead of answering from memory.
    d.checkForNewer();
    QVERIFY(finished.wait(30000));
    // The end of the check may reach the object a little after finished is raised, hence the retry
    // and not a plain QVERIFY.
    QTRY_VERIFY(!d.checking());
    QVERIFY(!d.active());
    QVERIFY(d.failed());
    QCOMPARE(d.errorText(), QStringLiteral("Velmora cannot reach the album database. Check the connection and try "
                                           "again. Nothing has been downloaded yet."));
    QVERIFY(d.errorOffersCheck());
    QVERIFY(d.hasOffer());
    QVERIFY(!d.upToDate());
    QCOMPARE(d.offerDay(), QStringLiteral("7 March 2026"));
    QCOMPARE(d.offerBytes(), qint64(100));
    // A failed check leaves the old stamp alone. Were it moved to now, the next check would answer
    // from memory for an hour without trying the publisher.
    QCOMPARE(Settings().value(QStringLiteral("mb/checkAt")).toLongLong(), checkAt - 3600000);
}

// The only base is for schema 12 while the check asks for 11. The version in the message, 99.0,
// comes from the notice in the same catalogue.
void TestMbDownloadCheck::noBaseForThisShape()
{
    QVERIFY(publish({"--serial", "31", "--base", baseArgument(12), "--app", QString::fromUtf8(kNotice)}));
    MbDownload d;
    QSignalSpy finished(&d, &MbDownload::finished);
    d.check(m_publisher->url(QStringLiteral("catalog.json")), 11);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(1).toString(),
             QStringLiteral("The album database has changed shape. Velmora 99.0 reads it - get it from Settings, under "
                            "Velmora."));
    // Asking again would bring the same answer, so this error offers no new check, unlike the
    // unreachable catalogue in failureKeepsTheLastAnswer().
    QTRY_VERIFY(!d.errorOffersCheck());
    QTRY_VERIFY(!d.checking());
    // The catalogue was sound: its serial and its notice are kept all the same.
    QCOMPARE(mb::rememberedCatalogSerial(), qint64(31));
    QTRY_VERIFY(d.appKnown());
    // No base was found, so there is no answer to remember, and the next check asks again at once.
    QVERIFY(!Settings().contains(QStringLiteral("mb/checkAt")));
}

// The refusal does not come back from check() itself but through finished, like other failures, so
// a caller needs one path only.
void TestMbDownloadCheck::unprotectedAddress()
{
    MbDownload d;
    QSignalSpy finished(&d, &MbDownload::finished);
    d.check(QStringLiteral("http://records.example/catalog.json"), 11);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("The album database was offered over an unprotected "
                                                             "connection. Velmora will not download it."));
    QTRY_VERIFY(!d.checking());
    QVERIFY(d.stageText().isEmpty()); // refused before asking anyone
}

// A second lock object in this process stands in for the other program. The check ends with
// settled and lockedElsewhere(), not with finished: a folder in use is a state to show, not a
// failure.
void TestMbDownloadCheck::lockHeldElsewhere()
{
    QVERIFY(publish({"--base", baseArgument()}));
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    mb::RecordsFolderLock other;
    QVERIFY(other.tryLock());
    MbDownload d;
    QSignalSpy settled(&d, &MbDownload::settled);
    QSignalSpy finished(&d, &MbDownload::finished);
    d.check(m_publisher->url(QStringLiteral("catalog.json")), 11);
    QVERIFY(settled.wait(30000));
    QVERIFY(d.lockedElsewhere());
    QVERIFY(!d.checking());
    QVERIFY(!d.active());
    QVERIFY(!d.failed());
    QCOMPARE(finished.count(), 0);
    // The lock is tried before the network, so a check that cannot go on asks the publisher
    // nothing.
    QCOMPARE(catalogueRequests(*m_publisher), 0);
    other.unlock();
}

void TestMbDownloadCheck::weeklyLook_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<qint64>("agoMs");
    QTest::addColumn<bool>("looks");
    // Seven days in milliseconds: 7 * 24 * 3600 * 1000. The first row is one hour short of it and
    // does not look; the second, at the full week, does.
    const qint64 week = 604800000;
    QTest::newRow("six days and 23 hours ago") << true << week - 3600000 << false;
    QTest::newRow("a week ago") << true << week << true;
    // With stored false no stamp is written and agoMs is not used for one.
    QTest::newRow("never") << false << qint64(0) << true;
    QTest::newRow("a day ahead: the clock went back") << true << qint64(-86400000) << false;
}

void TestMbDownloadCheck::weeklyLook()
{
    QFETCH(bool, stored);
    QFETCH(qint64, agoMs);
    QFETCH(bool, looks);
    QVERIFY(publish({"--serial", "40", "--base", baseArgument(), "--app", QString::fromUtf8(kNotice)}));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A negative agoMs gives a stamp ahead of now: -86400000 places it one day in the future.
    if (stored)
        Settings().setValue(QStringLiteral("app/checkedAt"), now - agoMs);
    test::LogCollector log;
    MbDownload d;
    d.setManifest(m_publisher->url(QStringLiteral("catalog.json")), 11);
    d.weeklyAppCheck();
    // Whether to look is decided within weeklyAppCheck(), so this can be asked right after the
    // call, without waiting.
    QCOMPARE(MbDownloadProbe::lookStarted(d), looks);
    if (looks) {
        // The look raises no signal that this test waits for; its line in the log marks the end,
        // and the results are read after that.
        QTRY_VERIFY_WITH_TIMEOUT(test::LogCollector::count(QStringLiteral("[app] the weekly look at the catalog: done"))
                                     == 1,
                                 30000);
        QTRY_VERIFY(d.appKnown());
        QCOMPARE(d.appLatest(), QStringLiteral("99.0"));
        QVERIFY(Settings().value(QStringLiteral("app/checkedAt")).toLongLong() >= now);
        QCOMPARE(mb::rememberedCatalogSerial(), qint64(40));
        QCOMPARE(catalogueRequests(*m_publisher), 1);
    } else {
        QCOMPARE(catalogueRequests(*m_publisher), 0);
        QVERIFY(!d.appKnown());
    }
    // A stamp in the future starts no look but is set back to the present. Left a day ahead, it
    // would put the next look eight days off instead of seven.
    if (agoMs < 0) {
        // The next look is a full week from now.
        const qint64 stored = Settings().value(QStringLiteral("app/checkedAt")).toLongLong();
        QVERIFY(stored >= now);
        QVERIFY(stored <= QDateTime::currentMSecsSinceEpoch());
    }
    // The look is not an album-database job: nothing is claimed or reported.
    QVERIFY(!d.active());
    QVERIFY(!d.failed());
}

// init() has removed app/checkedAt, so a look is due in both halves, as in the "never" row of
// weeklyLook_data(). Only the running job, and then the missing address, can hold it back.
void TestMbDownloadCheck::weeklyLookWaitsForAJob()
{
    MbDownload d;
    d.setManifest(m_publisher->url(QStringLiteral("catalog.json")), 11);
    std::atomic<bool> release{false};
    // The job spins until release is set, so the object is certain to be busy when
    // weeklyAppCheck() is called. It then reports its own end through sayFinished().
    QVERIFY(MbDownloadProbe::start(d, [&] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        MbDownloadProbe::sayFinished(d, true, QString());
    }));
    d.weeklyAppCheck();
    QVERIFY(!MbDownloadProbe::lookStarted(d));
    release.store(true);
    // The job uses release and d by reference, so the test waits here for it to end before going
    // on.
    QTRY_VERIFY_WITH_TIMEOUT(!d.active(), 20000);

    // Without a catalogue address there is nowhere to look.
    MbDownload nowhere;
    nowhere.weeklyAppCheck();
    QVERIFY(!MbDownloadProbe::lookStarted(nowhere));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the code that
// moc generates for it has to be included below.
VELMORA_TEST_MAIN(TestMbDownloadCheck)

#include "tst_mbdownloadcheck.moc"
