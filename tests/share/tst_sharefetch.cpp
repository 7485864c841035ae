// What a guest's downloads count for: hourly rows that merge within the hour, the 24-hour window's
// edge, the allowances with the bytes still pending, and a write that fails while another writer
// holds the library: the bytes stay pending, count against the allowance and are written with the
// guest's next note.
#include "share/sharetree.h"
#include "library/schema/sharetables.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

using namespace velmora;
using namespace velmora::sharestore;

namespace {

const QString shareA = QStringLiteral("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
const QString shareB = QStringLiteral("bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
const QString phone1 = QStringLiteral("MTExMTExMTExMTExMTExMTExMTExMTExMTExMTExMTE=");
const QString phone2 = QStringLiteral("MjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjIyMjI=");
constexpr qint64 now = 1800000000; // a fixed clock: every window edge is exact
const char failureWarning[] = "[share] η καταγραφή κατεβάσματος απέτυχε";

QSqlDatabase openStore(const QTemporaryDir &dir, const QString &name, int busyMs)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(dir.filePath(QStringLiteral("library.db")));
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyMs));
    if (db.open())
        ensureSchema(db);
    return db;
}

QStringList fetchRows(QSqlDatabase &db)
{
    QStringList rows;
    QSqlQuery query(QStringLiteral("SELECT share_id,device_key,node,at,bytes,hour FROM share_fetch ORDER BY hour, node"), db);
    while (query.next()) {
        QStringList row;
        for (int i = 0; i < 6; ++i)
            row << query.value(i).toString();
        rows << row.join(QLatin1Char('|'));
    }
    return rows;
}

} // namespace

class TestShareFetch : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void rowsMergeWithinTheHour();
    void windowEdge_data();
    void windowEdge();
    void allowancesLessPending();
    void unreadableSums();
    void failedWriteStaysPending();
    void olderTableIsCountedAfterTheUpgrade();

private:
    QTemporaryDir *m_dir = nullptr;
    QSqlDatabase m_db;
};

void TestShareFetch::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_db = openStore(*m_dir, QStringLiteral("fetch"), 8000);
    QVERIFY2(m_db.isOpen(), qPrintable(m_db.lastError().text()));
}

void TestShareFetch::cleanup()
{
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fetch"));
    delete m_dir;
    m_dir = nullptr;
}

void TestShareFetch::rowsMergeWithinTheHour()
{
    const qint64 hourStart = (now / 3600) * 3600;
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n1"), 300, hourStart + 10));
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n1"), 200, hourStart + 3000));
    // An earlier time arriving late never moves the row's time back.
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n1"), 5, hourStart + 20));
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n1"), 70, hourStart + 3600));
    // Nothing to count writes nothing and is no failure.
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n2"), 0, hourStart));
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n2"), -4, hourStart));

    const qint64 hour = hourStart / 3600;
    QCOMPARE(fetchRows(m_db),
             QStringList({QStringLiteral("%1|%2|n1|%3|505|%4").arg(shareA, phone1).arg(hourStart + 3000).arg(hour),
                          QStringLiteral("%1|%2|n1|%3|70|%4").arg(shareA, phone1).arg(hourStart + 3600).arg(hour + 1)}));
    QCOMPARE(bytesSince(m_db, shareA, hourStart + 3600), 575);
    QCOMPARE(bytesSince(m_db, shareA, phone1, hourStart + 3600), 575);
    QCOMPARE(bytesSince(m_db, shareA, phone2, hourStart + 3600), 0);
    QCOMPARE(bytesSince(m_db, shareB, hourStart + 3600), 0);
}

void TestShareFetch::windowEdge_data()
{
    QTest::addColumn<qint64>("age");
    QTest::addColumn<bool>("counted");
    QTest::newRow("exactly a day old is out") << qint64(86400) << false;
    QTest::newRow("a second younger is in") << qint64(86399) << true;
    QTest::newRow("two days old is out") << qint64(2 * 86400) << false;
    QTest::newRow("just now is in") << qint64(0) << true;
}

