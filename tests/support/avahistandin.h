// The stand-in Avahi daemon (fakeavahi.py) on a private system bus, for tests of the remote's
// announcement: started and stopped by the test, asked for every call it received.
#pragma once
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

class PrivateBus;

class AvahiStandIn
{
public:
    // refuse: a method the daemon answers with an error ("EntryGroupNew", "AddService").
    explicit AvahiStandIn(const PrivateBus &bus, const QString &refuse = QString());
    ~AvahiStandIn();
    AvahiStandIn(const AvahiStandIn &) = delete;
    AvahiStandIn &operator=(const AvahiStandIn &) = delete;

    bool isReady() const { return m_ready; }
    // Ends the daemon and waits until its name has left the bus; false when it stays.
    bool stop();

    // Every call the daemon received, oldest first (asked on the process's system bus).
    static QJsonArray record();
    static QStringList methods(const QJsonArray &calls);

private:
    const PrivateBus &m_bus;
    QProcess m_process;
    bool m_ready = false;
};

} // namespace velmora::test
