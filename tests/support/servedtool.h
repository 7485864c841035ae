// Runs a client program (curl, ffprobe, ffmpeg) while this thread's event loop keeps turning, so
// that a server living on the same thread answers it.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

struct ToolRun
{
    bool started = false;  // the program could be started
    bool finished = false; // it ended by itself before the time limit (else it was killed)
    int exitCode = -1;     // -1 unless it exited normally
    QByteArray out;        // its standard output
    QByteArray err;        // its standard error
    bool ok() const { return finished && exitCode == 0; }
    // A line for a test's failure message: the command's end and its standard error.
    QString describe(const QString &program) const;
};

// Runs program to its end or to timeoutMs, whichever comes first, turning the event loop meanwhile.
ToolRun runServed(const QString &program, const QStringList &arguments, int timeoutMs = 60000);

} // namespace velmora::test
