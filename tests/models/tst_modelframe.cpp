// The frame every list model's question runs in: a connection of its own per job, named after the
// job and its pool thread and removed afterwards; the hand-back on the GUI thread, told whether the
// connection opened; and the log line of a step that held the window.
#include "library/schema/dbutil.h"
#include "library/listener/uiholdtimer.h"
#include "models/modelframe.h"
#include "libraryfixture.h"
#include "testmain.h"
#include "warningcollector.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QThreadPool>

#include <atomic>
#include <mutex>

using namespace velmora;
using namespace velmora::test;

namespace {
// Qt calls a message handler on whichever thread logs, so the list needs a lock even though the
// timers here run on the test's thread.
std::mutex infoMutex;
QStringList infos; // guarded by infoMutex
// Keeps info messages and drops the other types for as long as it is installed, which is why the
// test puts the previous handler back at once.
void collectInfo(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtInfoMsg)
        return;
    std::lock_guard<std::mutex> lock(infoMutex);
    infos << text;
}

// What a job saw on its own thread, carried back by value. A rows value of -1 means that the query
// gave no answer.
struct JobSeen
{
    QString name;
    bool listed = false;
    int rows = -1;
};
} // namespace

class TestModelFrame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A library file the jobs can open and read.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(libraryDbPath());
        QVERIFY(db.open());
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t(x)"));
        QSqlQuery(db).exec(QStringLiteral("INSERT INTO t VALUES(1),(2),(3)"));
        db.close();
        // The handle must let go of the connection before its name is removed; otherwise Qt warns
        // that the connection is still in use.
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("setup"));
    }

    void jobsHaveConnectionsOfTheirOwn()
    {
        QList<JobSeen> seen;
        QList<bool> opened;
        QList<Qt::HANDLE> handBackThreads;
        for (int i = 0; i < 8; ++i) {
            models::runInPool<JobSeen>(
                "count",
                [](QSqlDatabase db) {
                    JobSeen s;
                    s.name = db.connectionName();
                    // Asked inside the job, because the expected name depends on the thread that
                    // computes it: the same call on the GUI thread would give another name.
                    s.listed = QSqlDatabase::contains(s.name) && s.name == models::jobConnectionName("count");
                    QSqlQuery q(db);
                    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM t")) && q.next())
                        s.rows = q.value(0).toInt();
                    // Keeps the job busy long enough for several of the eight to overlap on
                    // different threads.
                    QThread::msleep(20);
                    return s;
                },
                [&](bool ok, JobSeen s) {
                    // These lists are filled without a lock because the hand-back runs on the
                    // thread that waits below, as the thread ids then confirm.
                    opened << ok;
                    seen << s;
                    handBackThreads << QThread::currentThreadId();
                });
        }
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 8, 10000);
        static const QRegularExpression form(QStringLiteral("^velmora_count_[0-9a-f]+$"));
        QSet<QString> names;
        for (const JobSeen &s : seen) {
            QVERIFY2(form.match(s.name).hasMatch(), qPrintable(s.name));
            QVERIFY(s.listed);
            QCOMPARE(s.rows, 3);
            names << s.name;
        }
        // Two names are enough, since a pool thread may take several jobs and use its name again.
        // With one thread a single name is right.
        if (QThreadPool::globalInstance()->maxThreadCount() > 1)
            QVERIFY(names.size() > 1); // jobs at once on several threads have several names
        QCOMPARE(opened, QList<bool>(8, true));
        for (Qt::HANDLE t : handBackThreads)
            QCOMPARE(t, QThread::currentThreadId());
        // An answer may be handed back before its job has quite finished, so the pool is emptied
        // before looking for connections left behind.
        QThreadPool::globalInstance()->waitForDone();
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(QLatin1String("velmora_count_")), qPrintable(name));
    }

    void unopenableLibraryGivesAnEmptyResult()
    {
        lib::removeLibraryFiles();
        QVERIFY(QDir().mkpath(libraryDbPath())); // a folder where the file should be
        WarningCollector warnings;
        // Atomic because the jobs would raise it from pool threads. It has to stay 0: when the
        // connection does not open, the job is skipped and the hand-back gets false with a default
        // result.
        std::atomic<int> jobsRun{0};
        QList<QPair<bool, QStringList>> answers;
        for (int i = 0; i < 2; ++i) {
            models::runInPool<QStringList>(
                "page",
                [&jobsRun](QSqlDatabase) {
                    ++jobsRun;
                    return QStringList{QStringLiteral("never")};
                },
                [&](bool ok, QStringList rows) { answers << qMakePair(ok, rows); });
        }
        QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 10000);
        QCOMPARE(jobsRun.load(), 0);
        for (const auto &a : answers) {
            QCOMPARE(a.first, false);
            QVERIFY(a.second.isEmpty());
        }
        QCOMPARE(collectedWarnings().filter(QStringLiteral("[db] could not open velmora_page_")).size(), 2);
        // Clears the folder away so that the library path is free again.
        QDir(libraryDbPath()).removeRecursively();
    }

    void heldWindowIsLoggedFromThirtyMilliseconds()
    {
        const QtMessageHandler previous = qInstallMessageHandler(collectInfo);
        {
            // The timer reports when it is destroyed, so the inner braces set the time measured:
            // about 5 ms here and at least 31 ms below, on either side of the 30 ms limit.
            UiHoldTimer quick("Model::quick");
            QThread::msleep(5);
        }
        {
            UiHoldTimer slow("Model::slow");
            QThread::msleep(31);
        }
        // Put back before the checks, so that a failing one cannot leave the collecting handler
        // installed.
        qInstallMessageHandler(previous);
        std::lock_guard<std::mutex> lock(infoMutex);
        const QStringList held = infos.filter(QStringLiteral("held the window"));
        QCOMPARE(held.size(), 1);
        QVERIFY(held.at(0).startsWith(QStringLiteral("[ui] Model::slow held the window for ")));
    }
};

VELMORA_TEST_MAIN(TestModelFrame)
#include "tst_modelframe.moc"
