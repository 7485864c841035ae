#include "quitsignal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

int quitPipe[2] = {-1, -1};
std::atomic<int> watchdogStatus{0};
std::atomic<bool> signalled{false};

extern "C" void onQuitSignal(int)
{
    signalled.store(true);
    const char one = 1;
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &one, 1);
}

void sleepMs(long long ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>((ms % 1000) * 1000000)};
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

} // namespace

void installQuitPipe(QCoreApplication &app)
{
    if (::pipe(quitPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        // Runs once however many signals arrive; the byte is never read.
        notifier->setEnabled(false);
        qInfo().noquote() << QStringLiteral("[quit] το σύστημα ζήτησε κλείσιμο (σήμα) — κλείνω κανονικά");
        // A one-shot mode runs its own event loop, so the watchdog starts here and not only after
        // the main loop.
        startQuitWatchdog();
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

bool quitSignalled()
{
    return signalled.load();
}

void startExitWatchdog(int ms)
{
    std::thread([ms] {
        const long long total = static_cast<long long>(ms) + 5000;
        if (total > 0)
            sleepMs(total);
        // Straight to the stream: the log handler's lock may be held by the thread that hangs.
        static const char line[] = "[quit] the orderly end did not finish in time — ending now\n";
        [[maybe_unused]] const ssize_t n = ::write(2, line, sizeof line - 1);
        std::_Exit(watchdogStatus.load());
    }).detach();
}

void setExitWatchdogStatus(int status)
{
    watchdogStatus = status;
}

void startQuitWatchdog()
{
    static std::once_flag started;
    std::call_once(started, [] { startExitWatchdog(0); });
}

bool isOffscreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace velmora
