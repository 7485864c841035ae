// Runs the built program as a child process with the test's own home, configuration and
// temporary folders, and watches what it writes.
#pragma once
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStringList>

namespace velmora::test {

class ChildProgram
{
public:
    // platform is the Qt platform plugin the child uses. "minimal" is a real platform to the
    // program (it listens on its local socket and writes its running marker) without a display.
    explicit ChildProgram(const QString &platform = QStringLiteral("offscreen"));
    ~ChildProgram();

    QProcessEnvironment &environment() { return m_env; }

    void start(const QStringList &arguments);
    // Waits until standard error holds text; false after timeoutMs.
    bool waitForStderr(const QString &text, int timeoutMs = 20000);
    // Waits for the first pass of the event loop, when the window can answer.
    bool waitUntilRunning(int timeoutMs = 20000) { return waitForStderr(QStringLiteral("[ui] startup:"), timeoutMs); }
    // Waits for the end; false when it did not end within timeoutMs (the child is then killed).
    bool finish(int timeoutMs = 20000);
    // Waits for the end without killing; false when it still runs after timeoutMs.
    bool waitForEnd(int timeoutMs);
    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    qint64 processId() const { return m_process.processId(); }

    void sendSignal(int sig);
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    QString standardError();
    QString standardOutput();
    // How many times text appears on standard error so far.
    int countInStderr(const QString &text);

private:
    void drain();

    QProcess m_process;
    QProcessEnvironment m_env;
    QByteArray m_err;
    QByteArray m_out;
};

// Sends one message on the program's local socket, as a second launch or an installer does.
// Returns false when nothing listens. With an empty message the client connects and stays silent
// for silenceMs before leaving.
bool sendLocalMessage(const QByteArray &message, int silenceMs = 0);

// The settings folder the child uses (the test's configuration home + "/Velmora").
QString childSettingsDir();

// The texts of a "--grabtexts" file, without their places.
QStringList grabbedTexts(const QString &file);

} // namespace velmora::test
