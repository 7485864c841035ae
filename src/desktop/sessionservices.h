// What the program asks of the Linux desktop session: a notification, keeping the computer from
// idling into sleep, the entry that starts the program at login, and starting the program again
// once this one has gone. Each speaks a public interface only (the notification service on the
// session bus, logind on the system bus, the XDG autostart folder, /bin/sh) and shows no dialog.
// GUI thread.
#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QtGlobal>

namespace velmora::platform {

// Shows a desktop notification for 12 seconds; the texts show literally, never as markup. Does
// not wait for the notification service, which may be missing or hung.
void notify(const QString &title, const QString &body);

// Takes or gives back logind's idle inhibitor; answers whether one is held after the call. Taking
// it waits for logind at most inhibitorWaitMs.
bool setSleepInhibitor(bool on);
inline constexpr int inhibitorWaitMs = 3000;

// Whether setAutostart can start the program at login on this platform: always on Linux.
bool autostartEnabled();

// Writes the autostart entry naming programPath (on) or removes it (off). A failure is one warning
// line in the log; the program runs on without autostart.
void setAutostart(bool on, const QString &programPath);
// The entry's file: the configuration folder's "/autostart/velmora.desktop".
QString autostartEntryPath();

// Starts a detached shell that waits for the process pid to end (at most about 300 s) and then
// runs the program with the arguments, each passed on as it is. False when the shell did not start.
bool startRestartHelper(qint64 pid, const QString &programPath, const QStringList &arguments);

} // namespace velmora::platform
