// How a share's albums follow the library: a folder share's rows follow its folders (never a
// sibling with a longer name), an album share loses and counts the albums that vanished, a failing
// statement rolls the whole share back, and a library held by another writer is waited for within
// the caller's budget, or not at all once the stop flag is set.
#include "share/sharetree.h"
#include "common/loc.h"
#include "library/schema/sharetables.h"
#include "../support/logcollector.h"
#include "../support/lookfixture.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using namespace velmora;
using namespace velmora::sharestore;
using velmora::test::LookFixture;

namespace {

// Fixed ids, which init() writes straight into the table, so the tests can work out the expected
// log text and pick a share by its kind.
const QString folderShare = QStringLiteral("f0000000000000000000000000000000");
const QString albumShare = QStringLiteral("a0000000000000000000000000000000");
const QString libraryShare = QStringLiteral("10000000000000000000000000000000");

} // namespace

// init() and cleanup() run around every test and every data row, so each one starts with a new
// database that holds three shares and nine albums. Nothing one row breaks can reach the next.
class TestShareReconcile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void folderShareFollowsItsFolders();
    void albumShareCountsWhatVanished_data();
    void albumShareCountsWhatVanished();
    void libraryShareNeedsNothing();
    void unknownAndEmptyIds();
    void failingStepRollsBack_data();
    void failingStepRollsBack();
    void busyBeyondTheBudget();
    void stopEndsTheWaiting();
    void writerLetsGoWithinTheBudget();
    void folderShareOfAScannedLibrary();
    void folderShareRefillsAfterTheOldAlbumTable();

private:
    bool run(const QString &sql, const QVariantList &values = {});
    QVariant value(const QString &sql, const QVariantList &values = {});
    qint64 addAlbum(const QString &dir);
    QStringList albumsOf(const QString &shareId); // the dirs of its rows, sorted
    // Tests that hold the library from a second connection open the same file through this path.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("library.db")); }

    // Held by pointer so that each test can get a new folder and drop it again.
    std::unique_ptr<QTemporaryDir> m_dir;
    QSqlDatabase m_db;
};

// Values are bound by position, in the order of the question marks. The result is false both when
// the statement cannot be prepared, as with a missing table, and when it fails to run.
bool TestShareReconcile::run(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    if (!query.prepare(sql))
        return false;
    for (const QVariant &v : values)
        query.addBindValue(v);
    const bool ok = query.exec();
    if (!ok)
        qWarning() << sql << query.lastError().text();
    return ok;
}

// Gives the first column of the first row. Without a row, or after an error, it gives a text of
// its own in place of an invalid value, so a failed comparison shows what happened.
QVariant TestShareReconcile::value(const QString &sql, const QVariantList &values)
{
    QSqlQuery query(m_db);
    query.prepare(sql);
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec() || !query.next())
        return QStringLiteral("<no row>");
    return query.value(0);
}

// Folders are unique in albums, so adding one twice fails and gives -1. Real ids begin at 1, which
// is why the callers ask for more than 0.
qint64 TestShareReconcile::addAlbum(const QString &dir)
{
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("INSERT INTO albums(dir) VALUES(?)"));
    query.addBindValue(dir);
    return query.exec() ? query.lastInsertId().toLongLong() : -1;
}

// The left join keeps rows whose album no longer exists and shows them as "gone:" and the id, for
// example "gone:9999". A row left behind is therefore seen and not silently dropped.
QStringList TestShareReconcile::albumsOf(const QString &shareId)
{
    QStringList dirs;
    QSqlQuery query(m_db);
    query.prepare(QStringLiteral("SELECT COALESCE(a.dir, 'gone:' || s.album_id) FROM share_album s "
                                 "LEFT JOIN albums a ON a.id=s.album_id WHERE s.share_id=? ORDER BY 1"));
    query.addBindValue(shareId);
    if (!query.exec())
        return {QStringLiteral("<failed>")};
    while (query.next())
        dirs << query.value(0).toString();
    return dirs;
}

