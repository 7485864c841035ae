// Asking a stand-in publisher on the loopback interface what album database is on offer: every ending
// of the catalogue fetch with its words and log lines, the hourly memory, and the comparison with the
// database in use.
#include "albumdbfixture.h"
#include "cataloguefixture.h"
#include "logcollector.h"
#include "records/cataloguecheck.h"
#include "records/recordsfolder.h"
#include "testmain.h"

#include "common/settings.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <thread>

using namespace velmora;

namespace {

// An unreadable file and an empty one both come back as an empty array, so a missing signature
// file shows up as a size of 0 where fetch() wants 64.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Goes into the catalogue's base and is also the fold asked of fetchCatalogue(), so in fetch()
// both sides agree and the fold never decides a row.
const QString kFold = QString(12, QLatin1Char('a'));

} // namespace

// Slots with a _data partner run once for each of its rows. The two keys are made once for the
// whole run, while init() clears the stored settings and the collected log before each row, so
// rows do not depend on what earlier ones left behind.
class TestCatalogueCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void fetch_data();
    void fetch();
    void signatureVerifyingOnTheSecondAttempt();
    void cancelDuringThePauseStops();
    void noBaseWords_data();
    void noBaseWords();
    void hourlyMemory_data();
    void hourlyMemory();
    void onOffer_data();
    void onOffer();

private:
    QTemporaryDir m_dir;
    // The only key registered with the program, so what it signs verifies.
    test::CatalogueKey m_key;
    // A well-formed key that is never registered. Its signatures have the right length and still
    // must not verify.
    test::CatalogueKey m_stranger;
    // Writes a catalogue with the given extra arguments; its bytes and signature.
    QPair<QByteArray, QByteArray> signedCatalogue(const QStringList &arguments, const test::CatalogueKey &key);
};

void TestCatalogueCheck::initTestCase()
{
    m_key = test::makeCatalogueKey(m_dir.path());
    m_stranger = test::makeCatalogueKey(m_dir.path(), QStringLiteral("stranger"));
    // Stops the run here if key making failed, before a later test could mistake a missing key for
    // a refused signature.
    QCOMPARE(m_key.publicKey.size(), 32);
#if VELMORA_DEVELOPER_SWITCHES
    mb::addTrustedCatalogKeyTest(m_key.publicKey);
#else
    // A skip in initTestCase() skips the whole class, so noBaseWords(), hourlyMemory() and
    // onOffer() do not run in such a build either, though they use no key.
    QSKIP("the stand-in publisher's key reaches the program only in a developer build");
#endif
}

void TestCatalogueCheck::cleanupTestCase()
{
#if VELMORA_DEVELOPER_SWITCHES
    mb::addTrustedCatalogKeyTest(QByteArray());
#endif
}

void TestCatalogueCheck::init()
{
    // The highest serial seen and the remembered check are stored settings. Without this the
    // rollback row would leave serial 30 behind, and the rows after it, whose catalogues carry 20,
    // would be refused as too old.
    Settings().remove(QStringLiteral("mb"));
    // The tests compare exact counts of log lines, and cancelDuringThePauseStops() waits for a
    // line with "(attempt 1)"; one left from an earlier test would set off the cancel too soon.
    test::LogCollector::clear();
}

QPair<QByteArray, QByteArray> TestCatalogueCheck::signedCatalogue(const QStringList &arguments,
                                                                  const test::CatalogueKey &key)
{
    // Static, so the number keeps rising over all rows and each call writes a file of its own:
    // catalog-1.json, catalog-2.json and so on.
    static int n = 0;
    const QString path = m_dir.path() + QStringLiteral("/catalog-%1.json").arg(++n);
    // The name inside the catalogue is catalog.json whatever the file on disk is called, because
    // the fetch compares that name with the end of the address it asked, /catalog.json.
    if (!test::writeCatalogue(key, path, QStringList{QStringLiteral("--name"), QStringLiteral("catalog.json")} + arguments))
        return {};
    return {readFile(path), readFile(path + QStringLiteral(".sig"))};
}

