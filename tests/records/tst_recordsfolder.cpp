// Which album database the program uses: the "current" pointer, the marks beside the files, the
// best file when the pointer is no help, the old file, and the cache of the answer.
#include "albumdbfixture.h"
#include "records/currentdatabase.h"
#include "records/recordsfolder.h"
#include "testmain.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// Tests how the program picks its album database. addDatabase places real databases, usually with
// a mark, in a fresh records folder, and the tests then vary the pointer, the marks and the old
// file and ask currentDatabasePath for its choice. A pointer to a marked database comes first,
// then the best marked file, and the old database only when neither exists. The first answer is
// kept for the run, even an empty one, so a test must set up its files before it asks or reset the
// answer in between.
bool writeText(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A database of the curated set under `name` in the records folder, with a mark unless told not to.
bool addDatabase(const QString &name, const QString &distill, qint64 version, bool mark = true,
                 const QString &epoch = QStringLiteral("0123456789abcdef"))
{
    // `name` has to carry the same version as `version` and the first twelve characters of
    // `epoch`; otherwise the mark written below does not fit its file.
    const QString path = mb::recordsDir() + QLatin1Char('/') + name;
    if (!QDir().mkpath(mb::recordsDir())
        || !test::makeAlbumDb(path, 0, {QStringLiteral("--distill"), distill, QStringLiteral("--data-version"),
                                        QString::number(version), QStringLiteral("--id-epoch"), epoch}))
        return false;
    // Without a mark the database is complete and readable, yet it must not be chosen.
    if (!mark)
        return true;
    // The mark is put together by hand instead of with writeOkMark, so these tests check the
    // reader on its own. The epoch goes in whole, though the file name holds only twelve
    // characters of it.
    const QJsonObject o{{"schema", 11}, {"distill", distill}, {"data_version", double(version)}, {"id_epoch", epoch},
                        {"fold", ""}, {"plain_sha256", QString(64, QLatin1Char('a'))}};
    return writeText(mb::okMarkPath(path), QJsonDocument(o).toJson());
}

} // namespace

class TestRecordsFolder : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void freshComputerHasNone();
    void pointerNamesTheDatabase();
    void withoutAUsablePointerTheBestFileWins_data();
    void withoutAUsablePointerTheBestFileWins();
    void marks_data();
    void marks();
    void oldFileUsedWhereItIs();
    void cacheAnswersForTheRun();

private:
    // Replaced before each test; destroying the old object deletes its folder with all databases
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestRecordsFolder::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // Setting the folder also drops the answer kept from the test before, without which each test
    // would see its predecessor's database.
    mb::setDataDir(m_dir->path() + QStringLiteral("/velmora"));
}

void TestRecordsFolder::freshComputerHasNone()
{
    QCOMPARE(mb::currentDatabasePath(), QString());
    // Asking for the database must not create the data folder as a side effect.
    QVERIFY(!QFileInfo::exists(mb::dataDir()));
    // The ending .db is replaced, and a path without it gets .ok added. This works on the text
    // alone; the files need not exist.
    QCOMPARE(mb::okMarkPath("/r/records-0123456789ab-v3.db"), QString("/r/records-0123456789ab-v3.ok"));
    QCOMPARE(mb::okMarkPath("/r/other"), QString("/r/other.ok"));
    // Both limits belong to the range: 1 and 99999 are valid, their outer neighbours 0 and 100000
    // are not.
    for (const auto &[version, valid] : {std::pair{0, false}, {1, true}, {99999, true}, {100000, false}})
        QCOMPARE(mb::isValidDataVersion(version), valid);
}

void TestRecordsFolder::pointerNamesTheDatabase()
{
    QVERIFY(addDatabase("records-0123456789ab-v3.db", "2026-03", 3));
    // This one is marked too and newer in distill and version, so it would win if the pointer were
    // ignored.
    QVERIFY(addDatabase("records-0123456789ab-v9.db", "2026-09", 9));
    // Trailing blanks after the name are trimmed; the pointer wins over a newer file.
    QVERIFY(writeText(mb::currentPointerPath(), "records-0123456789ab-v3.db\n   "));
    QCOMPARE(mb::currentDatabasePath(), mb::recordsDir() + "/records-0123456789ab-v3.db");
}