void TestShareReconcile::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reconcile"));
    m_db.setDatabaseName(dbPath());
    // SQLite itself gives up on a lock after 50 ms, so the longer waits in the tests below come
    // from the reconciler's own budget. The option only counts if it is set before open().
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=50"));
    QVERIFY(m_db.open());
    // AUTOINCREMENT never hands out the id of a deleted row again, so an album that is deleted and
    // added once more surely gets a new id. Several tests rest on that.
    QVERIFY(run(QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE)")));
    ensureSchema(m_db);
    const QString insert = QStringLiteral("INSERT INTO share(id,name,created,expires,revoked,scope_kind,id_key) "
                                          "VALUES(?,'s',0,0,0,?,zeroblob(16))");
    QVERIFY(run(insert, {folderShare, QStringLiteral("folders")}));
    QVERIFY(run(insert, {albumShare, QStringLiteral("albums")}));
    QVERIFY(run(insert, {libraryShare, QStringLiteral("library")}));
    // Two folders for one share. Pop has no album row of its own, only one below it.
    QVERIFY(run(QStringLiteral("INSERT INTO share_root(share_id,path) VALUES(?,?),(?,?)"),
                {folderShare, QStringLiteral("@1/Jazz"), folderShare, QStringLiteral("@1/Pop")}));
    // Inside are a folder's own row and those that begin with the folder and a slash. In character
    // order "-" comes just before "/" and "0" just after it, so @1/Jazz-Rock and @1/Jazz0 stand at
    // the very edges of a range over "@1/Jazz/". @1/Jaz tries the reverse case, a name that is
    // only the beginning of the folder's.
    for (const char *dir : {"@1/Jazz", "@1/Jazz/A", "@1/Jazz/B/C", "@1/Pop/D",
                            // siblings whose names begin like the shared folder, on both sides of "/"
                            "@1/JazzFusion/X", "@1/Jazz-Rock", "@1/Jazz0", "@1/Jaz", "@1/Rock/E"}) {
        QVERIFY(addAlbum(QString::fromLatin1(dir)) > 0);
    }
}

void TestShareReconcile::cleanup()
{
    // Close the connection, let go of the handle, remove the name, and only then delete the folder
    // with the file in it. The name must be free again, because init() registers it anew for the
    // next test.
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("reconcile"));
    m_dir.reset();
}

void TestShareReconcile::folderShareFollowsItsFolders()
{
    const QStringList inside = {QStringLiteral("@1/Jazz"), QStringLiteral("@1/Jazz/A"), QStringLiteral("@1/Jazz/B/C"),
                                QStringLiteral("@1/Pop/D")};
    // No stop flag, and a budget of 1000 ms for a library that nobody holds.
    ReconcileOutcome first = reconcileShare(m_db, folderShare, nullptr, 1000);
    QVERIFY(first.ok);
    QVERIFY(!first.busy);
    QCOMPARE(first.added, 4);
    QCOMPARE(first.removed, 0);
    QCOMPARE(first.scope, QStringLiteral("folders"));
    QCOMPARE(first.why, QString());
    QCOMPARE(albumsOf(folderShare), inside);

    // With the library unchanged a second run finds nothing to do: rows that fit are neither
    // removed nor written again.
    const ReconcileOutcome second = reconcileShare(m_db, folderShare, nullptr, 1000);
    QVERIFY(second.ok);
    QCOMPARE(second.added, 0);
    QCOMPARE(second.removed, 0);

    // A sibling's row that crept in goes; an album written again under a new id swaps its row; an
    // album that moved out of the folders goes; none of that counts as lost.
    const qint64 sibling = value(QStringLiteral("SELECT id FROM albums WHERE dir='@1/JazzFusion/X'")).toLongLong();
    QVERIFY(run(QStringLiteral("INSERT INTO share_album(share_id,album_id) VALUES(?,?)"), {folderShare, sibling}));
    // The same folder comes back under a new id, so the share's row points to an id that is gone
    // until the next run.
    QVERIFY(run(QStringLiteral("DELETE FROM albums WHERE dir='@1/Jazz/A'")));
    QVERIFY(addAlbum(QStringLiteral("@1/Jazz/A")) > 0);
    QVERIFY(run(QStringLiteral("UPDATE albums SET dir='@1/Rock/D' WHERE dir='@1/Pop/D'")));
    const ReconcileOutcome third = reconcileShare(m_db, folderShare, nullptr, 1000);
    QVERIFY(third.ok);
    // Removed are the sibling, the old id of Jazz/A and the moved Pop/D; added is only the new id
    // of Jazz/A.
    QCOMPARE(third.removed, 3);
    QCOMPARE(third.added, 1);
    // The first three of the list, which leaves out Pop/D.
    QCOMPARE(albumsOf(folderShare), inside.mid(0, 3));
    // Losses are counted for hand-picked albums. A folder share can find its albums again by
    // itself, so its count stays at 0.
    QCOMPARE(value(QStringLiteral("SELECT lost FROM share WHERE id=?"), {folderShare}).toInt(), 0);
    // Another share's rows are not touched.
    QCOMPARE(albumsOf(albumShare), QStringList());
}