// The column "how" is a keyword that fetch() turns into one change to an otherwise sound set-up.
// An empty "text" or "logged" means that fetch() does not check it. "serialAfter" is the serial
// that must be remembered afterwards: 20 when the catalogue was accepted, 0 when it was not.
void TestCatalogueCheck::fetch_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("ending");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("logged");
    QTest::addColumn<qint64>("serialAfter");

    // Shared by four different refusals, so each of those rows also names the log line that tells
    // its cause.
    const QString generic = QStringLiteral("Couldn't check for a newer album database. Try again later.");
    const QString unreachable = QStringLiteral("Velmora cannot reach the album database. Check the connection and try "
                                               "again. Nothing has been downloaded yet.");
    QTest::newRow("a sound signed catalogue") << "good" << int(mb::CatalogueFetch::Chosen) << QString() << QString()
                                              << qint64(20);
    QTest::newRow("the empty default address: none is published, and the connection is not blamed")
        << "empty" << int(mb::CatalogueFetch::Failed)
        << "No album database is published for this build of Velmora yet. One can be installed by hand with "
           "scripts/make-demo-albumdb.py (the README says how)."
        << QString() << qint64(0);
    QTest::newRow("plain http to another host")
        << "insecure" << int(mb::CatalogueFetch::Failed)
        << "The album database was offered over an unprotected connection. Velmora will not download it." << QString()
        << qint64(0);
    QTest::newRow("no catalogue at the address") << "404" << int(mb::CatalogueFetch::Failed) << unreachable
                                                 << QString() << qint64(0);
    QTest::newRow("no signature beside it") << "nosig" << int(mb::CatalogueFetch::Failed) << unreachable << QString()
                                            << qint64(0);
    QTest::newRow("a signature over 64 KiB")
        << "bigsig" << int(mb::CatalogueFetch::Failed) << generic
        << "[mb] the catalog or its signature is larger than allowed — refused unread" << qint64(0);
    QTest::newRow("signed by a key the program does not carry, twice")
        << "stranger" << int(mb::CatalogueFetch::Failed) << generic
        << "[mb] the catalog signature does not verify (attempt 2)" << qint64(0);
    QTest::newRow("a catalogue for another address")
        << "name" << int(mb::CatalogueFetch::Failed) << generic
        << "[mb] catalog refused: catalog says it is «other.json», asked for «catalog.json»" << qint64(0);
    // Serial 30 is noted before the fetch and the catalogue carries 20. The refusal must leave the
    // remembered value at 30, not lower it to 20.
    QTest::newRow("a catalogue older than one already seen")
        << "rollback" << int(mb::CatalogueFetch::Failed) << generic
        << "[mb] catalog refused: catalog serial 20 is older than 30 already seen" << qint64(30);
    // The base is published for schema 12 while the fetch asks for 11. The catalogue itself is
    // genuine, so its serial 20 is still remembered and guards against older ones later.
    QTest::newRow("no base this build reads still raises the serial")
        << "noschema" << int(mb::CatalogueFetch::NoBaseForShape)
        << "This version of Velmora can't read any album database published today. Update Velmora and it will "
           "download the right one."
        << QString() << qint64(20);
    QTest::newRow("a stale catalogue is used with a warning")
        << "stale" << int(mb::CatalogueFetch::Chosen) << QString() << "[mb] the catalog was published" << qint64(20);
}

