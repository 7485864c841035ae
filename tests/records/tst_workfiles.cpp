// The record of the last placed unpacked file, placing an unpacked file under its records name, and
// reading a whole file back from the disk.
#include "albumdbfixture.h"
#include "common/settings.h"
#include "records/currentdatabase.h"
#include "records/recordsfolder.h"
#include "records/workfiles.h"
#include "testmain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

using namespace velmora;

namespace {

// Truncating on open keeps no tail of a longer earlier file, and a short write counts as a
// failure. The file closes when f leaves scope, so a caller can read the bytes back straight away.
bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Builds the unpacked download that the placing tests work on. The placed name comes from its id
// epoch and data version: the first twelve digits of 00112233445566 and version 12 give
// records-001122334455-v12.db. An empty return means the database could not be made, and callers
// check for it before going on.
QString unpackedFixture(const QString &folder, int schema = 11)
{
    const QString path = folder + QStringLiteral("/download.db.part");
    if (!test::makeAlbumDb(path, 0, {QStringLiteral("--id-epoch"), QStringLiteral("00112233445566"),
                                     QStringLiteral("--data-version"), QStringLiteral("12"), QStringLiteral("--schema"),
                                     QString::number(schema)}))
        return {};
    return path;
}

} // namespace

// Qt Test calls a slot once per row of the slot with the same name plus _data, and runs init()
// before each of those calls, so no row can lean on what an earlier one left in the data folder or
// the settings.
class TestWorkFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void unpackedMark_data();
    void unpackedMark();
    void markRoundTrip();
    void placing_data();
    void placing();
    void placingRefusesTheDatabaseInUse();
    void readBack_data();
    void readBack();
    void readBackReportsEvery32MiB();

private:
    // Lives as long as the test object, so paths repeat from one test to the next. init() empties
    // only the data folder inside it; files written beside that folder stay until a test removes
    // or truncates them.
    QTemporaryDir m_dir;
};

void TestWorkFiles::init()
{
    QVERIFY(m_dir.isValid());
    const QString data = m_dir.path() + QStringLiteral("/data");
    QDir(data).removeRecursively();
    // The data folder has to be set before recordsDir() is asked for below, since that folder is
    // created for the tests to write into.
    mb::setDataDir(data);
    // Placing uses the same target path in several tests, so a path noted as current by one of
    // them must not carry over and make a later placing refuse.
    mb::resetCurrentDatabaseCache();
    QVERIFY(QDir().mkpath(mb::recordsDir()));
    // The stored mark lives in the settings, not in the data folder, so removing the folder alone
    // would leave it for the next row to read.
    Settings s;
    s.clear();
    s.sync();
}

void TestWorkFiles::unpackedMark_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("name"); // empty: the empty mark
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("mtime");
    QTest::newRow("records file name")
        << QByteArray(R"({"name":"records-0123456789ab-v7.db","size":42,"mtime":1700000000123,"plain":"ab"})")
        << "records-0123456789ab-v7.db" << qint64(42) << qint64(1700000000123);
    // A missing number reads as -1 and spoils nothing else: the path and the mtime of 5 still come
    // through.
    QTest::newRow("no size") << QByteArray(R"({"name":"records-0123456789ab-v7.db","mtime":5})")
                             << "records-0123456789ab-v7.db" << qint64(-1) << qint64(5);
    // A refused name empties the whole mark. The stored size of 1 is dropped as well and reads as
    // -1.
    QTest::newRow("climbs to the parent") << QByteArray(R"({"name":"../../etc/passwd","size":1})") << QString()
                                          << qint64(-1) << qint64(-1);
    // The raw string holds two backslashes, which JSON decodes to one, so the name under test is
    // a\b.db.
    QTest::newRow("backslash") << QByteArray(R"({"name":"a\\b.db","size":1})") << QString() << qint64(-1)
                               << qint64(-1);
    QTest::newRow("not an object") << QByteArray("[1,2]") << QString() << qint64(-1) << qint64(-1);
    QTest::newRow("not JSON") << QByteArray("{name") << QString() << qint64(-1) << qint64(-1);
}

void TestWorkFiles::unpackedMark()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(qint64, mtime);
    {
        Settings s;
        s.setValue(QStringLiteral("mb/unpacked"), stored);
        s.sync();
    }
    const mb::UnpackedMark mark = mb::readUnpackedMark();
    // The stored name is bare and is joined to the current records folder on reading.
    QCOMPARE(mark.path, name.isEmpty() ? QString() : mb::recordsDir() + QLatin1Char('/') + name);
    QCOMPARE(mark.size, size);
    QCOMPARE(mark.mtime, mtime);
}

void TestWorkFiles::markRoundTrip()
{
    // The size is above 4294967295 and the mtime is in milliseconds, so a value cut to 32 bits on
    // the way in or out would not compare equal.
    const mb::UnpackedMark mark{mb::recordsDir() + QStringLiteral("/records-0123456789ab-v7.db"), 5000000000,
                                1700000000123, QString(64, QLatin1Char('c'))};
    mb::noteUnpacked(mark);
    const mb::UnpackedMark back = mb::readUnpackedMark();
    QCOMPARE(back.path, mark.path);
    QCOMPARE(back.size, mark.size);
    QCOMPARE(back.mtime, mark.mtime);
    QCOMPARE(back.plain, mark.plain);
    // Only the bare name is stored.
    QVERIFY(!Settings().value(QStringLiteral("mb/unpacked")).toByteArray().contains(mb::recordsDir().toUtf8()));
}