void TestShareFetch::windowEdge()
{
    QFETCH(qint64, age);
    QFETCH(bool, counted);
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n"), 1234, now - age));
    QCOMPARE(bytesSince(m_db, shareA, now), counted ? 1234 : 0);
    QCOMPARE(bytesSince(m_db, shareA, phone1, now), counted ? 1234 : 0);
    const Allowance left = allowanceLeft(m_db, shareA, phone1, 10000, 5000, now);
    QVERIFY(left.known);
    QCOMPARE(left.shareLeft, counted ? 10000 - 1234 : 10000);
    QCOMPARE(left.deviceLeft, counted ? 5000 - 1234 : 5000);
}

void TestShareFetch::allowancesLessPending()
{
    QVERIFY(recordFetch(m_db, shareA, phone1, QStringLiteral("n"), 300, now - 60));
    QVERIFY(recordFetch(m_db, shareA, phone2, QStringLiteral("n"), 100, now - 60));
    QVERIFY(recordFetch(m_db, shareB, phone1, QStringLiteral("n"), 9999, now - 60));

    PendingBytes pending;
    pending.insert(pendingKey(shareA, phone1), 100);
    pending.insert(pendingKey(shareB, phone2), 7);
    QCOMPARE(pendingForShare(pending, shareA), 100);
    QCOMPARE(pendingFor(pending, shareA, phone1), 100);
    QCOMPARE(pendingFor(pending, shareA, phone2), 0);

    // Phone 1's pending bytes lower the share's remainder for every guest, its own remainder alone.
    const Allowance one = quotaLeft(pending, shareA, phone1, allowanceLeft(m_db, shareA, phone1, 1000, 600, now));
    QVERIFY(one.known);
    QCOMPARE(one.shareLeft, 500);
    QCOMPARE(one.deviceLeft, 200);
    const Allowance two = quotaLeft(pending, shareA, phone2, allowanceLeft(m_db, shareA, phone2, 1000, 600, now));
    QCOMPARE(two.shareLeft, 500);
    QCOMPARE(two.deviceLeft, 500);

    // An exceeded allowance is a negative remainder, not an error.
    const Allowance over = allowanceLeft(m_db, shareB, phone1, 1000, 1000, now);
    QVERIFY(over.known);
    QCOMPARE(over.shareLeft, -8999);
}

void TestShareFetch::unreadableSums()
{
    PendingBytes pending;
    pending.insert(pendingKey(shareA, phone1), 50);
    const Allowance noDevice = allowanceLeft(m_db, shareA, QString(), 1000, 1000, now);
    QVERIFY(!noDevice.known);
    QVERIFY(!allowanceLeft(m_db, QString(), phone1, 1000, 1000, now).known);
    // An unknown allowance passes the pending bytes by: nothing may make it look usable.
    const Allowance passed = quotaLeft(pending, shareA, QString(), noDevice);
    QVERIFY(!passed.known);
    QCOMPARE(passed.shareLeft, 0);

    QSqlQuery(m_db).exec(QStringLiteral("DROP TABLE share_fetch"));
    QCOMPARE(bytesSince(m_db, shareA, now), -1);
    QCOMPARE(bytesSince(m_db, shareA, phone1, now), -1);
    QVERIFY(!allowanceLeft(m_db, shareA, phone1, 1000, 1000, now).known);
    m_db.close();
    QCOMPARE(bytesSince(m_db, shareA, now), -1);
    QVERIFY(!allowanceLeft(m_db, shareA, phone1, 1000, 1000, now).known);
}

