// Help through a local firewall: which home networks this computer is on, the warning Settings
// shows while ufw is active, and the helper that asks pkexec to add the rules.
#pragma once
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

class QProcess;

namespace velmora {

struct InterfaceAddress
{
    QHostAddress address;
    int prefixLength = -1; // -1 when the interface does not say
};

// This computer's IPv4 addresses that are not loopback, on interfaces that are up, with their prefix.
QList<InterfaceAddress> localIPv4Addresses();

// "address:port" for each address in 10/8, 172.16/12 or 192.168/16, without repeats, in order.
QStringList lanEndpointsOf(const QList<InterfaceAddress> &addresses, int port);

// The network of each private address ("192.168.1.0/24"), from its own prefix but never wider
// than its private block (a /8 prefix on a 192.168 address gives 192.168.0.0/16; an unknown one
// gives the block), without repeats, in order.
QStringList privateNetworksOf(const QList<InterfaceAddress> &addresses);

// One "sudo ufw allow from NET to any port P proto tcp" per network, joined with " && ".
QString manualFirewallCommand(const QStringList &networks, int port);

// Empty when allowedSetting, when there is no network to let through, or when ufwConfPath cannot
// be read or does not hold "ENABLED=yes" (any case); otherwise the warning, its last line the
// manual command.
QString firewallWarningText(const QString &ufwConfPath, bool allowedSetting, const QStringList &networks, int port);

// Runs "pkexec /usr/sbin/ufw allow from NET to any port P proto tcp" for each network in turn;
// a rule that fails stops the sequence. Lives on the thread that made it (the GUI thread).
class FirewallHelper : public QObject
{
    Q_OBJECT

public:
    explicit FirewallHelper(QObject *parent = nullptr);
    ~FirewallHelper() override;

    // Tests: a stand-in for pkexec.
    void setProgram(const QString &program) { m_program = program; }
    // False when a sequence is running, when there is nothing to do, or when a network is not an
    // IPv4 network ("a.b.c.d/n") or the port is out of range: nothing else reaches a root command.
    bool allow(const QStringList &networks, int port);
    bool isRunning() const { return m_process != nullptr; }

signals:
    // 0 when every rule was added; otherwise the exit code of the rule that failed (-1 when the
    // program could not be started, 1 when it crashed) with its trimmed error output. Always
    // emitted from the event loop, after allow() has returned.
    void finished(int exitCode, const QString &errorText);

private:
    void startNext();
    void stopWith(int exitCode, const QString &errorText);

    QString m_program = QStringLiteral("pkexec");
    QStringList m_pending;
    int m_port = 0;
    QProcess *m_process = nullptr;
};

} // namespace velmora
