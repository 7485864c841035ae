/*
 * Starts a Python portal process and talks to it over the session bus. The constructor waits for a
 * line on the script's standard output, and the destructor ends the process. The other calls are
 * static and go through control() to whichever process owns the portal's name, so they work as
 * well for a portal the bus started itself.
 */
#include "portalstandin.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace velmora::test {

namespace {
// Blocks for up to 10 s. A timeout or a missing owner comes back as an error message, which is why
// callers test for ReplyMessage.
QDBusMessage control(const QString &method)
{
    const QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                         QStringLiteral("/org/freedesktop/portal/desktop"),
                                                         QStringLiteral("org.velmora.test.Portal"), method);
    return QDBusConnection::sessionBus().call(m, QDBus::Block, 10000);
}
} // namespace

PortalStandIn::PortalStandIn(const QString &planJson)
{
    // Only standard error is passed through to the test's output; standard output stays readable
    // for the ready line.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VELMORA_TEST_SCRIPTS "/fakeportal.py"),
                                                         QStringLiteral("--plan"), planJson});
    QDeadlineTimer deadline(10000);
    QByteArray out;
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    m_ready = out.startsWith("ready");
}

PortalStandIn::~PortalStandIn()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(5000))
        m_process.kill();
    m_process.waitForFinished(2000);
}

// The reply carries the record as JSON text. A failed call, a missing argument and unreadable text
// all give an empty array, the same as a portal that received nothing.
QJsonArray PortalStandIn::record()
{
    const QDBusMessage reply = control(QStringLiteral("Record"));
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QJsonArray();
    return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
}

// Asks for the whole record afresh and keeps its order: from OpenFile, Close, OpenFile, the kind
// "OpenFile" gives the first and third.
QJsonArray PortalStandIn::calls(const QString &kind)
{
    QJsonArray out;
    for (const QJsonValue &v : record()) {
        if (v.toObject().value(QStringLiteral("call")).toString() == kind)
            out.append(v);
    }
    return out;
}

bool PortalStandIn::release()
{
    return control(QStringLiteral("Release")).type() == QDBusMessage::ReplyMessage;
}

bool PortalStandIn::ping()
{
    return control(QStringLiteral("Ping")).type() == QDBusMessage::ReplyMessage;
}

bool PortalStandIn::quit()
{
    return control(QStringLiteral("Quit")).type() == QDBusMessage::ReplyMessage;
}

} // namespace velmora::test