// Builds a sound catalogue with serial 20 and today's date, lets "how" spoil one thing about the
// content, the key, the answers or the address, then fetches once and checks the ending, the
// words, the log and the remembered serial.
void TestCatalogueCheck::fetch()
{
    QFETCH(QString, how);
    QFETCH(int, ending);
    QFETCH(QString, text);
    QFETCH(QString, logged);
    QFETCH(qint64, serialAfter);

    test::LogCollector log;
    test::CataloguePublisher publisher;
    QVERIFY(publisher.start());
    // Only the catalogue is fetched in this test, so the digests and sizes need the right form but
    // no real file behind them. The address of the database is checked again when a base is
    // chosen.
    const QString base = QStringLiteral("schema=11,epoch=0123456789ab,version=7,distill=20260307-101500,url=%1,"
                                        "sha256=%2,bytes=100,plain_sha256=%3,plain_bytes=300,fold=%4")
                             .arg(publisher.url(QStringLiteral("/db.zst")), QString(64, QLatin1Char('1')),
                                  QString(64, QLatin1Char('2')), kFold);
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // The order matters to the edits below: index 3 is the publishing date and the last entry is
    // the base.
    QStringList arguments{QStringLiteral("--serial"), QStringLiteral("20"), QStringLiteral("--published"), today,
                          QStringLiteral("--base"), base};
    if (how == "noschema")
        arguments.last().replace(QStringLiteral("schema=11"), QStringLiteral("schema=12"));
    if (how == "stale")
        arguments[3] = QDate::currentDate().addDays(-200).toString(Qt::ISODate);
    if (how == "rollback")
        mb::noteCatalogSerial(30);
    auto [body, sig] = signedCatalogue(arguments, how == "stranger" ? m_stranger : m_key);
    QVERIFY(!body.isEmpty());
    QCOMPARE(sig.size(), 64);
    // Replaces body and signature together. This catalogue is signed by the registered key and
    // served as /catalog.json, so the name inside it, other.json, is what has to get it refused.
    if (how == "name") {
        const QString path = m_dir.path() + QStringLiteral("/other.json");
        QVERIFY(test::writeCatalogue(m_key, path, {QStringLiteral("--name"), QStringLiteral("other.json")}));
        body = readFile(path);
        sig = readFile(path + QStringLiteral(".sig"));
    }
    // A path without an entry in the answers is one the publisher does not have. The "404" row
    // leaves out the catalogue and "nosig" leaves out only the signature.
    if (how != "404")
        publisher.answers["/catalog.json"] = {test::okReply(body)};
    // 64 KiB is 65536 bytes, so 65537 is the smallest signature that is over the limit.
    if (how == "bigsig")
        publisher.answers["/catalog.json.sig"] = {test::okReply(QByteArray(65537, 's'))};
    else if (how != "nosig")
        publisher.answers["/catalog.json.sig"] = {test::okReply(sig)};

    QString url = publisher.url(QStringLiteral("/catalog.json"));
    if (how == "empty")
        url.clear();
    else if (how == "insecure")
        url = QStringLiteral("http://records.example/catalog.json");

    std::atomic<bool> cancel{false};
    const mb::CatalogueFetch got = mb::fetchCatalogue(url, 11, kFold, cancel, 10000);
    QCOMPARE(int(got.ending), ending);
    if (!text.isEmpty())
        QCOMPARE(got.text, text);
    if (!logged.isEmpty())
        QCOMPARE(test::LogCollector::count(logged), 1);
    QCOMPARE(mb::rememberedCatalogSerial(), serialAfter);
    // Both addresses must be turned down before any connection is made, so the publisher has seen
    // no request.
    if (how == "empty" || how == "insecure")
        QVERIFY(publisher.asked.isEmpty());
    // The second attempt asks for the catalogue again, not just for the signature.
    if (how == "stranger")
        QCOMPARE(publisher.asked.count("/catalog.json"), 2);
    if (ending == mb::CatalogueFetch::Chosen) {
        QCOMPARE(got.base.url, publisher.url(QStringLiteral("/db.zst")));
        QCOMPARE(got.base.version, qint64(7));
        QCOMPARE(got.base.fold, kFold);
        // The bytes must come back exactly as served, not written anew from the parsed content.
        QCOMPARE(got.body, body);
        QCOMPARE(got.serial, qint64(20));
        // The stale row also ends in Chosen but has its warning in the log, so silence is required
        // of the sound catalogue alone.
        if (how == "good")
            QCOMPARE(test::LogCollector::count(QStringLiteral("[mb]")), 0);
    }
    if (ending == mb::CatalogueFetch::NoBaseForShape)
        QCOMPARE(got.body, body);
}

// The publisher gives its listed answers in turn: a damaged signature first, the true one for the
// second attempt. One failed check must therefore not end the fetch.
void TestCatalogueCheck::signatureVerifyingOnTheSecondAttempt()
{
    test::LogCollector log;
    test::CataloguePublisher publisher;
    QVERIFY(publisher.start());
    const auto [body, sig] = signedCatalogue(
        {QStringLiteral("--base"),
         QStringLiteral("schema=11,epoch=0123456789ab,version=7,distill=20260307-101500,url=https://r.example/x,"
                        "sha256=%1,bytes=100,plain_sha256=%1,plain_bytes=300")
             .arg(QString(64, QLatin1Char('1')))},
        m_key);
    QByteArray torn = sig;
    // Flips a single bit and keeps the length at 64, so the verification has to notice it and not
    // a check of the size.
    torn[0] = torn.at(0) ^ 0x40;
    publisher.answers["/catalog.json"] = {test::okReply(body)};
    publisher.answers["/catalog.json.sig"] = {test::okReply(torn), test::okReply(sig)};
    std::atomic<bool> cancel{false};
    const mb::CatalogueFetch got = mb::fetchCatalogue(publisher.url(QStringLiteral("/catalog.json")), 11, QString(),
                                                      cancel, 10000);
    QCOMPARE(int(got.ending), int(mb::CatalogueFetch::Chosen));
    QCOMPARE(test::LogCollector::count(QStringLiteral("[mb] the catalog signature does not verify (attempt 1)")), 1);
    QCOMPARE(test::LogCollector::count(QStringLiteral("does not verify (attempt 2)")), 0);
}

