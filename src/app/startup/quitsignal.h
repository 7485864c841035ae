#pragma once

class QCoreApplication;

// SIGTERM, SIGINT and SIGHUP end the event loop through a self-pipe, so the program always goes
// through its orderly tear-down; and a last-resort timer for ends that must not hang.
namespace velmora {

// Makes the pipe, its notifier (a child of app) and the three handlers. When pipe() fails nothing
// is installed and the signals keep their default effect.
void installQuitPipe(QCoreApplication &app);

// Whether SIGTERM, SIGINT or SIGHUP has arrived since the pipe was installed: a one-shot mode that
// blocks its thread without an event loop asks it between its steps.
bool quitSignalled();

// Ends the process with status 0, or the one setExitWatchdogStatus gave (without destructors),
// ms + 5000 milliseconds from now.
void startExitWatchdog(int ms);

// The status the exit watchdog ends the process with: a one-shot mode whose work the watchdog cuts
// off must not end as if it had passed.
void setExitWatchdogStatus(int status);

// Once the program has been asked to quit: the exit watchdog at its shortest, so that an orderly
// end that cannot finish (a look stuck on a disk that stopped answering) still ends the process.
// Later calls do nothing.
void startQuitWatchdog();

// True under the "offscreen" Qt platform, where no local socket is used.
bool isOffscreen();

} // namespace velmora
