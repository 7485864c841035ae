// The crash record: when the program dies of a fatal signal on any thread, a short plain-text
// note of what stopped and where ("crash.txt" in the logs folder), written by a handler that
// needs no allocation; the next start sets it aside as "crash.previous.txt" for a problem report.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora {

// Sizes of the handler's fixed storage; a record never exceeds crashRecordMaxBytes.
inline constexpr int crashRecordMaxBytes = 8192;
inline constexpr int crashBannerMaxBytes = 510;
inline constexpr int crashPathMaxBytes = 4096;
inline constexpr int altSignalStackBytes = 65536;

// Called once on the GUI thread, only while the single-instance lock is held: moves the last
// run's record aside, prepares the handler's buffers from the logs folder and the banner (the
// record's first line), gives the calling thread a static alternate signal stack and installs the
// handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT. Any failure leaves the program
// without a recorder, silently.
void installCrashRecorder(const QString &logsFolder, const QByteArray &banner);

// The previous record ("crash.previous.txt") prepared for a problem report: "When: ", its
// modification time, a line feed and the record; empty when there is none, when it was modified
// more than maxDays midnights ago, or when it was cut short before its backtrace.
QString previousCrashText(const QString &logsFolder, int maxDays);

namespace platform {

// The first step of every background thread body: gives the calling thread, once, an alternate
// signal stack of 64 KiB of its own, freed when the thread ends, so that a crash on it (a stack
// overflow included) is still recorded. A thread that already has an alternate stack keeps it.
void ensureAltSignalStack();

} // namespace platform
} // namespace velmora
