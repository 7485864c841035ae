// D-Bus for the tests: a bus daemon of the test's own, standing for the session bus or for the
// system bus, and python3-dbusmock services on it, each ended with its object.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariantList>

namespace velmora::test {

class PrivateBus
{
public:
    enum class Kind { Session, System };
    explicit PrivateBus(Kind kind);
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    bool isValid() const { return !m_address.isEmpty(); }
    QByteArray address() const { return m_address; }
    // The variable that names this bus to a client: DBUS_SESSION_BUS_ADDRESS or DBUS_SYSTEM_BUS_ADDRESS.
    const char *variable() const;
    // Whether a connection owns the name now.
    bool hasName(const QString &name) const;

private:
    Kind m_kind;
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QByteArray m_address;
};

// One python3-dbusmock template ("logind", "notification_daemon") serving on the bus.
class MockService
{
public:
    MockService(const PrivateBus &bus, const QString &templateName, const QString &busName);
    ~MockService();
    MockService(const MockService &) = delete;
    MockService &operator=(const MockService &) = delete;

    // Its name appeared on the bus.
    bool isValid() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

// The arguments of each logged call of a method of a mock's object, oldest first (the mock's
// GetMethodCalls), asked on the bus at address.
QList<QVariantList> mockCalls(const QByteArray &address, const QString &service, const QString &path,
                              const QString &method);
// The inhibitors the logind mock holds now, each as what, who, why and mode (its ListInhibitors).
QList<QStringList> logindInhibitors(const QByteArray &address);
// Calls a method of the mock's own interface (AddMethod, ClearCalls).
bool callMock(const QByteArray &address, const QString &service, const QString &path, const QString &method,
              const QVariantList &arguments);

} // namespace velmora::test