void TestWorkFiles::placing_data()
{
    QTest::addColumn<int>("schema");
    QTest::addColumn<bool>("olderFileThere");
    QTest::addColumn<QString>("error");
    // An empty error stands for a successful placing; otherwise the text must equal the reported
    // reason exactly.
    QTest::newRow("fresh") << 11 << false << QString();
    QTest::newRow("replaces an older file of the name with its mark") << 11 << true << QString();
    QTest::newRow("schema 10") << 10 << false << "schema";
}

void TestWorkFiles::placing()
{
    QFETCH(int, schema);
    QFETCH(bool, olderFileThere);
    QFETCH(QString, error);
    const QString part = unpackedFixture(mb::recordsDir(), schema);
    QVERIFY(!part.isEmpty());
    // Read before placing, because a successful placing takes the part file away and nothing would
    // be left to compare the target with.
    const QByteArray bytes = [&] {
        QFile f(part);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString target = mb::recordsDir() + QStringLiteral("/records-001122334455-v12.db");
    if (olderFileThere) {
        QVERIFY(writeAll(target, "old"));
        // SQLite takes a -wal file beside a database as that database's own journal, so one left
        // by the old file must not stay next to the new one. The ok mark likewise spoke for the
        // old content.
        QVERIFY(writeAll(target + QStringLiteral("-wal"), "old journal"));
        QVERIFY(writeAll(mb::okMarkPath(target), "{}"));
    }
    QString why;
    const QString placed = mb::placeUnpackedDatabase(part, &why);
    QCOMPARE(why, error);
    if (!error.isEmpty()) {
        QVERIFY(placed.isEmpty());
        // A refusal keeps the unpacked file where it was.
        QVERIFY(QFileInfo::exists(part));
        return;
    }
    QCOMPARE(placed, target);
    QVERIFY(!QFileInfo::exists(part));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), bytes);
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("-wal")));
    QVERIFY(!QFileInfo::exists(mb::okMarkPath(target)));
}

void TestWorkFiles::placingRefusesTheDatabaseInUse()
{
    const QString part = unpackedFixture(mb::recordsDir());
    QVERIFY(!part.isEmpty());
    const QString target = mb::recordsDir() + QStringLiteral("/records-001122334455-v12.db");
    QVERIFY(writeAll(target, "in use"));
    // This note is what makes the target count as in use. The refusal must leave both files as
    // they are: the part stays and the target keeps its old bytes.
    mb::noteCurrentDatabasePath(target);
    QString why;
    QVERIFY(mb::placeUnpackedDatabase(part, &why).isEmpty());
    QCOMPARE(why, QStringLiteral("it is the database in use; close and open Velmora first"));
    QVERIFY(QFileInfo::exists(part));
    QFile f(target);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("in use"));
}

void TestWorkFiles::readBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("stopAtOnce");
    QTest::addColumn<bool>("missing");
    QTest::newRow("empty file") << QByteArray() << false << false;
    // 17 bytes more than 4 MiB, so a tail that was dropped or hashed at the wrong length would
    // change both the count and the hash.
    QTest::newRow("over one read") << QByteArray(4194304 + 17, 'v') << false << false;
    QTest::newRow("stopped at once") << QByteArray(1000, 'v') << true << false;
    QTest::newRow("missing file") << QByteArray() << false << true;
}

void TestWorkFiles::readBack()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, stopAtOnce);
    QFETCH(bool, missing);
    const QString path = m_dir.path() + QStringLiteral("/readback.bin");
    // The rows share this path, so without the removal the missing-file row would find the content
    // of the row before it.
    QFile::remove(path);
    if (!missing)
        QVERIFY(writeAll(path, content));
    const mb::ReadBackResult r = mb::readBackFile(path, [&] { return stopAtOnce; });
    QCOMPARE(r.stopped, stopAtOnce);
    if (missing) {
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("could not open it: ")), qPrintable(r.error));
        return;
    }
    // A stop is told by the stopped flag alone: there is no error text, and no hash of a partly
    // read file is given out.
    if (stopAtOnce) {
        QVERIFY(!r.ok);
        QCOMPARE(r.bytes, qint64(0));
        QVERIFY(r.error.isEmpty());
        QVERIFY(r.sha256.isEmpty());
        return;
    }
    QVERIFY(r.ok);
    QCOMPARE(r.bytes, qint64(content.size()));
    // The empty file passes here too, with zero bytes and the SHA-256 of no data, in lowercase
    // hex.
    QCOMPARE(r.sha256, QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex()));
}

void TestWorkFiles::readBackReportsEvery32MiB()
{
    const QString path = m_dir.path() + QStringLiteral("/hundred.bin");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Sets the length without writing 100 MiB from the test.
    QVERIFY(f.resize(100 * 1048576));
    f.close();
    QList<qint64> reports;
    const mb::ReadBackResult r = mb::readBackFile(path, {}, [&](qint64 bytes) { reports << bytes; });
    QVERIFY(r.ok);
    // Reports come at 32, 64 and 96 MiB. The last 4 MiB do not fill another step, so the end of
    // the file brings no report of its own.
    QCOMPARE(reports, (QList<qint64>{33554432, 67108864, 100663296}));
}

VELMORA_TEST_MAIN(TestWorkFiles)
#include "tst_workfiles.moc"
