#include "virtualdisplay.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>

#include <csignal>

namespace velmora::test {

VirtualDisplay::VirtualDisplay(const QSize &screen)
{
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height())});
    if (!m_server.waitForStarted(10000))
        return;
    // Xvfb writes the display number it took once it accepts clients.
    QDeadlineTimer deadline(20000);
    QByteArray number;
    while (!number.endsWith('\n') && !deadline.hasExpired() && m_server.state() == QProcess::Running) {
        m_server.waitForReadyRead(200);
        number += m_server.readAllStandardOutput();
    }
    if (!number.trimmed().isEmpty())
        m_name = QStringLiteral(":") + QString::fromUtf8(number.trimmed());
}

VirtualDisplay::~VirtualDisplay()
{
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(5000))
        m_server.kill();
    m_server.waitForFinished(2000);
}

QList<qint64> busProcessesStartedHere(const QString &display)
{
    QList<qint64> found;
    const QByteArray onDisplay = "DISPLAY=" + display.toUtf8();
    const QByteArray atHome = "HOME=" + QDir::homePath().toUtf8();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid)
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (name != "dbus-daemon" && name != "dbus-launch")
            continue;
        QFile environ(QStringLiteral("/proc/%1/environ").arg(pid));
        if (!environ.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> variables = environ.readAll().split('\0');
        if ((!display.isEmpty() && variables.contains(onDisplay)) || variables.contains(atHome))
            found << pid;
    }
    return found;
}

void endBusProcessesStartedHere(const QString &display)
{
    for (const qint64 pid : busProcessesStartedHere(display))
        ::kill(pid_t(pid), SIGTERM);
}

} // namespace velmora::test
