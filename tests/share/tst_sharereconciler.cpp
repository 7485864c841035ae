// The reconciler's thread and its runs: one thread and one worker connection for the manager's
// life, runs in the order asked and never two at once, a run that stops at the first share that
// met a busy library, an unopenable library tried again at the next run, the GUI thread going on
// while a run is held up, and a manager destroyed while its run waits on a busy library.
#include "share/sharemanager.h"
#include "share/sharereconciler.h"
#include "share/sharetree.h"
#include "library/schema/sharetables.h"
#include "../support/logcollector.h"
#include "../support/testmain.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

using namespace velmora;
using velmora::sharestore::ReconcileOutcome;

namespace {

const QString prefix = QStringLiteral("velmora-share-reconcile-");

QStringList workerConnections()
{
    QStringList names = QSqlDatabase::connectionNames();
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString &n) { return !n.startsWith(prefix); }),
                names.end());
    return names;
}

QString shareId(int n)
{
    return QStringLiteral("%1").arg(n, 32, 10, QLatin1Char('0'));
}

ReconcileOutcome outcomeOf(bool ok, bool busy, const QString &why = QString(), int added = 0, int removed = 0)
{
    ReconcileOutcome o;
    o.ok = ok;
    o.busy = busy;
    o.why = why;
    o.added = added;
    o.removed = removed;
    return o;
}

// What the fake reconcile answers for each share, and what it was asked, in order (any thread).
struct Plan
{
    QMutex mutex;
    QHash<QString, ReconcileOutcome> answers;
    QStringList asked;

    ShareReconciler::ReconcileFunction function()
    {
        return [this](QSqlDatabase &, const QString &id, const std::atomic<bool> *, int) {
            QMutexLocker lock(&mutex);
            asked << id;
            return answers.value(id, outcomeOf(true, false));
        };
    }
    void answer(const QHash<QString, ReconcileOutcome> &a)
    {
        QMutexLocker lock(&mutex);
        answers = a;
        asked.clear();
    }
    QStringList askedSoFar()
    {
        QMutexLocker lock(&mutex);
        return asked;
    }
};

} // namespace

Q_DECLARE_METATYPE(ReconcileOutcome)

class TestShareReconciler : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneThreadAndConnectionForEveryRun();
    void unopenableLibraryTriedAgain();
    void runOutcomes_data();
    void runOutcomes();
    void busyLibraryBeyondTheBudget();
    void runsInOrderOneAtATime();
    void schedulingNeverWaitsForARun();
    void destroyedWhileWaitingOnABusyLibrary();

private:
    // Three live folder shares over /music/A, /music/B and /music/C, two albums under each.
    void addThreeFolderShares();
    bool holdWriteLock();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QSqlDatabase m_db;     // the test's own connection
    QSqlDatabase m_holder; // another writer, when a case needs the library busy
};

void TestShareReconciler::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->filePath(QStringLiteral("library.db"));
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
    m_db.setDatabaseName(m_path);
    QVERIFY(m_db.open());
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
    QVERIFY(q.exec(QStringLiteral("CREATE TABLE albums(id INTEGER PRIMARY KEY AUTOINCREMENT, dir TEXT NOT NULL UNIQUE)")));
    sharestore::ensureSchema(m_db);
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM share_revoked")));
}

void TestShareReconciler::cleanup()
{
    if (m_holder.isValid()) {
        m_holder.close();
        m_holder = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
    m_dir.reset();
    QCOMPARE(workerConnections(), QStringList());
}

void TestShareReconciler::addThreeFolderShares()
{
    for (int i = 1; i <= 3; ++i) {
        const QString folder = QStringLiteral("/music/%1").arg(QChar(u'A' + i - 1));
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT INTO share(id,name,created,expires,revoked,scope_kind,id_key) "
                                 "VALUES(?,?,?,0,0,'folders',randomblob(16))"));
        q.addBindValue(shareId(i));
        q.addBindValue(QStringLiteral("share %1").arg(i));
        q.addBindValue(i);
        QVERIFY(q.exec());
        q.prepare(QStringLiteral("INSERT INTO share_root(share_id,path) VALUES(?,?)"));
        q.addBindValue(shareId(i));
        q.addBindValue(folder);
        QVERIFY(q.exec());
        for (const QString &album : {QStringLiteral("one"), QStringLiteral("two")}) {
            q.prepare(QStringLiteral("INSERT INTO albums(dir) VALUES(?)"));
            q.addBindValue(folder + QLatin1Char('/') + album);
            QVERIFY(q.exec());
        }
    }
    // Not live, so a run over all shares leaves them out: revoked, expired, keyless, whole library.
    QSqlQuery q(m_db);
    QVERIFY(q.exec(QStringLiteral(
        "INSERT INTO share(id,name,created,expires,revoked,scope_kind,id_key) VALUES"
        "('r','revoked',9,0,1,'folders',randomblob(16)),('e','expired',9,1000,0,'folders',randomblob(16)),"
        "('k','keyless',9,0,0,'folders',NULL),('l','library',9,0,0,'library',randomblob(16))")));
}

