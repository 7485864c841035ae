// The single-instance lock and the exit watchdog.
#include "testmain.h"

#include "common/settings.h"
#include "app/startup/librarylock.h"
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
