// The exit watchdog.
#include "testmain.h"

#include "app/startup/quitsignal.h"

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
    void exitWatchdogEndsARunningProcess();
};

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
