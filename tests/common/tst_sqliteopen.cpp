/*
 * Checks that openSqlite opens a connection, applies its settings and reports trouble as warnings,
 * and that its second argument sets how many milliseconds the connection waits for a lock. Tests
 * make a named Connection, take its QSqlDatabase handle, pass that to openSqlite and read the
 * settings back on the same handle, because they belong to the connection and not to the file. The
 * locking tests create the second connection inside a worker thread, as Qt ties a connection to
 * the thread that made it.
 */
#include "common/sqliteopen.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <atomic>
#include <thread>

using namespace velmora;
using velmora::test::WarningCollector;
using velmora::test::collectedWarnings;

namespace {

// Gives the first column of the first row, or an invalid QVariant if the statement fails or has no
// row. The name may carry an assignment, such as journal_mode=WAL, which SQLite answers with the
// mode now in force. The query is local, so no statement stays active afterwards.
QVariant pragmaValue(QSqlDatabase &db, const QString &name)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA ") + name) || !q.next())
        return QVariant();
    return q.value(0);
}

// One named connection that is removed again when the scope ends.
class Connection
{
public:
    // Only registers the connection. Opening is left to the test, which may use openSqlite or a
    // plain open().
    Connection(const QString &name, const QString &path) : m_name(name)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
    }
    // Qt warns when a connection is removed while handles or queries still use it, so declare
    // those after the Connection; they are then destroyed first.
    ~Connection() { QSqlDatabase::removeDatabase(m_name); }
    // Passing false keeps database() from opening the connection itself, ahead of openSqlite.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

} // namespace

class TestSqliteOpen : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void opensAndAppliesSettings();
    void missingFolder();
    void syncFollowsTheJournal_data();
    void syncFollowsTheJournal();
    void refusedSetting_data();
    void refusedSetting();
    void writerWaitsForOtherConnection();
    void noWaitReportsLockAtOnce();

private:
    // One folder serves the whole run, so a new test needs a file name that no other test uses.
    QTemporaryDir m_dir;
};

void TestSqliteOpen::opensAndAppliesSettings()
{
    WarningCollector collect;
    {
        Connection c(QStringLiteral("velmora"), m_dir.filePath(QStringLiteral("library.db")));
        QSqlDatabase db = c.db();
        QVERIFY(openSqlite(db, 8000));
        QVERIFY(db.isOpen());
        QCOMPARE(pragmaValue(db, QStringLiteral("busy_timeout")).toInt(), 8000);
        QCOMPARE(pragmaValue(db, QStringLiteral("temp_store")).toInt(), 2); // MEMORY
        // A negative cache_size counts KiB, so -8192 is 8 MiB. The journal limit counts bytes: 64
        // * 1024 * 1024 = 67108864.
        QCOMPARE(pragmaValue(db, QStringLiteral("cache_size")).toInt(), -8192);
        QCOMPARE(pragmaValue(db, QStringLiteral("journal_size_limit")).toLongLong(), 67108864LL);
        db.close();
    }
    // Compared after the inner scope, when the connection has already been closed and removed.
    QCOMPARE(collectedWarnings(), QStringList());
}

// SQLite creates a missing file but not a missing folder, so this open has to fail.
void TestSqliteOpen::missingFolder()
{
    WarningCollector collect;
    const QString path = m_dir.filePath(QStringLiteral("no-such-folder/library.db"));
    {
        Connection c(QStringLiteral("velmora_scan"), path);
        QSqlDatabase db = c.db();
        QVERIFY(!openSqlite(db, 8000));
        QVERIFY(!db.isOpen());
        QCOMPARE(collectedWarnings().size(), 1);
        // The arg() call with three values fills all markers in one pass, so a percent sign in the
        // path is not taken for a marker.
        const QString expected = QStringLiteral("[db] could not open %1 (%2): %3")
                                     .arg(QStringLiteral("velmora_scan"), path,
                                          db.lastError().text().trimmed());
        QCOMPARE(collectedWarnings().first(), expected);
        QVERIFY2(collectedWarnings().first().contains(QStringLiteral("unable to open database file")),
                 qPrintable(collectedWarnings().first()));
    }
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("no-such-folder"))));
}

void TestSqliteOpen::syncFollowsTheJournal_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("relaxed");
    // With a write-ahead log every connection commits as the library's own does, without waiting
    // for the disk; a rollback journal keeps SQLite's own setting, which a power cut cannot harm.
    QTest::newRow("write-ahead log") << "WAL" << true;
    QTest::newRow("rollback journal") << "DELETE" << false;
}

