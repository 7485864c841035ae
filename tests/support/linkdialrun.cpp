/*
 * Starts linkdial, takes the first line it prints as the port, and ends it again at the latest in
 * the destructor.
 */
#include "linkdialrun.h"

#include <QtCore/QDebug>
#include <QtTest/QTest>

namespace velmora::test {

LinkDialRun::~LinkDialRun()
{
    stop();
}

int LinkDialRun::start(const QString &fingerprintBase64, const QString &peer, int timeoutMs, const QString &localAddress)
{
    QStringList arguments{fingerprintBase64, peer};
    if (!localAddress.isEmpty())
        arguments.append(localAddress);
    m_process.start(QStringLiteral(VELMORA_BINARY_DIR "/tests/linkdial"), arguments);
    if (!m_process.waitForStarted())
        return 0;
    // An exit also ends the wait, so a dialer that fails at once does not use up the timeout; the
    // second canReadLine() tells the two outcomes apart.
    if (!QTest::qWaitFor([this] { return m_process.canReadLine() || m_process.state() != QProcess::Running; }, timeoutMs)
        || !m_process.canReadLine()) {
        qWarning().noquote() << "linkdial gave no port:" << m_process.readAllStandardError();
        return 0;
    }
    return m_process.readLine().trimmed().toInt();
}

bool LinkDialRun::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return true;
    m_process.terminate();
    if (m_process.waitForFinished(5000))
        return true;
    // Even when the kill works the result is false, because the dialer ignored the request to end.
    m_process.kill();
    m_process.waitForFinished(5000);
    return false;
}

} // namespace velmora::test