void TestShareReconcile::albumShareCountsWhatVanished_data()
{
    QTest::addColumn<int>("picked");
    QTest::addColumn<int>("vanished");
    // A QVariant and not an int, so that one row can put NULL into the column.
    QTest::addColumn<QVariant>("lostBefore");
    QTest::addColumn<bool>("ellipsis");
    QTest::newRow("two of three vanished") << 3 << 2 << QVariant(0) << false;
    // Twenty is the limit itself, so all of them are named and no ellipsis follows.
    QTest::newRow("twenty named in full") << 20 << 20 << QVariant(1) << false;
    // Of 30 albums 25 go and five stay. The warning names the first twenty ids, and the count
    // rises from 2 to 27.
    QTest::newRow("twenty-five: twenty named, then the ellipsis") << 30 << 25 << QVariant(2) << true;
    // A null variant is bound as NULL, and NULL plus a number is NULL in SQL. The new count must
    // still come out as 0 + 2 = 2.
    QTest::newRow("a lost count that was never set") << 2 << 2 << QVariant(QMetaType(QMetaType::Int)) << false;
    // With nothing gone the earlier count of 3 stays as it is, and no warning is written.
    QTest::newRow("nothing vanished") << 4 << 0 << QVariant(3) << false;
}

void TestShareReconcile::albumShareCountsWhatVanished()
{
    QFETCH(int, picked);
    QFETCH(int, vanished);
    QFETCH(QVariant, lostBefore);
    QFETCH(bool, ellipsis);
    // Sets the starting count first, as the run has to add to it and not overwrite it.
    QVERIFY(run(QStringLiteral("UPDATE share SET lost=? WHERE id=?"), {lostBefore, albumShare}));
    QList<qint64> ids;
    for (int i = 0; i < picked; ++i) {
        const qint64 id = addAlbum(QStringLiteral("@2/Picked/%1").arg(i, 2, 10, QLatin1Char('0')));
        QVERIFY(id > 0);
        QVERIFY(run(QStringLiteral("INSERT INTO share_album(share_id,album_id) VALUES(?,?)"), {albumShare, id}));
        ids << id;
    }
    QStringList named;
    // Deletes from the lowest id upwards, and the first twenty of these are the ids that the
    // warning must name, in that order.
    for (int i = 0; i < vanished; ++i) {
        QVERIFY(run(QStringLiteral("DELETE FROM albums WHERE id=?"), {ids.at(i)}));
        if (i < 20)
            named << QString::number(ids.at(i));
    }

    test::LogCollector log;
    const ReconcileOutcome outcome = reconcileShare(m_db, albumShare, nullptr, 1000);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.scope, QStringLiteral("albums"));
    QCOMPARE(outcome.added, 0);
    QCOMPARE(outcome.removed, vanished);
    QCOMPARE(value(QStringLiteral("SELECT COUNT(*) FROM share_album WHERE share_id=?"), {albumShare}).toInt(), picked - vanished);
    // toInt() makes 0 of the NULL case, so one formula serves all rows.
    QCOMPARE(value(QStringLiteral("SELECT lost FROM share WHERE id=?"), {albumShare}).toInt(), lostBefore.toInt() + vanished);

    const QStringList warnings = test::LogCollector::lines(QStringLiteral("LOST"));
    if (vanished == 0) {
        QCOMPARE(warnings, QStringList());
        return;
    }
    QCOMPARE(warnings.size(), 1);
    // The joined ids and the ellipsis are filled in together by one arg() call, for %3 and %4.
    const QString expected = QStringLiteral("[share] share %1 LOST %2 hand-picked record(s) — their rows are gone from the "
                                            "library (re-scanned under a new id?); album ids %3%4. The owner must pick "
                                            "them again.")
                                 .arg(albumShare)
                                 .arg(vanished)
                                 .arg(named.join(QLatin1Char(',')), ellipsis ? QStringLiteral(",…") : QString());
    // Only the end of the line is compared, so whatever the log puts before the message does not
    // matter.
    QVERIFY2(warnings.first().endsWith(expected), qPrintable(warnings.first()));
}

