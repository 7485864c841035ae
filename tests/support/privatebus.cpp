/*
 * Gives tests a bus daemon, mock services on it and calls to read or steer those mocks. PrivateBus
 * starts the daemon and keeps its address without changing this process's environment; MockService
 * hands that address to its Python child through the variable the bus names. The free functions
 * take the address too, and each opens a connection of its own for one call. A bus therefore has
 * to be valid before a service is made on it, and has to stay alive while it is asked.
 */
#include "privatebus.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMessage>

namespace velmora::test {

namespace {

// A connection of the test's own to the bus at address, closed again with the object.
class BusClient
{
public:
    // Qt keeps connections by name and returns the existing one when a name is used again, so a
    // fresh UUID makes each client a separate connection.
    explicit BusClient(const QByteArray &address)
        : m_name(QStringLiteral("velmora-test-") + QUuid::createUuid().toString(QUuid::Id128))
        , m_bus(QDBusConnection::connectToBus(QString::fromUtf8(address), m_name))
    {
    }
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }
    QDBusConnection &bus() { return m_bus; }

private:
    // Declared before m_bus because members are initialised in this order and m_bus is opened
    // under this name.
    QString m_name;
    QDBusConnection m_bus;
};

// A bus that anyone on this machine may use and own names on, listening in the folder.
QByteArray systemConfiguration(const QString &folder)
{
    // The daemon makes its own socket name inside the folder given by unix:dir, so the constructor
    // reads the full address from its output.
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:dir="
        + QFile::encodeName(folder)
        + "</listen>\n"
          "  <auth>EXTERNAL</auth>\n"
          "  <policy context=\"default\">\n"
          "    <allow user=\"*\"/>\n"
          "    <allow own=\"*\"/>\n"
          "    <allow send_destination=\"*\"/>\n"
          "    <allow receive_sender=\"*\"/>\n"
          "  </policy>\n"
          "</busconfig>\n";
}

} // namespace

// A session bus uses the daemon's stock session configuration, a system bus the one written here.
// Any early return leaves m_address empty, which is what isValid() tests.
PrivateBus::PrivateBus(Kind kind)
    : m_kind(kind)
{
    if (!m_dir.isValid())
        return;
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address")};
    if (kind == Kind::Session) {
        arguments << QStringLiteral("--session");
    } else {
        const QString config = m_dir.path() + QStringLiteral("/system.conf");
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(systemConfiguration(m_dir.path())) < 0)
            return;
        // Closing flushes the buffered text, so the daemon started below reads a complete
        // configuration.
        file.close();
        arguments << QStringLiteral("--config-file=") + config;
    }
    m_daemon.start(QStringLiteral("dbus-daemon"), arguments);
    if (!m_daemon.waitForReadyRead(10000))
        return;
    // The printed line ends with a newline, which must not become part of the address.
    m_address = m_daemon.readLine().trimmed();
}

// Kills at once, without a SIGTERM first. The wait reaps the process before m_dir removes the
// folder.
PrivateBus::~PrivateBus()
{
    m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

const char *PrivateBus::variable() const
{
    return m_kind == Kind::Session ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS";
}

// Looks through a new connection each time. The connection is tested first, so a bus that is gone
// gives false before interface() is used.
bool PrivateBus::hasName(const QString &name) const
{
    BusClient client(m_address);
    return client.bus().isConnected() && client.bus().interface()->isServiceRegistered(name).value();
}

// The bus is used only during construction; no reference to it is kept. The changed environment
// belongs to the child alone and has to be set before it starts.
MockService::MockService(const PrivateBus &bus, const QString &templateName, const QString &busName)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(bus.variable()), QString::fromUtf8(bus.address()));
    m_process.setProcessEnvironment(env);
    // Its log of calls goes to standard output; the tests ask it for them instead.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("/usr/bin/python3"),
                    {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"), templateName});
    if (!m_process.waitForStarted(10000))
        return;
    QElapsedTimer clock;
    clock.start();
    // A started process has not claimed its name yet, so the bus is asked about every 50 ms for up
    // to 20 s. A name that appears after 120 ms is found at about the fourth look. A child that
    // exits ends the wait early.
    while (clock.elapsed() < 20000 && m_process.state() == QProcess::Running) {
        if (bus.hasName(busName)) {
            m_ready = true;
            return;
        }
        QThread::msleep(50);
    }
}

// SIGTERM gets 5 s, then the process is killed and waited for again.
MockService::~MockService()
{
    m_process.terminate();
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// A failed call gives an empty list, the same as a method that was never called.
QList<QVariantList> mockCalls(const QByteArray &address, const QString &service, const QString &path,
                              const QString &method)
{
    BusClient client(address);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       QStringLiteral("GetMethodCalls"));
    call << method;
    const QDBusMessage reply = client.bus().call(call, QDBus::Block, 10000);
    QList<QVariantList> calls;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return calls;
    // The const matters: QDBusArgument has const overloads for reading and non-const ones for
    // writing, and a non-const list would pick the writing beginStructure().
    const auto list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        quint64 when = 0;
        QVariantList arguments;
        list.beginStructure();
        // The time stands before the arguments in each entry, so it has to be read to reach them;
        // it is then dropped.
        list >> when >> arguments;
        list.endStructure();
        calls << arguments;
    }
    list.endArray();
    return calls;
}

// Reads logind's own interface rather than the mock's. An error gives an empty list, as does a
// mock that holds no inhibitor.
QList<QStringList> logindInhibitors(const QByteArray &address)
{
    BusClient client(address);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("ListInhibitors"));
    const QDBusMessage reply = client.bus().call(call, QDBus::Block, 10000);
    QList<QStringList> inhibitors;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return inhibitors;
    const auto list = reply.arguments().constFirst().value<QDBusArgument>();
    list.beginArray();
    while (!list.atEnd()) {
        QString what, who, why, mode;
        uint uid = 0, pid = 0;
        list.beginStructure();
        // The variables follow the order and types of the reply, four strings and two unsigned
        // numbers; uid and pid are read but not returned.
        list >> what >> who >> why >> mode >> uid >> pid;
        list.endStructure();
        inhibitors << QStringList{what, who, why, mode};
    }
    list.endArray();
    return inhibitors;
}

// The Qt types in arguments decide the D-Bus signature, for example QString becomes a string and
// int a 32-bit integer, so they must match what the method expects. The reply's own values are
// dropped.
bool callMock(const QByteArray &address, const QString &service, const QString &path, const QString &method,
              const QVariantList &arguments)
{
    BusClient client(address);
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                       method);
    call.setArguments(arguments);
    return client.bus().call(call, QDBus::Block, 10000).type() == QDBusMessage::ReplyMessage;
}

} // namespace velmora::test