// The stranger's signature makes the first attempt fail for certain, which leads into the pause
// before the second. A cancel set there must end the fetch as Stopped instead of as a failure.
void TestCatalogueCheck::cancelDuringThePauseStops()
{
    test::CataloguePublisher publisher;
    QVERIFY(publisher.start());
    const auto [body, sig] = signedCatalogue({}, m_stranger);
    publisher.answers["/catalog.json"] = {test::okReply(body)};
    publisher.answers["/catalog.json.sig"] = {test::okReply(sig)};
    std::atomic<bool> cancel{false};
    // The cancel comes from another thread, as the window's does, once the first attempt has failed.
    std::thread canceller([&] {
        // The loop ends only when this log line appears, so the text here has to follow the
        // wording of the message.
        while (test::LogCollector::count(QStringLiteral("(attempt 1)")) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        cancel.store(true);
    });
    test::LogCollector log;
    const mb::CatalogueFetch got = mb::fetchCatalogue(publisher.url(QStringLiteral("/catalog.json")), 11, QString(),
                                                      cancel, 10000);
    // Joined before the first check, because a failing QCOMPARE returns from the function, and
    // destroying a thread that is still joinable ends the program.
    canceller.join();
    QCOMPARE(int(got.ending), int(mb::CatalogueFetch::Stopped));
    QCOMPARE(got.text, QStringLiteral("Stopped."));
    // Two are allowed because the canceller looks only every 10 ms, so a second request may
    // already be out when the cancel is seen.
    QVERIFY(publisher.asked.count("/catalog.json") <= 2);
}

// Only a notice above the program's own version may promise that an update helps. 1.4.0 is above
// 1.3.9, an equal version is not, and "latest" must not pass although it sorts after "1.3.9" as
// plain text.
void TestCatalogueCheck::noBaseWords_data()
{
    QTest::addColumn<QString>("notice");
    QTest::addColumn<QString>("own");
    QTest::addColumn<bool>("newerProgram");
    QTest::newRow("a newer program reads it") << "1.4.0" << "1.3.9" << true;
    QTest::newRow("the notice names this very version") << "1.3.9" << "1.3.9" << false;
    QTest::newRow("the notice is older") << "1.2" << "1.3.9" << false;
    QTest::newRow("no notice") << "" << "1.3.9" << false;
    QTest::newRow("a notice that is no version") << "latest" << "1.3.9" << false;
}

void TestCatalogueCheck::noBaseWords()
{
    QFETCH(QString, notice);
    QFETCH(QString, own);
    QFETCH(bool, newerProgram);
    const QString text = mb::noBaseForShapeText(notice, own);
    if (newerProgram)
        QCOMPARE(text, QStringLiteral("The album database has changed shape. Velmora %1 reads it - get it from "
                                      "Settings, under Velmora.")
                           .arg(notice));
    else
        QVERIFY(text.startsWith(QStringLiteral("This version of Velmora can't read any album database")));
}

// A remembered check counts only while its age is from 0 to under 3600000 ms and its key is the
// same. 59 minutes are 3540000 ms and still count; exactly one hour does not, nor does a negative
// age.
void TestCatalogueCheck::hourlyMemory_data()
{
    QTest::addColumn<qint64>("sinceCheckMs");
    QTest::addColumn<QString>("askedKey");
    QTest::addColumn<QString>("storedEpoch");
    QTest::addColumn<qint64>("storedVersion");
    QTest::addColumn<bool>("remembered");
    // The key joins the address and the schema, so a change in either one makes the earlier check
    // useless.
    const QString key = mb::checkMemoryKey(QStringLiteral("https://r.example/catalog.json"), 11);
    QTest::newRow("a minute later") << qint64(60000) << key << "0123456789ab" << qint64(3) << true;
    QTest::newRow("59 minutes later") << qint64(59 * 60000) << key << "0123456789ab" << qint64(3) << true;
    QTest::newRow("an hour later") << qint64(3600000) << key << "0123456789ab" << qint64(3) << false;
    QTest::newRow("59 minutes later for another schema")
        << qint64(59 * 60000) << mb::checkMemoryKey(QStringLiteral("https://r.example/catalog.json"), 12)
        << "0123456789ab" << qint64(3) << false;
    QTest::newRow("another address") << qint64(60000)
                                     << mb::checkMemoryKey(QStringLiteral("https://r.example/other.json"), 11)
                                     << "0123456789ab" << qint64(3) << false;
    QTest::newRow("the clock set back before the check") << qint64(-1000) << key << "0123456789ab" << qint64(3)
                                                         << false;
    // The last two digits are capitals; only lower-case hex is taken as an epoch.
    QTest::newRow("a remembered epoch that is not 12 hex digits") << qint64(60000) << key << "0123456789AB"
                                                                  << qint64(3) << false;
    QTest::newRow("a remembered version 0") << qint64(60000) << key << "0123456789ab" << qint64(0) << false;
}

void TestCatalogueCheck::hourlyMemory()
{
    QFETCH(qint64, sinceCheckMs);
    QFETCH(QString, askedKey);
    QFETCH(QString, storedEpoch);
    QFETCH(qint64, storedVersion);
    QFETCH(bool, remembered);

    // A fixed moment in milliseconds. The time is handed to both calls, so the real clock has no
    // part in the result.
    const qint64 checkedAt = 1773000000000;
    mb::CatalogBase base;
    base.schema = 11;
    base.epoch = storedEpoch;
    base.version = storedVersion;
    base.url = QStringLiteral("https://r.example/db.zst");
    mb::rememberCheck(checkedAt, mb::checkMemoryKey(QStringLiteral("https://r.example/catalog.json"), 11), base);
    mb::CatalogBase got;
    QCOMPARE(mb::rememberedCheck(checkedAt + sinceCheckMs, askedKey, &got), remembered);
    if (remembered) {
        QCOMPARE(got.epoch, storedEpoch);
        QCOMPARE(got.url, base.url);
    }
    // At the very moment of the check the age is 0, so only the altered key can make this fail. A
    // caller that does not want the base may pass a null pointer.
    QVERIFY(!mb::rememberedCheck(checkedAt, askedKey + QStringLiteral("x"), nullptr));
}

// The base on offer is fixed at epoch 0123456789ab and version 7; the rows vary the database in
// use. Only the first 12 digits of its epoch count, so 0123456789abcdef is the same epoch.
void TestCatalogueCheck::onOffer_data()
{
    QTest::addColumn<QString>("fileEpoch");
    QTest::addColumn<qint64>("fileVersion");
    QTest::addColumn<bool>("mark");
    QTest::addColumn<bool>("offered");
    QTest::newRow("the same epoch and version: up to date") << "0123456789ab" << qint64(7) << true << false;
    QTest::newRow("another version") << "0123456789ab" << qint64(6) << true << true;
    QTest::newRow("another epoch") << "ba9876543210" << qint64(7) << true << true;
    QTest::newRow("a longer epoch whose first 12 agree") << "0123456789abcdef" << qint64(7) << true << false;
    QTest::newRow("no readable mark, the file's own stamps agree") << "0123456789abcdef" << qint64(7) << false
                                                                   << false;
    QTest::newRow("no readable mark, the file's own stamps differ") << "0123456789abcdef" << qint64(8) << false
                                                                    << true;
}

void TestCatalogueCheck::onOffer()
{
    QFETCH(QString, fileEpoch);
    QFETCH(qint64, fileVersion);
    QFETCH(bool, mark);
    QFETCH(bool, offered);

    mb::CatalogBase base;
    base.epoch = QStringLiteral("0123456789ab");
    base.version = 7;
    // With no database in use, whatever is published is on offer.
    QVERIFY(mb::isOnOffer(base, QString()));

    QTemporaryDir dir;
    // The name says v7 in each row, even where the file is stamped 6 or 8, so an answer taken from
    // the name would fail those rows.
    const QString path = dir.path() + QStringLiteral("/records-0123456789ab-v7.db");
    QVERIFY(test::makeAlbumDb(path, 0, {QStringLiteral("--data-version"), QString::number(fileVersion),
                                        QStringLiteral("--id-epoch"), fileEpoch}));
    // The mark repeats the stamps of the file. Without it the same answer has to come from the
    // stamps inside the database itself.
    if (mark) {
        const QJsonObject o{{"schema", 11},          {"distill", "20260307-101500"},
                            {"data_version", double(fileVersion)}, {"id_epoch", fileEpoch},
                            {"fold", ""},            {"plain_sha256", QString(64, QLatin1Char('a'))}};
        // The file object lives only in this block, so the mark is flushed and closed before
        // isOnOffer() looks for it.
        QFile f(mb::okMarkPath(path));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(o).toJson());
    }
    QCOMPARE(mb::isOnOffer(base, path), offered);
}

VELMORA_TEST_MAIN(TestCatalogueCheck)
#include "tst_cataloguecheck.moc"