void TestShareReconcile::libraryShareNeedsNothing()
{
    // A share of the whole library keeps no list of albums, so the run succeeds without adding a
    // row.
    const ReconcileOutcome outcome = reconcileShare(m_db, libraryShare, nullptr, 1000);
    QVERIFY(outcome.ok);
    QCOMPARE(outcome.scope, QStringLiteral("library"));
    QCOMPARE(outcome.added, 0);
    QCOMPARE(outcome.removed, 0);
    QCOMPARE(albumsOf(libraryShare), QStringList());
}

void TestShareReconcile::unknownAndEmptyIds()
{
    test::LogCollector log;
    // A well-formed id that no share has. The run fails with a reason and without a scope, since
    // there is no row to read the scope from.
    const ReconcileOutcome unknown = reconcileShare(m_db, QStringLiteral("ffffffffffffffffffffffffffffffff"), nullptr, 1000);
    QVERIFY(!unknown.ok);
    QCOMPARE(unknown.why, QStringLiteral("unknown share"));
    QCOMPARE(unknown.scope, QString());
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile: unknown share")), 1);
    // An unknown share is not a matter of waiting, so it must not be reported as a busy library.
    QCOMPARE(unknown.busy, false);
    // Rolled back: the connection is free for the next share.
    QVERIFY(reconcileShare(m_db, folderShare, nullptr, 1000).ok);

    // The length makes no difference: an id of ten thousand characters is just one more that is
    // not found.
    const ReconcileOutcome huge = reconcileShare(m_db, QString(10000, QLatin1Char('f')), nullptr, 1000);
    QCOMPARE(huge.why, QStringLiteral("unknown share"));

    // The empty id has a reason of its own, apart from the one for an id that was looked up and
    // not found.
    const ReconcileOutcome empty = reconcileShare(m_db, QString(), nullptr, 1000);
    QVERIFY(!empty.ok);
    QVERIFY(!empty.busy);
    QCOMPARE(empty.why, QStringLiteral("no share id"));
}

void TestShareReconcile::failingStepRollsBack_data()
{
    QTest::addColumn<QString>("shareId");
    QTest::addColumn<QString>("breakIt");
    QTest::addColumn<QString>("mendIt");
    // The name of the step that must fail; it opens the outcome's reason and appears in the
    // warning.
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("scope");
    // With the table renamed, the first statement that reads albums fails, before anything has
    // changed.
    QTest::newRow("folder share without the albums table")
        << folderShare << QStringLiteral("ALTER TABLE albums RENAME TO albums_away")
        << QStringLiteral("ALTER TABLE albums_away RENAME TO albums") << QStringLiteral("prune") << QStringLiteral("folders");
    // Here the stale row has already been deleted when the trigger refuses the insert. Only a
    // rollback of the whole run brings that row back.
    QTest::newRow("folder share: the insert fails after the prune")
        << folderShare << QStringLiteral("CREATE TRIGGER no_insert BEFORE INSERT ON share_album BEGIN SELECT RAISE(ABORT,'refused'); END")
        << QStringLiteral("DROP TRIGGER no_insert") << QStringLiteral("populate") << QStringLiteral("folders");
    QTest::newRow("album share without the albums table")
        << albumShare << QStringLiteral("ALTER TABLE albums RENAME TO albums_away")
        << QStringLiteral("ALTER TABLE albums_away RENAME TO albums") << QStringLiteral("orphan list") << QStringLiteral("albums");
    // The same for hand-picked albums: the vanished row is deleted first, then raising the count
    // fails. Without the rollback the album would be gone and never counted.
    QTest::newRow("album share: the count fails after the prune")
        << albumShare << QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON share BEGIN SELECT RAISE(ABORT,'refused'); END")
        << QStringLiteral("DROP TRIGGER no_update") << QStringLiteral("lost count") << QStringLiteral("albums");
}