bool TestShareReconciler::holdWriteLock()
{
    m_holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
    m_holder.setDatabaseName(m_path);
    if (!m_holder.open())
        return false;
    return QSqlQuery(m_holder).exec(QStringLiteral("BEGIN IMMEDIATE"));
}

void TestShareReconciler::oneThreadAndConnectionForEveryRun()
{
    test::LogCollector log;
    auto manager = std::make_unique<ShareManager>(nullptr, m_path);
    QVERIFY(!manager->reconcileThread().isRunning());
    QStringList order;
    QList<QVariantList> reconciled;
    connect(manager.get(), &ShareManager::changed, this, [&] { order << QStringLiteral("changed"); });
    connect(manager.get(), &ShareManager::reconciled, this,
            [&](const QString &id, int shares, int added, int removed, qint64) {
                order << QStringLiteral("reconciled");
                reconciled << QVariantList{id, shares, added, removed};
            });

    // No live share: the run reports zeros and logs no summary.
    manager->reconcileLater();
    QCOMPARE(test::LogCollector::lines(QStringLiteral("[share] reconcile scheduled (")).size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\[share\\] reconcile scheduled \\(all\\) in \\d+ µs on the screen thread$"))
                 .match(test::LogCollector::lines(QStringLiteral("[share] reconcile scheduled (")).value(0))
                 .hasMatch(),
             qPrintable(test::LogCollector::lines(QStringLiteral("[share] reconcile scheduled (")).value(0)));
    QVERIFY(manager->reconcileThread().isRunning());
    QCOMPARE(manager->reconcileThread().objectName(), QStringLiteral("share-reconcile"));
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 1, 20000);
    QCOMPARE(reconciled.at(0), (QVariantList{QString(), 0, 0, 0}));
    QCOMPARE(order, (QStringList{QStringLiteral("changed"), QStringLiteral("reconciled")}));
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile: ")), 0);
    const QStringList connections = workerConnections();
    QCOMPARE(connections.size(), 1);

    // A later run, over one share with its summary, reuses the thread and the connection.
    addThreeFolderShares();
    manager->reconcileLater(shareId(1));
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 2, 20000);
    QCOMPARE(reconciled.at(1), (QVariantList{shareId(1), 1, 2, 0}));
    QCOMPARE(workerConnections(), connections);
    const QStringList summary = test::LogCollector::lines(QStringLiteral("[share] reconcile: "));
    QCOMPARE(summary.size(), 1);
    QVERIFY2(summary.at(0).startsWith(QStringLiteral("[share] reconcile: 1 share(s), +2 −0, ")), qPrintable(summary.at(0)));
    QVERIFY2(summary.at(0).endsWith(QStringLiteral(" ms on thread share-reconcile")), qPrintable(summary.at(0)));

    // The manager's end takes the thread and the worker's connection with it.
    manager.reset();
    QCOMPARE(workerConnections(), QStringList());
}

void TestShareReconciler::unopenableLibraryTriedAgain()
{
    test::LogCollector log;
    const QString folder = m_dir->filePath(QStringLiteral("not-yet"));
    ShareManager manager(nullptr, folder + QStringLiteral("/library.db"));
    QSignalSpy reconciled(&manager, &ShareManager::reconciled);
    manager.reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 1, 20000);
    QCOMPARE(reconciled.at(0).mid(0, 4), (QVariantList{QString(), 0, 0, 0}));
    const QStringList failed = test::LogCollector::lines(QStringLiteral("[share] reconcile: db open failed:"));
    QCOMPARE(failed.size(), 1);
    QVERIFY2(failed.at(0).endsWith(QStringLiteral("— will retry next time")), qPrintable(failed.at(0)));
    const QStringList summary = test::LogCollector::lines(QStringLiteral("[share] reconcile: 0 share(s), +0 −0, "));
    QCOMPARE(summary.size(), 1);
    QVERIFY2(summary.at(0).endsWith(QStringLiteral(" ms on thread share-reconcile")), qPrintable(summary.at(0)));
    QCOMPARE(workerConnections(), QStringList());

    // Once the folder is there the next run opens it: no new warning, and no summary for a run
    // that found no share to bring in line.
    QVERIFY(QDir().mkpath(folder));
    manager.reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 2, 20000);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile: db open failed:")), 1);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile: ")), 2);
    QCOMPARE(workerConnections().size(), 1);
    QVERIFY(QFile::exists(folder + QStringLiteral("/library.db")));
}

