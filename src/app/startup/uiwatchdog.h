#pragma once

class QCoreApplication;

// Keeps an eye on the GUI thread: a 200 ms heartbeat logs when a tick comes late, and a watchdog
// thread makes a GUI thread held for more than 1.5 s write its own backtrace to standard error.
namespace velmora {

// Sets up the heartbeat timer (a child of app), the SIGUSR2 handler and the detached watchdog
// thread, which stops once app is about to quit.
void setupUiWatchdog(QCoreApplication &app);

// Starts the hold measurement afresh, so that time spent starting up is not reported as a hold.
void restartUiHoldTimer();

} // namespace velmora
