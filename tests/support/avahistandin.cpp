/*
 * Runs a Python script as a child process that plays the Avahi daemon, and queries it over D-Bus.
 * The constructor blocks until the script prints its first line, and stop ends the process and
 * waits for the bus name to go. record asks through the process-wide system bus connection rather
 * than m_bus, so that connection must lead to the same bus. The PrivateBus is held by reference
 * and has to outlive this object.
 */
#include "avahistandin.h"

#include "privatebus.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QThread>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

namespace velmora::test {

namespace {

const QString avahiName = QStringLiteral("org.freedesktop.Avahi");

} // namespace

AvahiStandIn::AvahiStandIn(const PrivateBus &bus, const QString &refuse)
    : m_bus(bus)
{
    QStringList arguments{QStringLiteral(VELMORA_TEST_SCRIPTS "/fakeavahi.py")};
    if (!refuse.isEmpty())
        arguments << QStringLiteral("--refuse") << refuse;
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"), arguments);
    QDeadlineTimer deadline(20000);
    QByteArray out;
    // The line may arrive in pieces, so output accumulates until a newline. The loop also ends
    // after 20 seconds or as soon as the script exits, leaving m_ready false unless "ready" came
    // first.
    while (!out.contains('\n') && !deadline.hasExpired() && m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(200);
        out += m_process.readAllStandardOutput();
    }
    m_ready = out.startsWith("ready");
}

AvahiStandIn::~AvahiStandIn()
{
    stop();
}

bool AvahiStandIn::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    // The bus may drop the name a little after the process ends, so it is polled every 20 ms for
    // up to 10 seconds. A second stop, such as the destructor's, finds no process and only checks
    // the name.
    QDeadlineTimer deadline(10000);
    while (m_bus.hasName(avahiName)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    return true;
}

QJsonArray AvahiStandIn::record()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(avahiName, QStringLiteral("/"),
                                                             QStringLiteral("org.velmora.test.Avahi"),
                                                             QStringLiteral("Record"));
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, 10000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return QJsonArray{QStringLiteral("no record: ") + reply.errorMessage()};
    return QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
}

QStringList AvahiStandIn::methods(const QJsonArray &calls)
{
    QStringList out;
    for (const QJsonValue &c : calls)
        out << c.toObject().value(QStringLiteral("call")).toString();
    return out;
}

} // namespace velmora::test