void TestShareReconciler::runOutcomes_data()
{
    QTest::addColumn<QList<ReconcileOutcome>>("answers"); // for the three shares, in order
    QTest::addColumn<int>("asked");
    QTest::addColumn<QVariantList>("done"); // shares, added, removed
    QTest::addColumn<QStringList>("issues");

    const QString earlier = QStringLiteral("earlier");
    QTest::newRow("all in line: every issue goes, the counts add up")
        << QList<ReconcileOutcome>{outcomeOf(true, false, {}, 2, 1), outcomeOf(true, false), outcomeOf(true, false, {}, 3, 0)}
        << 3 << QVariantList{3, 5, 1} << QStringList{QString(), QString(), QString()};
    QTest::newRow("a failure without a reason is noted as not done")
        << QList<ReconcileOutcome>{outcomeOf(true, false), outcomeOf(false, false), outcomeOf(true, false, {}, 1, 0)}
        << 3 << QVariantList{2, 1, 0} << QStringList{QString(), QStringLiteral("δεν έγινε"), QString()};
    QTest::newRow("a failure keeps its reason, the run goes on")
        << QList<ReconcileOutcome>{outcomeOf(false, false, QStringLiteral("prune: disk I/O error")), outcomeOf(true, false),
                                   outcomeOf(true, false)}
        << 3 << QVariantList{2, 0, 0} << QStringList{QStringLiteral("prune: disk I/O error"), QString(), QString()};
    QTest::newRow("in line after a busy wait: its issue goes, the run ends uncounted")
        << QList<ReconcileOutcome>{outcomeOf(true, true, {}, 2, 0), outcomeOf(true, false), outcomeOf(true, false)} << 1
        << QVariantList{0, 0, 0} << QStringList{QString(), earlier, earlier};
    QTest::newRow("busy beyond the budget: the run ends at the first share")
        << QList<ReconcileOutcome>{outcomeOf(false, true, QStringLiteral("database is locked")), outcomeOf(true, false),
                                   outcomeOf(true, false)}
        << 1 << QVariantList{0, 0, 0} << QStringList{QStringLiteral("database is locked"), earlier, earlier};
}

void TestShareReconciler::runOutcomes()
{
    QFETCH(QList<ReconcileOutcome>, answers);
    QFETCH(int, asked);
    QFETCH(QVariantList, done);
    QFETCH(QStringList, issues);
    addThreeFolderShares();
    test::LogCollector log;
    Plan plan;
    ShareManager manager(nullptr, m_path);
    manager.setReconcileFunction(plan.function());
    QSignalSpy reconciled(&manager, &ShareManager::reconciled);

    // A first run leaves every share with an issue of its own.
    const QStringList live{shareId(1), shareId(2), shareId(3)};
    plan.answer({{live[0], outcomeOf(false, false, QStringLiteral("earlier"))},
                 {live[1], outcomeOf(false, false, QStringLiteral("earlier"))},
                 {live[2], outcomeOf(false, false, QStringLiteral("earlier"))}});
    manager.reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 1, 20000);
    QCOMPARE(plan.askedSoFar(), live);
    QCOMPARE(manager.reconcileIssue(live[2]), QStringLiteral("earlier"));

    plan.answer({{live[0], answers[0]}, {live[1], answers[1]}, {live[2], answers[2]}});
    manager.reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 2, 20000);
    QCOMPARE(plan.askedSoFar(), live.mid(0, asked));
    QCOMPARE(reconciled.at(1).mid(0, 4), QVariantList{QString()} + done);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(manager.reconcileIssue(live[i]), issues[i]);
    // The summary line only for a run that brought a share in line.
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile: ")), done[0].toInt() > 0 ? 1 : 0);
}

void TestShareReconciler::busyLibraryBeyondTheBudget()
{
    addThreeFolderShares();
    test::LogCollector log;
    ShareManager manager(nullptr, m_path);
    // The seam: a budget the test can wait out, instead of 8 s.
    manager.setBusyBudgetMs(700);
    QSignalSpy reconciled(&manager, &ShareManager::reconciled);
    QVERIFY(holdWriteLock());

    manager.reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 1, 30000);
    QCOMPARE(reconciled.at(0).mid(0, 4), (QVariantList{QString(), 0, 0, 0}));
    // The budget was waited out, not given up at the first refused begin.
    QVERIFY2(reconciled.at(0).at(4).toLongLong() >= 700, qPrintable(reconciled.at(0).at(4).toString()));
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile: could not begin for")), 1);
    QVERIFY2(manager.reconcileIssue(shareId(1)).contains(QStringLiteral("locked")), qPrintable(manager.reconcileIssue(shareId(1))));
    QCOMPARE(manager.reconcileIssue(shareId(2)), QString());
    QCOMPARE(manager.reconcileIssue(shareId(3)), QString());
    QSqlQuery none(QStringLiteral("SELECT COUNT(*) FROM share_album"), m_db);
    QVERIFY(none.next());
    QCOMPARE(none.value(0).toInt(), 0);
    none.finish(); // or its read would keep seeing the library as it stands now

    // The other writer lets go: the next run brings all three in line and the issue goes.
    QVERIFY(QSqlQuery(m_holder).exec(QStringLiteral("ROLLBACK")));
    manager.reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 2, 30000);
    QCOMPARE(reconciled.at(1).mid(0, 4), (QVariantList{QString(), 3, 6, 0}));
    QCOMPARE(manager.reconcileIssue(shareId(1)), QString());
    QSqlQuery rows(QStringLiteral("SELECT COUNT(*) FROM share_album"), m_db);
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 6);
}