// The failure warning is once per process, so every failing write of this program is here.
void TestShareFetch::failedWriteStaysPending()
{
    QSqlDatabase serving = openStore(*m_dir, QStringLiteral("serving"), 50);
    QVERIFY(serving.isOpen());
    QSqlQuery holder(m_db);
    QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));

    PendingBytes pending;
    {
        test::LogCollector log;
        QVERIFY(!noteFetch(pending, serving, shareA, phone1, QStringLiteral("n1"), 400, now - 100));
        QCOMPARE(test::LogCollector::count(QString::fromUtf8(failureWarning)), 1);
        QCOMPARE(pendingFor(pending, shareA, phone1), 400);
        // The sums still read while the write lock is held elsewhere; the pending bytes count.
        const Allowance left = quotaLeft(pending, shareA, phone2, allowanceLeft(serving, shareA, phone2, 1000, 1000, now));
        QVERIFY(left.known);
        QCOMPARE(left.shareLeft, 600);
        QCOMPARE(left.deviceLeft, 1000);

        QVERIFY(!noteFetch(pending, serving, shareA, phone1, QStringLiteral("n2"), 100, now - 50));
        QCOMPARE(pendingFor(pending, shareA, phone1), 500);
        // A failed note with nothing new keeps the entry as it was.
        QVERIFY(!noteFetch(pending, serving, shareA, phone1, QStringLiteral("n3"), 0, now - 40));
        QCOMPARE(pendingFor(pending, shareA, phone1), 500);
        QCOMPARE(test::LogCollector::count(QString::fromUtf8(failureWarning)), 1);
    }
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));

    // Another guest's success leaves phone 1's bytes pending.
    QVERIFY(noteFetch(pending, serving, shareA, phone2, QStringLiteral("n1"), 10, now - 30));
    QCOMPARE(pendingFor(pending, shareA, phone1), 500);
    // Phone 1's next note writes everything under the later note's node.
    QVERIFY(noteFetch(pending, serving, shareA, phone1, QStringLiteral("n4"), 25, now - 20));
    QVERIFY(!pending.contains(pendingKey(shareA, phone1)));
    QVERIFY(pending.isEmpty());
    QCOMPARE(bytesSince(serving, shareA, phone1, now), 525);
    QSqlQuery node(QStringLiteral("SELECT bytes FROM share_fetch WHERE device_key='%1' AND node='n4'").arg(phone1), serving);
    QVERIFY(node.next());
    QCOMPARE(node.value(0).toLongLong(), 525);

    {
        test::LogCollector log;
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(!recordFetch(serving, shareA, phone1, QStringLiteral("n5"), 1, now));
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        QCOMPARE(test::LogCollector::count(QString::fromUtf8(failureWarning)), 0);
    }
    serving.close();
    serving = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("serving"));
}

// A library whose transfer table predates devices and hours: its rows still count for the share,
// belong to no device, and new fetches merge by the hour as on a new table.
void TestShareFetch::olderTableIsCountedAfterTheUpgrade()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(dir.filePath(QStringLiteral("library.db")));
        QVERIFY(old.open());
        QSqlQuery query(old);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE share_fetch(share_id TEXT, node TEXT, at INTEGER, bytes INTEGER)")));
        QVERIFY(query.exec(QStringLiteral("INSERT INTO share_fetch VALUES('%1','n',%2,700),('%1','n',%2,50)").arg(shareA).arg(now - 10)));
        ensureSchema(old);
        QVERIFY(recordFetch(old, shareA, phone1, QStringLiteral("n"), 30, now - 5));
        QVERIFY(recordFetch(old, shareA, phone1, QStringLiteral("n"), 20, now - 4));
        QCOMPARE(bytesSince(old, shareA, now), 800);
        QCOMPARE(bytesSince(old, shareA, phone1, now), 50);
        QVERIFY(query.exec(QStringLiteral("SELECT COUNT(*) FROM share_fetch")) && query.next());
        QCOMPARE(query.value(0).toInt(), 3);
        query.finish();
        const Allowance left = allowanceLeft(old, shareA, phone1, 1000, 100, now);
        QVERIFY(left.known);
        QCOMPARE(left.shareLeft, 200);
        QCOMPARE(left.deviceLeft, 50);
        old.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
}

VELMORA_TEST_MAIN(TestShareFetch)
#include "tst_sharefetch.moc"
