// Runs a client program (curl, ffprobe, ffmpeg) while this thread's event loop keeps turning, so
// that a server living on the same thread answers it; several may run at once.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QProcess>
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

// One such program, started at once and waited for later.
class ServedTool
{
public:
    ServedTool(const QString &program, const QStringList &arguments);
    ~ServedTool();
    ServedTool(const ServedTool &) = delete;
    ServedTool &operator=(const ServedTool &) = delete;

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Turns the event loop until the program ends or timeoutMs have passed since it started (it
    // is then killed); answers how it went. Called again, it answers the same.
    ToolRun finish(int timeoutMs);

private:
    QProcess m_process;
    QElapsedTimer m_clock;
    ToolRun m_run;
    bool m_done = false;
};

// Runs program to its end or to timeoutMs, whichever comes first, turning the event loop meanwhile.
ToolRun runServed(const QString &program, const QStringList &arguments, int timeoutMs = 60000);

} // namespace velmora::test