void TestShareReconciler::runsInOrderOneAtATime()
{
    test::LogCollector log;
    std::atomic<int> running{0};
    std::atomic<int> most{0};
    QMutex mutex;
    QStringList asked;
    ShareManager manager(nullptr, m_path);
    manager.setReconcileFunction([&](QSqlDatabase &, const QString &id, const std::atomic<bool> *, int) {
        most = std::max(most.load(), ++running);
        QThread::msleep(40); // long enough for an overlapping run to show
        {
            QMutexLocker lock(&mutex);
            asked << id;
        }
        --running;
        return outcomeOf(true, false);
    });
    QSignalSpy reconciled(&manager, &ShareManager::reconciled);
    const QStringList ids{shareId(7), shareId(5), shareId(6)};
    for (const QString &id : ids)
        manager.reconcileLater(id);
    QCOMPARE(test::LogCollector::count(QStringLiteral("[share] reconcile scheduled (")), 3);
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 3, 20000);
    QStringList doneIds;
    for (const QList<QVariant> &args : reconciled)
        doneIds << args.at(0).toString();
    QCOMPARE(doneIds, ids);
    QMutexLocker lock(&mutex);
    QCOMPARE(asked, ids);
    QCOMPARE(most.load(), 1);
}

void TestShareReconciler::schedulingNeverWaitsForARun()
{
    test::LogCollector log;
    QSemaphore release;
    std::atomic<bool> entered{false};
    std::atomic<bool> heldTooLong{false};
    QString runThread;
    ShareManager manager(nullptr, m_path);
    manager.setReconcileFunction([&](QSqlDatabase &, const QString &, const std::atomic<bool> *, int) {
        runThread = QThread::currentThread()->objectName();
        entered = true;
        // A scheduler that waited for the run would hold this up until the bound runs out.
        if (!release.tryAcquire(1, 15000))
            heldTooLong = true;
        return outcomeOf(true, false);
    });
    QSignalSpy reconciled(&manager, &ShareManager::reconciled);
    QSignalSpy changed(&manager, &ShareManager::changed);
    manager.reconcileLater(shareId(1));
    QTRY_VERIFY_WITH_TIMEOUT(entered.load(), 20000);

    // While the run is held, the GUI thread schedules another, reads the list and redraws it.
    manager.reconcileLater(shareId(2));
    QCOMPARE(manager.list(), QVariantList()); // no "velmora" connection here: an empty list, at once
    manager.refresh();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(reconciled.size(), 0);
    QVERIFY(!heldTooLong.load());

    release.release(2);
    QTRY_COMPARE_WITH_TIMEOUT(reconciled.size(), 2, 20000);
    QVERIFY(!heldTooLong.load());
    QCOMPARE(runThread, QStringLiteral("share-reconcile"));
}

void TestShareReconciler::destroyedWhileWaitingOnABusyLibrary()
{
    addThreeFolderShares();
    test::LogCollector log;
    std::atomic<int> calls{0};
    auto manager = std::make_unique<ShareManager>(nullptr, m_path);
    manager->setReconcileFunction([&](QSqlDatabase &db, const QString &id, const std::atomic<bool> *stop, int budgetMs) {
        ++calls;
        return sharestore::reconcileShare(db, id, stop, budgetMs);
    });
    QVERIFY(holdWriteLock());
    for (int i = 0; i < 3; ++i)
        manager->reconcileLater();
    QTRY_COMPARE_WITH_TIMEOUT(calls.load(), 1, 20000);

    // The wait ends after the attempt in progress (a busy timeout of 250 ms), far within the budget
    // of 8 s; the shares after it and the runs still queued never start.
    QElapsedTimer timer;
    timer.start();
    manager.reset();
    QVERIFY2(timer.elapsed() < 4000, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(calls.load(), 1);
    QCOMPARE(workerConnections(), QStringList());
    QVERIFY(QSqlQuery(m_holder).exec(QStringLiteral("ROLLBACK")));
}

VELMORA_TEST_MAIN(TestShareReconciler)
#include "tst_sharereconciler.moc"