// One connection prepares the file, then openSqlite must choose the synchronous level by the
// journal it finds. Write-ahead mode is stored in the file and outlives the maker; synchronous is
// not, so the second connection starts from SQLite's own value again.
void TestSqliteOpen::syncFollowsTheJournal()
{
    QFETCH(QString, journal);
    QFETCH(bool, relaxed);
    const QString path = m_dir.filePath(QStringLiteral("sync-%1.db").arg(journal));
    int ownSetting = -1;
    {
        Connection maker(QStringLiteral("velmora_maker"), path);
        QSqlDatabase db = maker.db();
        // A plain open() leaves SQLite's defaults in place, so ownSetting is the untouched value.
        QVERIFY(db.open());
        ownSetting = pragmaValue(db, QStringLiteral("synchronous")).toInt();
        // SQLite answers with the resulting mode in lower case, hence toUpper(). A different mode
        // in the answer would mean the change was not made.
        QCOMPARE(pragmaValue(db, QStringLiteral("journal_mode=") + journal).toString().toUpper(), journal);
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t (x)")));
        db.close();
    }
    QVERIFY(ownSetting > 1); // SQLite's own is FULL or stricter
    WarningCollector collect;
    Connection c(QStringLiteral("velmora_sync"), path);
    QSqlDatabase db = c.db();
    QVERIFY(openSqlite(db, 8000));
    // With an own setting of 2 (FULL), the WAL row expects 1 and the DELETE row expects 2.
    QCOMPARE(pragmaValue(db, QStringLiteral("synchronous")).toInt(), relaxed ? 1 : ownSetting); // 1: NORMAL
    QSqlQuery q(db);
    QVERIFY2(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")), qPrintable(q.lastError().text()));
    q.finish();
    db.close();
    QCOMPARE(collectedWarnings(), QStringList());
}

void TestSqliteOpen::refusedSetting_data()
{
    QTest::addColumn<bool>("holdLock");
    QTest::addColumn<QString>("reason");
    // The page-cache setting is the one that reads the file's header, so it is the one refused
    // when the file is not a database or another connection holds it exclusively.
    // Qt joins SQLite's message and its own, as the query's error text.
    QTest::newRow("not a database") << false << "file is not a database";
    QTest::newRow("held exclusively, no wait") << true << "database is locked";
}

// A refused setting is a warning and not a failed open: openSqlite still returns true and the
// handle stays open.
void TestSqliteOpen::refusedSetting()
{
    QFETCH(bool, holdLock);
    QFETCH(QString, reason);
    const QString path = m_dir.filePath(QStringLiteral("refused-%1.db").arg(QTest::currentDataTag()));
    QFile::remove(path);

    Connection holder(QStringLiteral("velmora_holder"), path);
    QSqlDatabase other = holder.db();
    if (holdLock) {
        QVERIFY(other.open());
        QSqlQuery q(other);
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x)")));
        // The lock belongs to the connection's transaction and not to this query, so it is still
        // held after the block ends.
        QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
    } else {
        // The file is closed, and its bytes written out, when this block ends, before openSqlite
        // reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4096, 'z'));
    }

    WarningCollector collect;
    Connection c(QStringLiteral("velmora_refused"), path);
    QSqlDatabase db = c.db();
    // With the lock held, a wait of 8000 would make the refused statement block for eight seconds
    // before failing.
    QVERIFY(openSqlite(db, holdLock ? 0 : 8000));
    QVERIFY(db.isOpen());
    QCOMPARE(collectedWarnings(), QStringList{QStringLiteral("[db] cache_size failed: %1 Unable to execute statement").arg(reason)});
    // The statements before and after the refused one still ran.
    QCOMPARE(pragmaValue(db, QStringLiteral("busy_timeout")).toInt(), holdLock ? 0 : 8000);
    QCOMPARE(pragmaValue(db, QStringLiteral("journal_size_limit")).toLongLong(), 67108864LL);
    QCOMPARE(pragmaValue(db, QStringLiteral("temp_store")).toInt(), 2);

    if (holdLock) {
        // Once the lock is gone the connection is used as it is, with SQLite's own page cache.
        QSqlQuery(other).exec(QStringLiteral("COMMIT"));
        other.close();
        QSqlQuery q(db);
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO t VALUES (1)")), qPrintable(q.lastError().text()));
        // The refused setting is not tried again later: -2000 is SQLite's default of 2000 KiB, not
        // the -8192 that openSqlite asks for.
        QCOMPARE(pragmaValue(db, QStringLiteral("cache_size")).toInt(), -2000);
    }
    db.close();
    other.close();
}

