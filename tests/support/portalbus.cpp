/*
 * Runs a dbus-daemon on a configuration written into a temporary folder, from which the bus can
 * start a portal on demand. The constructor writes the configuration, starts the daemon, reads the
 * address it prints and exports it to this process. Later calls add or remove one service file in
 * that folder, then ask the daemon to reload over Qt's session bus connection, which has to be
 * opened after the export.
 */
#include "portalbus.h"

#include "testfiles.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace velmora::test {

namespace {
const QString portalServiceFile = QStringLiteral("/services/org.freedesktop.portal.Desktop.service");
} // namespace

PortalBus::PortalBus()
{
    if (!m_dir.isValid() || !QDir().mkpath(m_dir.path() + QStringLiteral("/services")))
        return;
    // With unix:dir the daemon picks the socket's name itself, so the address is known only from
    // what it prints.
    const QByteArray config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=" + m_dir.path().toUtf8() + "</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <servicedir>" + m_dir.path().toUtf8() + "/services</servicedir>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n";
    const QString configPath = m_dir.path() + QStringLiteral("/bus.conf");
    if (!writeFile(configPath, config))
        return;
    m_daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                                                   QStringLiteral("--print-address")});
    QDeadlineTimer deadline(10000);
    QByteArray line;
    // Each wait lasts at most 200 ms, so a silent daemon is checked about 50 times in the 10 s,
    // and one that exits ends the loop early.
    while (!line.endsWith('\n') && !deadline.hasExpired() && m_daemon.state() != QProcess::NotRunning) {
        m_daemon.waitForReadyRead(200);
        line += m_daemon.readAllStandardOutput();
    }
    m_address = QString::fromUtf8(line.trimmed());
    if (!m_address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
}

// SIGTERM gets 5 s before the kill. m_dir is declared before m_daemon and so is destroyed after
// it, which keeps the socket's folder until the process is gone.
PortalBus::~PortalBus()
{
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(2000);
}

// The plan is written before the service file that names it, so the bus cannot start a portal
// whose plan does not exist yet.
bool PortalBus::makeActivatable(const QString &planJson)
{
    const QString plan = m_dir.path() + QStringLiteral("/plan.json");
    if (!writeFile(plan, planJson.toUtf8()))
        return false;
    const QByteArray service = "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\nExec=/usr/bin/python3 "
                               VELMORA_TEST_SCRIPTS "/fakeportal.py --plan-file " + plan.toUtf8() + "\n";
    return writeFile(m_dir.path() + portalServiceFile, service) && reload();
}

bool PortalBus::removeActivatable()
{
    // With no service file there the removal fails, and the result is false without a reload.
    return QFile::remove(m_dir.path() + portalServiceFile) && reload();
}

// The daemon reads its service folders again before it answers.
bool PortalBus::reload()
{
    const QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                         QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

} // namespace velmora::test