void TestRecordsFolder::withoutAUsablePointerTheBestFileWins_data()
{
    // An empty value means that no pointer file is written at all.
    QTest::addColumn<QByteArray>("pointer");
    QTest::addColumn<QString>("expected");
    // v1 of "2026-04", v3 and v12 of "2026-05", an unmarked v20 of "2027".
    QTest::newRow("no pointer, equal distill: the greater version (as a number)") << QByteArray() << "records-0123456789ab-v12.db";
    // v20 has the newest distill of all, yet without a mark it is refused both through the pointer
    // and in the search that follows.
    QTest::newRow("pointer to a file without a mark") << QByteArray("records-0123456789ab-v20.db\n") << "records-0123456789ab-v12.db";
    QTest::newRow("pointer to a missing file") << QByteArray("records-0123456789ab-v44.db\n") << "records-0123456789ab-v12.db";
    QTest::newRow("pointer that is not a records name") << QByteArray("../elsewhere.db\n") << "records-0123456789ab-v12.db";
    // The name is valid and marked, and trailing blanks alone do no harm, as
    // pointerNamesTheDatabase shows. Here it is the length of 256 bytes that rules the pointer
    // out.
    QTest::newRow("pointer of 256 bytes") << QByteArray("records-0123456789ab-v3.db").leftJustified(256, ' ')
                                          << "records-0123456789ab-v12.db";
}

void TestRecordsFolder::withoutAUsablePointerTheBestFileWins()
{
    QFETCH(QByteArray, pointer);
    QFETCH(QString, expected);
    QVERIFY(addDatabase("records-0123456789ab-v1.db", "2026-04", 1));
    QVERIFY(addDatabase("records-0123456789ab-v3.db", "2026-05", 3));
    // Compared as text, "v3" would come after "v12"; only a comparison as numbers makes this file
    // the best.
    QVERIFY(addDatabase("records-0123456789ab-v12.db", "2026-05", 12));
    QVERIFY(addDatabase("records-0123456789ab-v20.db", "2027", 20, false));
    if (!pointer.isEmpty())
        QVERIFY(writeText(mb::currentPointerPath(), pointer));
    QCOMPARE(mb::currentDatabasePath(), mb::recordsDir() + QLatin1Char('/') + expected);
}

void TestRecordsFolder::marks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<bool>("valid");
    // True only for a valid mark that is adopted and not yet checked.
    QTest::addColumn<bool>("awaiting");
    const QByteArray good = R"({"schema":11,"distill":"d","data_version":7,"id_epoch":"0123456789ab","plain_sha256":"x"})";
    QTest::newRow("sound") << "records-0123456789ab-v7.db" << good << true << false;
    // The version in the name is read as a number, so 07 equals the 7 in the mark.
    QTest::newRow("version written 07 in the name") << "records-0123456789ab-v07.db" << good << true << false;
    // The mark's epoch only has to begin with the twelve characters in the name.
    QTest::newRow("epoch continues past twelve digits")
        << "records-0123456789ab-v7.db"
        << QByteArray(R"({"schema":11,"data_version":7,"id_epoch":"0123456789abcdef99","plain_sha256":"x"})") << true << false;
    QTest::newRow("epoch differs from the name") << "records-0123456789ab-v7.db"
                                                 << QByteArray(R"({"data_version":7,"id_epoch":"ffff456789ab"})") << false << false;
    QTest::newRow("version differs from the name") << "records-0123456789ab-v8.db" << good << false << false;
    // Name and mark agree here; the version fails because 0 lies outside the valid range.
    QTest::newRow("version out of range") << "records-0123456789ab-v0.db"
                                          << QByteArray(R"({"data_version":0,"id_epoch":"0123456789ab"})") << false << false;
    QTest::newRow("not JSON") << "records-0123456789ab-v7.db" << QByteArray("{schema") << false << false;
    // The single d gives way to 65537 - size + 1 of them, which brings the whole text to exactly
    // 65537 bytes, one more than 65536. It is still sound JSON that fits the name, so only its
    // size can rule it out.
    QTest::newRow("a mark of 65537 bytes") << "records-0123456789ab-v7.db"
                                           << QByteArray(good).replace("\"d\"", "\"" + QByteArray(65537 - good.size() + 1, 'd') + "\"")
                                           << false << false;
    // The pattern is case-sensitive: the capital R alone makes the name invalid.
    QTest::newRow("name not of the records pattern") << "Records-0123456789ab-v7.db" << good << false << false;
    QTest::newRow("adopted, waiting for its check")
        << "records-0123456789ab-v7.db"
        << QByteArray(R"({"schema":11,"data_version":7,"id_epoch":"0123456789ab","plain_sha256":"","adopted":true})") << true << true;
    QTest::newRow("adopted and checked")
        << "records-0123456789ab-v7.db"
        << QByteArray(R"({"schema":11,"data_version":7,"id_epoch":"0123456789ab","plain_sha256":"","adopted":true,"checked":true})")
        << true << false;
}

