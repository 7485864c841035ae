#include "childprogram.h"

#include "testmain.h"

#include "app/startup/singleinstance.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QLocalSocket>

#include <csignal>

namespace velmora::test {
namespace {
QString privateTempDir()
{
    // Where the program keeps its local socket when it has no runtime folder: a folder of this
    // test's own keeps parallel tests from meeting each other's program.
    const QString dir = qEnvironmentVariable("HOME") + QStringLiteral("/tmp");
    QDir().mkpath(dir);
    return dir;
}
} // namespace

ChildProgram::ChildProgram(const QString &platform)
    : m_env(QProcessEnvironment::systemEnvironment())
{
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    m_env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    m_env.insert(QStringLiteral("TMPDIR"), privateTempDir());
}

ChildProgram::~ChildProgram()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ChildProgram::start(const QStringList &arguments)
{
    m_process.setProcessEnvironment(m_env);
    m_process.start(programPath(), arguments);
    m_process.waitForStarted(10000);
}

void ChildProgram::drain()
{
    m_err += m_process.readAllStandardError();
    m_out += m_process.readAllStandardOutput();
}

bool ChildProgram::waitForStderr(const QString &text, int timeoutMs)
{
    const QByteArray needle = text.toUtf8();
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        drain();
        if (m_err.contains(needle))
            return true;
        if (m_process.state() == QProcess::NotRunning || clock.elapsed() > timeoutMs)
            return false;
        m_process.waitForReadyRead(100);
    }
}

bool ChildProgram::finish(int timeoutMs)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    if (!ended) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    drain();
    return ended;
}

bool ChildProgram::waitForEnd(int timeoutMs)
{
    const bool ended = m_process.state() == QProcess::NotRunning || m_process.waitForFinished(timeoutMs);
    drain();
    return ended;
}

void ChildProgram::sendSignal(int sig)
{
    // A child that has ended has no id: kill(0) would signal the test's own process group.
    const qint64 pid = m_process.processId();
    if (pid > 0)
        ::kill(pid_t(pid), sig);
}

QString ChildProgram::standardError()
{
    drain();
    return QString::fromUtf8(m_err);
}

QString ChildProgram::standardOutput()
{
    drain();
    return QString::fromUtf8(m_out);
}

int ChildProgram::countInStderr(const QString &text)
{
    return standardError().count(text);
}

bool sendLocalMessage(const QByteArray &message, int silenceMs)
{
    // The child's socket: its settings folder and runtime folder are this test's.
    QLocalSocket socket;
    socket.connectToServer(singleInstanceSocketPath(childSettingsDir()));
    if (!socket.waitForConnected(3000))
        return false;
    if (message.isEmpty())
        QThread::msleep(static_cast<unsigned long>(silenceMs));
    else
        socket.write(message);
    socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    return true;
}

QString childSettingsDir()
{
    return qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Velmora");
}

QStringList grabbedTexts(const QString &file)
{
    QStringList out;
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    static const QRegularExpression line(QStringLiteral("^-?\\d+ -?\\d+ \\d+ \\d+\\t(.*)$"));
    for (const QString &l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = line.match(l);
        if (m.hasMatch())
            out << m.captured(1);
    }
    return out;
}

} // namespace velmora::test
