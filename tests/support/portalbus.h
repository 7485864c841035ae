// A session bus of the test's own (dbus-daemon with a configuration written by the test), with a
// folder of service files from which the bus starts a portal on demand. Made before anything in
// the test process touches the session bus: it points DBUS_SESSION_BUS_ADDRESS at itself.
#pragma once
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

namespace velmora::test {

class PortalBus
{
public:
    PortalBus();
    ~PortalBus();
    PortalBus(const PortalBus &) = delete;
    PortalBus &operator=(const PortalBus &) = delete;

    // The bus's address, or empty when the daemon did not start.
    QString address() const { return m_address; }
    // Makes the portal startable by name: a service file running fakeportal.py with this plan (a
    // JSON list, see that script). False when the bus did not take it.
    bool makeActivatable(const QString &planJson);
    // The bus forgets the service file again.
    bool removeActivatable();

private:
    bool reload();

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

} // namespace velmora::test
