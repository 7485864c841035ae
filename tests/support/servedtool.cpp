#include "servedtool.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

namespace velmora::test {

QString ToolRun::describe(const QString &program) const
{
    QString how = !started ? QStringLiteral("did not start")
        : !finished        ? QStringLiteral("did not end in time")
                           : QStringLiteral("exit code %1").arg(exitCode);
    return program + QStringLiteral(": ") + how + QStringLiteral(": ") + QString::fromLocal8Bit(err.left(2000));
}

ServedTool::ServedTool(const QString &program, const QStringList &arguments)
{
    // Read as it comes: a child blocked on a full pipe would never end.
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process,
                     [this] { m_run.out += m_process.readAllStandardOutput(); });
    QObject::connect(&m_process, &QProcess::readyReadStandardError, &m_process,
                     [this] { m_run.err += m_process.readAllStandardError(); });
    m_clock.start();
    m_process.start(program, arguments);
    m_run.started = m_process.waitForStarted(10000);
    if (!m_run.started)
        m_run.err = m_process.errorString().toLocal8Bit();
}

ServedTool::~ServedTool()
{
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

ToolRun ServedTool::finish(int timeoutMs)
{
    if (m_done || !m_run.started)
        return m_run;
    const qint64 left = timeoutMs - m_clock.elapsed();
    if (isRunning() && left > 0) {
        QEventLoop loop;
        QObject::connect(&m_process, &QProcess::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        // The finished signal comes from the event loop, so it cannot be missed before exec.
        if (isRunning())
            loop.exec();
    }
    if (isRunning()) {
        m_process.kill();
        m_process.waitForFinished(5000);
    } else {
        m_run.finished = true;
        if (m_process.exitStatus() == QProcess::NormalExit)
            m_run.exitCode = m_process.exitCode();
    }
    m_run.out += m_process.readAllStandardOutput();
    m_run.err += m_process.readAllStandardError();
    m_done = true;
    return m_run;
}

ToolRun runServed(const QString &program, const QStringList &arguments, int timeoutMs)
{
    ServedTool tool(program, arguments);
    return tool.finish(timeoutMs);
}

} // namespace velmora::test