void TestShareReconcile::failingStepRollsBack()
{
    QFETCH(QString, shareId);
    QFETCH(QString, breakIt);
    QFETCH(QString, mendIt);
    QFETCH(QString, step);
    QFETCH(QString, scope);
    // Rows that a successful run would change: a stale sibling in the folder share, a vanished
    // album in the album share.
    const qint64 sibling = value(QStringLiteral("SELECT id FROM albums WHERE dir='@1/JazzFusion/X'")).toLongLong();
    // The album share gets one row whose album exists and one, 9999, that has none. A good run
    // would drop the second and raise the count to 1.
    QVERIFY(run(QStringLiteral("INSERT INTO share_album(share_id,album_id) VALUES(?,?),(?,?),(?,?)"),
                {folderShare, sibling, albumShare, sibling, albumShare, 9999}));
    // Taken before the damage, because the helper reads albums, which two of the rows rename.
    const QStringList before = albumsOf(shareId);
    QVERIFY(run(breakIt));

    test::LogCollector log;
    const ReconcileOutcome outcome = reconcileShare(m_db, shareId, nullptr, 1000);
    // Mended before the first check on the outcome: the helpers below need the albums table again.
    QVERIFY(run(mendIt));
    QVERIFY(!outcome.ok);
    QVERIFY(!outcome.busy);
    // Both counts are 0 even where the prune had deleted a row, as they tell what was kept and not
    // what was tried.
    QCOMPARE(outcome.added, 0);
    QCOMPARE(outcome.removed, 0);
    QCOMPARE(outcome.scope, scope);
    QVERIFY2(outcome.why.startsWith(step + QStringLiteral(": ")), qPrintable(outcome.why));
    // The old rows are all back, the stale and the vanished one included.
    QCOMPARE(albumsOf(shareId), before);
    // The count may only rise together with the removal of the rows.
    QCOMPARE(value(QStringLiteral("SELECT COALESCE(lost,0) FROM share WHERE id=?"), {shareId}).toInt(), 0);
    const QStringList warnings = test::LogCollector::lines(QStringLiteral("[share] reconcile"));
    // One warning, which names both the step and the share, so the log alone shows where it
    // failed.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(step) && warnings.first().contains(shareId), qPrintable(warnings.first()));
    // Nothing is left open: the share reconciles once mended.
    QVERIFY(reconcileShare(m_db, shareId, nullptr, 1000).ok);
}

