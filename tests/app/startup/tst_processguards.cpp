// The running marker and the exit watchdog.
#include "testmain.h"

#include "common/settings.h"
#include "app/startup/problemreport.h"
#include "app/startup/quitsignal.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {
// Runs body in a forked child and returns its wait status once it ends, or -1 after timeoutMs.
int statusOfChild(void (*body)(), int timeoutMs)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(99);
    }
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        ::usleep(20000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}
} // namespace

class TestProcessGuards : public QObject
{
    Q_OBJECT

private slots:
    void markerOfCleanRun();
    void markerLeftByPreviousRun();
    void markerNotOursIsLeft();
    void exitWatchdogEndsARunningProcess();
};

void TestProcessGuards::markerOfCleanRun()
{
    QVERIFY(QDir().mkpath(settingsDir()));
    QFile::remove(runningMarkerPath());
    ProblemReport report;
    QSignalSpy changed(&report, &ProblemReport::changed);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    checkPreviousSession(report);
    QVERIFY(!report.endedBadly());
    QCOMPARE(changed.count(), 0);
    QFile marker(runningMarkerPath());
    QVERIFY(marker.open(QIODevice::ReadOnly));
    const QByteArray stamp = marker.readAll();
    QVERIFY(stamp.endsWith('Z'));
    const QDateTime when = QDateTime::fromString(QString::fromUtf8(stamp), Qt::ISODate);
    QVERIFY(when.isValid());
    QVERIFY(when >= before);
    report.removeRunningMarker();
    QVERIFY(!QFile::exists(runningMarkerPath()));
    report.removeRunningMarker();
}

void TestProcessGuards::markerLeftByPreviousRun()
{
    QVERIFY(QDir().mkpath(settingsDir()));
    QFile stale(runningMarkerPath());
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("2020-01-01T00:00:00Z");
    stale.close();
    ProblemReport report;
    QSignalSpy changed(&report, &ProblemReport::changed);
    checkPreviousSession(report);
    QVERIFY(report.endedBadly());
    QCOMPARE(changed.count(), 1);
    // This run's marker replaced the stale one.
    QVERIFY(QFile::exists(runningMarkerPath()));
    QFile fresh(runningMarkerPath());
    QVERIFY(fresh.open(QIODevice::ReadOnly));
    QVERIFY(fresh.readAll() != "2020-01-01T00:00:00Z");
    report.dismissEndedBadly();
    QVERIFY(!report.endedBadly());
    QCOMPARE(changed.count(), 2);
    report.dismissEndedBadly();
    QCOMPARE(changed.count(), 2);
    report.removeRunningMarker();
}

void TestProcessGuards::markerNotOursIsLeft()
{
    // A process that never took charge of the marker (offscreen) leaves another run's marker alone.
    QVERIFY(QDir().mkpath(settingsDir()));
    QFile other(runningMarkerPath());
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.close();
    ProblemReport report;
    report.removeRunningMarker();
    QVERIFY(QFile::exists(runningMarkerPath()));
    QFile::remove(runningMarkerPath());
}

void TestProcessGuards::exitWatchdogEndsARunningProcess()
{
    // Started with -4800 ms it ends the process after 200 ms, with status 0, whatever it is doing.
    const int status = statusOfChild(
        [] {
            startExitWatchdog(-4800);
            for (;;)
                ::pause();
        },
        20000);
    QVERIFY(status != -1);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

VELMORA_TEST_MAIN(TestProcessGuards)
#include "tst_processguards.moc"