// One connection holds the write lock while a second, in a worker, tries to insert. The second
// must wait and then succeed, which fits its 8000 ms because the first commits after about 200 ms.
// The worker only records its results; join() makes the plain variables ready to be read here.
void TestSqliteOpen::writerWaitsForOtherConnection()
{
    const QString path = m_dir.filePath(QStringLiteral("contended.db"));
    Connection first(QStringLiteral("velmora"), path);
    QSqlDatabase db = first.db();
    QVERIFY(openSqlite(db, 8000));
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (who TEXT)")));
    // IMMEDIATE takes the write lock at once, yet other connections can still open and read the
    // file, so the worker gets as far as its insert.
    QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
    QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES ('first')")));

    std::atomic<bool> started{false};
    std::atomic<bool> committed{false};
    std::atomic<bool> insertedAfterCommit{false};
    bool opened = false;
    bool inserted = false;
    int otherTimeout = -1;
    QString error;
    std::thread worker([&] {
        Connection second(QStringLiteral("velmora_worker"), path);
        QSqlDatabase wdb = second.db();
        opened = openSqlite(wdb, 8000);
        otherTimeout = pragmaValue(wdb, QStringLiteral("busy_timeout")).toInt();
        QSqlQuery w(wdb);
        // Set once the connection is open, so that the main thread's pause covers the insert and
        // not the opening.
        started = true;
        inserted = w.exec(QStringLiteral("INSERT INTO t VALUES ('second')"));
        insertedAfterCommit = committed.load();
        error = w.lastError().text();
        wdb.close();
    });
    while (!started)
        std::this_thread::yield();
    // Give the worker's insert time to reach the lock before the first writer lets go.
    QTest::qSleep(200);
    // Set before COMMIT. If it were set afterwards, the worker could finish its insert and still
    // read false, although it had waited.
    committed = true;
    QVERIFY(q.exec(QStringLiteral("COMMIT")));
    worker.join();

    QVERIFY(opened);
    QCOMPARE(otherTimeout, 8000);
    QVERIFY2(inserted, qPrintable(error));
    QVERIFY(insertedAfterCommit);
    QVERIFY(q.exec(QStringLiteral("SELECT group_concat(who, ',') FROM (SELECT who FROM t ORDER BY rowid)")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("first,second"));
    q.finish();
    db.close();
}

// The same contest with no wait: the first connection keeps its lock until the worker has ended,
// so the insert can only fail.
void TestSqliteOpen::noWaitReportsLockAtOnce()
{
    const QString path = m_dir.filePath(QStringLiteral("nowait.db"));
    Connection first(QStringLiteral("velmora"), path);
    QSqlDatabase db = first.db();
    QVERIFY(openSqlite(db, 8000));
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (x)")));
    QVERIFY(q.exec(QStringLiteral("BEGIN IMMEDIATE")));

    // These start values are ones the final checks reject, so a worker that returns early because
    // its open failed makes the test fail.
    bool inserted = true;
    int otherTimeout = -1;
    QString error;
    std::thread worker([&] {
        Connection second(QStringLiteral("velmora_nowait"), path);
        QSqlDatabase wdb = second.db();
        if (!openSqlite(wdb, 0))
            return;
        otherTimeout = pragmaValue(wdb, QStringLiteral("busy_timeout")).toInt();
        QSqlQuery w(wdb);
        inserted = w.exec(QStringLiteral("INSERT INTO t VALUES (1)"));
        error = w.lastError().text();
        wdb.close();
    });
    // Joining before ROLLBACK keeps the lock held for the worker's whole life; releasing it
    // earlier could let the insert succeed.
    worker.join();
    QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
    q.finish();
    db.close();

    // Each connection keeps its own wait: this one was opened with none.
    QCOMPARE(otherTimeout, 0);
    QVERIFY(!inserted);
    QVERIFY2(error.contains(QStringLiteral("database is locked")), qPrintable(error));
}

VELMORA_TEST_MAIN(TestSqliteOpen)
#include "tst_sqliteopen.moc"