void TestShareReconcile::busyBeyondTheBudget()
{
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(dbPath());
    QVERIFY(other.open());
    {
        // The inner block ends the query's life before the connection is removed further down.
        QSqlQuery holder(other);
        // Takes the write lock at once, without writing anything, and keeps it until the rollback.
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        test::LogCollector log;
        QElapsedTimer timer;
        timer.start();
        const ReconcileOutcome outcome = reconcileShare(m_db, folderShare, nullptr, 300);
        // Read before the lock is let go, so the time covers the call alone.
        const qint64 waited = timer.elapsed();
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(!outcome.ok);
        // Failed and busy together mean that the library was held for the whole budget, which is
        // different from a statement that failed.
        QVERIFY(outcome.busy);
        QVERIFY(!outcome.why.isEmpty());
        QCOMPARE(outcome.added, 0);
        // The budget is waited out, not given up at the first refusal.
        QVERIFY2(waited >= 300, qPrintable(QString::number(waited)));
        // The retries are not logged one by one; a single warning closes the wait.
        const QStringList warnings = test::LogCollector::lines(QStringLiteral("[share] reconcile: could not begin for"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains(folderShare));
        QVERIFY(warnings.first().contains(QStringLiteral("(another writer holds the library; it is retried at the next scan)")));
        // Not a single row was written.
        QCOMPARE(albumsOf(folderShare), QStringList());
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

void TestShareReconcile::stopEndsTheWaiting()
{
    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    other.setDatabaseName(dbPath());
    QVERIFY(other.open());
    {
        QSqlQuery holder(other);
        QVERIFY(holder.exec(QStringLiteral("BEGIN IMMEDIATE")));
        // Set before the call, so the wait has to notice it at once or after the attempt in
        // progress.
        const std::atomic_bool stop{true};
        test::LogCollector log;
        QElapsedTimer timer;
        timer.start();
        // A budget of ten minutes: only the stop flag can end this in time.
        const ReconcileOutcome outcome = reconcileShare(m_db, folderShare, &stop, 600000);
        // A wide margin for slow machines: one minute is far above a single attempt and far below
        // the budget.
        QVERIFY2(timer.elapsed() < 60000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
        QVERIFY(!outcome.ok);
        QVERIFY(outcome.busy);
        // A wait that was stopped is logged in the same words as one that ran out.
        QCOMPARE(test::LogCollector::count(QStringLiteral("(another writer holds the library; it is retried at the next scan)")), 1);
        // The flag ends only the waiting: once the library is free the share is reconciled.
        QVERIFY(reconcileShare(m_db, folderShare, &stop, 1000).ok);
    }
    other.close();
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

void TestShareReconcile::writerLetsGoWithinTheBudget()
{
    // One semaphore tells the test that the lock is held; the other lets the writer finish early.
    // Without the first, the reconciler could begin before the writer and meet no lock at all.
    QSemaphore holding;
    QSemaphore release;
    const QString path = dbPath();
    // A database connection may be used only in the thread that made it, so the writer opens, uses
    // and removes its own.
    std::unique_ptr<QThread> writer(QThread::create([&] {
        {
            // The block ends the handle and the query before removeDatabase() is called for their
            // connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("writer"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery query(db);
            query.exec(QStringLiteral("BEGIN IMMEDIATE"));
            // Signalled only after the lock was asked for, so the test does not go on too early.
            holding.release();
            // Held across several of the reconciler's attempts, then let go.
            release.tryAcquire(1, 400);
            query.exec(QStringLiteral("ROLLBACK"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("writer"));
    }));
    writer->start();
    QVERIFY(holding.tryAcquire(1, 30000));
    // The budget of a minute is far longer than the 400 ms for which the writer holds on, so
    // success is expected and not a timeout.
    const ReconcileOutcome outcome = reconcileShare(m_db, folderShare, nullptr, 60000);
    // Comes only after the reconciler has returned. During the call the writer lets go because its
    // 400 ms run out.
    release.release();
    // The writer must be done with the file before cleanup() deletes the folder.
    QVERIFY(writer->wait(30000));
    QVERIFY(outcome.ok);
    // Busy together with ok: the flag records that the run had to wait, not that it failed.
    QVERIFY(outcome.busy);
    QCOMPARE(outcome.added, 4);
    QCOMPARE(outcome.why, QString());
}

// The library stores folders as location keys under its anchors: the share's folder is stored as
// the key of the music folder's own path, and its albums and files are found through it.
void TestShareReconcile::folderShareOfAScannedLibrary()
{
    // The fixture brings a library and database of its own; the one from init() is not used here.
    test::LookFixture f;
    QVERIFY(f.isValid());
    ScanLook look = f.storedLook(false);
    // Two albums below Jazz, a sibling whose name begins the same, and one elsewhere.
    for (const char *album : {"Jazz/A", "Jazz/B", "JazzFusion/C", "Pop/D"})
        LookFixture::add(look, f.record(QString::fromLatin1(album), QStringLiteral("T"), QStringLiteral("Art")), 5);
    QVERIFY(f.commit(look));
    // Only Jazz/A gets a folder and a file on disk; Jazz/B exists in the library alone. Albums and
    // files can therefore be counted apart further down.
    QVERIFY(QDir().mkpath(f.path(QStringLiteral("Jazz/A"))));
    QFile track(f.path(QStringLiteral("Jazz/A/01.flac")));
    QVERIFY(track.open(QIODevice::WriteOnly) && track.write("fLaC") == 4);
    // Closed here so that the four bytes are on disk before the tree is built.
    track.close();
    // Picked through a link outside the music folder.
    QVERIFY(QDir().mkpath(f.outside(QString())));
    QVERIFY(QFile::link(f.path(QStringLiteral("Jazz")), f.outside(QStringLiteral("JazzLink"))));

    // The false asks for the connection without opening it, so the check shows that the fixture
    // had it open already.
    QSqlDatabase gui = QSqlDatabase::database(QStringLiteral("velmora"), false);
    QVERIFY(gui.isOpen());
    QString error;
    QStringList problems;
    const QString id = createShare(gui, QStringLiteral("jazz"), {f.outside(QStringLiteral("JazzLink"))}, &error,
                                   f.library().folders(), true, &problems);
    QVERIFY2(!id.isEmpty(), qPrintable(error));
    QCOMPARE(problems, QStringList());
    QSqlQuery root(gui);
    QVERIFY(root.exec(QStringLiteral("SELECT path FROM share_root WHERE share_id='%1'").arg(id)) && root.next());
    // Picked as JazzLink but stored as the key of Jazz. The path of the link would match none of
    // the album rows, which are kept under keys.
    QCOMPARE(root.value(0).toString(), f.key(QStringLiteral("Jazz")));
    QVERIFY(loc::isKey(root.value(0).toString()));
    // Ends the SELECT, which is still standing on its row, before the same connection goes on to
    // write.
    root.finish();

    const ReconcileOutcome outcome = reconcileShare(gui, id, nullptr, 8000);
    QVERIFY2(outcome.ok, qPrintable(outcome.why));
    // Jazz/A and Jazz/B; JazzFusion/C stays out.
    QCOMPARE(outcome.added, 2);
    const NodeTreeSummary nodes = rebuildNodes(gui, id);
    QVERIFY(nodes.ok);
    // One file although there are two albums: the tree follows the disk, the album rows follow the
    // library.
    QCOMPARE(nodes.files, 1);
    // Asked with a full path while the root is stored as a key, so the key has to be turned back
    // into a path for the comparison.
    QVERIFY(pathInShare(gui, id, f.path(QStringLiteral("Jazz/A/01.flac"))));
    QVERIFY(!pathInShare(gui, id, f.path(QStringLiteral("JazzFusion/C"))));
}

// The album table of an older layout (keyed by folder) is dropped on upgrade, not converted: a
// folder share gets its albums back at its next reconciliation.
void TestShareReconcile::folderShareRefillsAfterTheOldAlbumTable()
{
    // A database of its own, since the one from init() already has the present layout.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        QSqlDatabase old = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("old"));
        old.setDatabaseName(dir.filePath(QStringLiteral("library.db")));
        QVERIFY(old.open());
        QSqlQuery query(old);
        // Run in this order, tables before their rows. The share table has no columns for the lost
        // count or the id key, and share_album names folders where the present one holds album
        // ids.
        for (const QString &sql : {
                 QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE)"),
                 QStringLiteral("INSERT INTO albums(dir) VALUES('@1/Jazz/A'),('@1/Jazz/B'),('@1/Rock/C')"),
                 QStringLiteral("CREATE TABLE share(id TEXT PRIMARY KEY, name TEXT, created INTEGER, expires INTEGER, "
                                "revoked INTEGER DEFAULT 0, scope_kind TEXT, allow_radio INTEGER DEFAULT 0, "
                                "allow_download INTEGER DEFAULT 1, quota INTEGER)"),
                 QStringLiteral("INSERT INTO share(id,scope_kind) VALUES('%1','folders')").arg(folderShare),
                 QStringLiteral("CREATE TABLE share_root(share_id TEXT, path TEXT)"),
                 QStringLiteral("INSERT INTO share_root VALUES('%1','@1/Jazz')").arg(folderShare),
                 QStringLiteral("CREATE TABLE share_album(share_id TEXT, dir TEXT)"),
                 QStringLiteral("INSERT INTO share_album VALUES('%1','@1/Jazz/A'),('%1','@1/Jazz/B')").arg(folderShare)}) {
            QVERIFY2(query.exec(sql), qPrintable(sql + QLatin1Char(' ') + query.lastError().text()));
        }
        // The upgrade says so, loudly; the keyless share is reconciled all the same.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("share_album was re-keyed.*2 old row")));
        // Both messages have to be announced before ensureSchema() writes them. An announced
        // message that does not come fails the test, so these lines also check that the upgrade
        // speaks up.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("have no id key")));
        ensureSchema(old);
        const ReconcileOutcome outcome = reconcileShare(old, folderShare, nullptr, 1000);
        QVERIFY2(outcome.ok, qPrintable(outcome.why));
        // Both albums are found again through the share's folder, and Rock/C stays out. Nothing
        // counts as removed, because the old rows were gone before the run began.
        QCOMPARE(outcome.added, 2);
        QCOMPARE(outcome.removed, 0);
        // Joined by album id, the new key, so this reads only rows in the present layout.
        QVERIFY(query.exec(QStringLiteral("SELECT a.dir FROM share_album s JOIN albums a ON a.id=s.album_id "
                                          "WHERE s.share_id='%1' ORDER BY 1").arg(folderShare)));
        QStringList dirs;
        while (query.next())
            dirs << query.value(0).toString();
        QCOMPARE(dirs, QStringList({QStringLiteral("@1/Jazz/A"), QStringLiteral("@1/Jazz/B")}));
        // The query is still open on the connection and has to be ended before the connection is
        // closed.
        query.finish();
        old.close();
    }
    // Outside the block, where the handle and the query no longer exist.
    QSqlDatabase::removeDatabase(QStringLiteral("old"));
}

VELMORA_TEST_MAIN(TestShareReconcile)
#include "tst_sharereconcile.moc"
