// The single-instance lock, the running marker and the exit watchdog.
#include "testmain.h"

#include "common/settings.h"
#include "app/startup/librarylock.h"
#include "app/startup/problemreport.h"
#include "app/startup/quitsignal.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velmora;

namespace {
// Tries the lock through a descriptor of its own, as another process would (flock belongs to the
// open file, not the process).
bool othersCanLock(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR);
    if (fd < 0)
        return false;
    const bool got = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return got;
}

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
    void lockInMissingFolder();
    void lockHeldAndReleased();
    void lockRefusedWhileHeldElsewhere();
    void markerOfCleanRun();
    void markerLeftByPreviousRun();
    void markerNotOursIsLeft();
    void exitWatchdogEndsARunningProcess();
};

void TestProcessGuards::lockInMissingFolder()
{
    QTemporaryDir dir;
    QCOMPARE(platform::takeLibraryLock(dir.path() + QStringLiteral("/missing/.lock")), 2);
    // Nothing was kept: releasing is harmless.
    platform::releaseLibraryLock();
}

void TestProcessGuards::lockHeldAndReleased()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/.lock");
    QCOMPARE(platform::takeLibraryLock(path), 0);
    QVERIFY(QFile::exists(path));
    QVERIFY(!othersCanLock(path));
    platform::releaseLibraryLock();
    platform::releaseLibraryLock();
    QVERIFY(othersCanLock(path));
    // The file stays for the next run.
    QVERIFY(QFile::exists(path));
}

void TestProcessGuards::lockRefusedWhileHeldElsewhere()
{
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/.lock");
    const int other = ::open(path.toLocal8Bit().constData(), O_RDWR | O_CREAT, 0600);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    QCOMPARE(platform::takeLibraryLock(path), 1);
    ::close(other);
    QCOMPARE(platform::takeLibraryLock(path), 0);
    platform::releaseLibraryLock();
}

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