void TestRecordsFolder::marks()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, mark);
    QFETCH(bool, valid);
    QFETCH(bool, awaiting);
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    const QString path = mb::recordsDir() + QLatin1Char('/') + name;
    // readOkMark judges the name and the mark only, so the contents of the database do not matter
    // until isUsableDatabase is asked.
    QVERIFY(writeText(path, "not read here"));
    QVERIFY(writeText(mb::okMarkPath(path), mark));
    mb::OkMark read;
    QCOMPARE(mb::readOkMark(path, &read), valid);
    QCOMPARE(read.valid, valid);
    QCOMPARE(mb::isAwaitingCheck(path), awaiting);
    // A database that is not a database is never usable, whatever its mark says.
    QVERIFY(!mb::isUsableDatabase(path));
}

void TestRecordsFolder::oldFileUsedWhereItIs()
{
    QVERIFY(QDir().mkpath(mb::dataDir() + "/mb"));
    // No mark is written for the old file: it is judged by the stamps inside it alone.
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath(), 0, {QStringLiteral("--id-epoch"), QStringLiteral("0123456789abcdef")}));
    QCOMPARE(mb::readDatabaseStamps(mb::oldDatabasePath()).schema, 11);
    QVERIFY(mb::stampsUsable(mb::readDatabaseStamps(mb::oldDatabasePath())));
    QCOMPARE(mb::currentDatabasePath(), mb::oldDatabasePath());

    // A marked records file is better than the old one.
    mb::setDataDir(mb::dataDir());
    // The old file has already been given as the answer. Setting the same data folder again, just
    // above, drops that answer; without it the search would not run a second time.
    QVERIFY(addDatabase("records-0123456789ab-v2.db", "2026", 2));
    QCOMPARE(mb::currentDatabasePath(), mb::recordsDir() + "/records-0123456789ab-v2.db");

    // An old file of another schema is not used.
    QVERIFY(test::makeAlbumDb(mb::oldDatabasePath() + ".10", 0, {QStringLiteral("--schema"), QStringLiteral("10")}));
    // ok says only that the stamps could be read. Whether the schema fits is for stampsUsable to
    // decide, so a schema 10 file passes the first and fails the second.
    QVERIFY(mb::readDatabaseStamps(mb::oldDatabasePath() + ".10").ok);
    QVERIFY(!mb::stampsUsable(mb::readDatabaseStamps(mb::oldDatabasePath() + ".10")));
    QVERIFY(!mb::readDatabaseStamps(mb::oldDatabasePath() + ".missing").ok);
}

void TestRecordsFolder::cacheAnswersForTheRun()
{
    // Finding nothing is an answer too and is kept like any other, which is why the database added
    // next stays unseen.
    QCOMPARE(mb::currentDatabasePath(), QString());
    // Found once: a file that comes later is seen from the next start, or when noted.
    QVERIFY(addDatabase("records-0123456789ab-v5.db", "2026", 5));
    QCOMPARE(mb::currentDatabasePath(), QString());
    const QString added = mb::recordsDir() + "/records-0123456789ab-v5.db";
    // Noting a path replaces the kept answer directly, without a new search.
    mb::noteCurrentDatabasePath(added);
    QCOMPARE(mb::currentDatabasePath(), added);
    // Forgetting leaves an empty answer and starts no new search: v5 is on disk with a sound mark
    // and still is not returned.
    mb::forgetCurrentDatabasePath();
    QCOMPARE(mb::currentDatabasePath(), QString());
}

VELMORA_TEST_MAIN(TestRecordsFolder)
#include "tst_recordsfolder.moc"
