#include "quitsignal.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QSocketNotifier>
#include <QtGui/QGuiApplication>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <unistd.h>

namespace velmora {
namespace {

int quitPipe[2] = {-1, -1};

extern "C" void onQuitSignal(int)
{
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
        QCoreApplication::exit(0);
    });
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &action, nullptr);
}

void startExitWatchdog(int ms)
{
    std::thread([ms] {
        const long long total = static_cast<long long>(ms) + 5000;
        if (total > 0)
            sleepMs(total);
        std::_Exit(0);
    }).detach();
}

bool isOffscreen()
{
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

} // namespace velmora
