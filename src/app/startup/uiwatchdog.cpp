#include "uiwatchdog.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <execinfo.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

QElapsedTimer *uiHoldTimer = nullptr;       // GUI thread only; never freed
std::atomic<qint64> uiHeartbeatMs{0};      // written by the GUI thread, read by the watchdog
std::atomic<bool> uiWatchdogStop{false};
pthread_t guiThread;                        // written before the watchdog starts, then read only

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count() / 1000000;
}

void uiHeartbeat()
{
    uiHeartbeatMs.store(steadyMs());
}

void logUiHeld()
{
    const qint64 elapsed = uiHoldTimer->restart();
    const qint64 late = elapsed - 200;
    if (late > 150)
        qInfo().noquote() << QStringLiteral("[ui] the window was held for ~%1 ms").arg(late);
}

extern "C" void onUiHeld(int)
{
    static const char banner[] = "[ui] held for more than 1.5 s - the window's thread is here:\n";
    if (::write(2, banner, sizeof banner - 1) < 0)
        return;
    void *frames[48];
    const int n = ::backtrace(frames, 48);
    ::backtrace_symbols_fd(frames, n, 2);
}

void uiWatchdog(qint64 thresholdMs)
{
    qint64 last = 0;
    while (!uiWatchdogStop.load()) {
        timespec left{0, 250 * 1000000L};
        while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
        }
        const qint64 beat = uiHeartbeatMs.load();
        const qint64 now = steadyMs();
        // One report per stall: a new one only after the GUI thread has beaten again.
        if (now - beat > thresholdMs && beat != last) {
            ::pthread_kill(guiThread, SIGUSR2);
            last = beat;
        }
    }
}

} // namespace

void setupUiWatchdog(QCoreApplication &app)
{
    auto *heartbeat = new QTimer(&app);
    uiHoldTimer = new QElapsedTimer;
    uiHoldTimer->start();
    QObject::connect(heartbeat, &QTimer::timeout, &app, logUiHeld);
    heartbeat->start(200);

    static const pthread_t self = ::pthread_self();
    guiThread = self;
    // backtrace() loads libgcc on its first call, which is not safe inside a signal handler.
    void *warm[4];
    ::backtrace(warm, 4);
    struct sigaction action = {};
    action.sa_handler = onUiHeld;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGUSR2, &action, nullptr);

    uiHeartbeatMs.store(steadyMs());
    QObject::connect(heartbeat, &QTimer::timeout, &app, uiHeartbeat);
    std::thread(uiWatchdog, qint64(1500)).detach();
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, [] { uiWatchdogStop.store(true); });
}

void restartUiHoldTimer()
{
    if (uiHoldTimer)
        uiHoldTimer->restart();
}

} // namespace velmora
