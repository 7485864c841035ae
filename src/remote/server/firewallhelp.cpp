/*
 * Finds the private IPv4 networks of this computer and turns them into ufw rules, either as text
 * for the user or as processes run one after another. The list from localIPv4Addresses is the
 * input of lanEndpointsOf and privateNetworksOf, and the latter gives networks in the form allow()
 * accepts. In FirewallHelper, allow() fills the queue, startNext() runs one process per network,
 * and its exit handler calls startNext() again until the queue is empty or stopWith() ends it.
 * m_process marks a running sequence, and the handlers compare against it to ignore a process
 * already let go.
 */
#include "firewallhelp.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtNetwork/QNetworkInterface>

#include <algorithm>

namespace velmora {

namespace {

struct FirewallBlock
{
    QHostAddress base;
    int prefix;
};

// The blocks do not overlap, so an address matches at most one and their order does not matter.
const QList<FirewallBlock> &firewallBlocks()
{
    static const QList<FirewallBlock> blocks = {
        {QHostAddress(QStringLiteral("10.0.0.0")), 8},
        {QHostAddress(QStringLiteral("172.16.0.0")), 12},
        {QHostAddress(QStringLiteral("192.168.0.0")), 16},
    };
    return blocks;
}

// The prefix of the private block holding the address, or -1 when it is in none.
int firewallBlockPrefix(const QHostAddress &address)
{
    // IPv6 addresses end here, so they appear in neither the endpoints nor the networks.
    if (address.protocol() != QAbstractSocket::IPv4Protocol)
        return -1;
    for (const FirewallBlock &block : firewallBlocks()) {
        if (address.isInSubnet(block.base, block.prefix))
            return block.prefix;
    }
    return -1;
}

// The text twin of the arguments in startNext(); a change to one rule needs the same change in the
// other.
QString firewallRuleText(const QString &network, int port)
{
    return QStringLiteral("sudo ufw allow from %1 to any port %2 proto tcp").arg(network).arg(port);
}

bool firewallIsIPv4Network(const QString &text)
{
    const auto [address, prefix] = QHostAddress::parseSubnet(text);
    return address.protocol() == QAbstractSocket::IPv4Protocol && prefix >= 0 && prefix <= 32
           && text == QStringLiteral("%1/%2").arg(address.toString()).arg(prefix);
}

} // namespace

QList<InterfaceAddress> localIPv4Addresses()
{
    QList<InterfaceAddress> found;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                found.append({address, entry.prefixLength()});
        }
    }
    return found;
}

QStringList lanEndpointsOf(const QList<InterfaceAddress> &addresses, int port)
{
    QStringList endpoints;
    for (const InterfaceAddress &entry : addresses) {
        if (firewallBlockPrefix(entry.address) < 0)
            continue;
        const QString endpoint = QStringLiteral("%1:%2").arg(entry.address.toString()).arg(port);
        if (!endpoints.contains(endpoint))
            endpoints.append(endpoint);
    }
    return endpoints;
}

QStringList privateNetworksOf(const QList<InterfaceAddress> &addresses)
{
    QStringList networks;
    for (const InterfaceAddress &entry : addresses) {
        const int blockPrefix = firewallBlockPrefix(entry.address);
        if (blockPrefix < 0)
            continue;
        // A netmask wider than the private block would open the rule to addresses on the internet.
        const bool known = entry.prefixLength >= 0 && entry.prefixLength <= 32;
        const int prefix = known ? std::max(entry.prefixLength, blockPrefix) : blockPrefix;
        const quint32 mask = prefix == 0 ? 0u : ~quint32(0) << (32 - prefix);
        const QString network =
            QStringLiteral("%1/%2").arg(QHostAddress(entry.address.toIPv4Address() & mask).toString()).arg(prefix);
        // Two interfaces on one network, such as cable and Wi-Fi, give the same text and need one
        // rule.
        if (!networks.contains(network))
            networks.append(network);
    }
    return networks;
}

QString manualFirewallCommand(const QStringList &networks, int port)
{
    QStringList rules;
    rules.reserve(networks.size());
    for (const QString &network : networks)
        rules.append(firewallRuleText(network, port));
    // The shell goes on after "&&" only when the rule before succeeded, just as the helper stops
    // at a failure.
    return rules.join(QStringLiteral(" && "));
}

QString firewallWarningText(const QString &ufwConfPath, bool allowedSetting, const QStringList &networks, int port)
{
    if (allowedSetting || networks.isEmpty())
        return QString();
    QFile conf(ufwConfPath);
    if (!conf.open(QIODevice::ReadOnly))
        return QString();
    // ufw.conf is a few lines; a cap keeps a strange file from being read whole.
    const QByteArray text = conf.read(1 << 20);
    if (!text.toLower().contains("enabled=yes"))
        return QString();
    return QStringLiteral("A firewall (ufw) is active. If a device can't find Velmora, allow its port for your local network:\n")
           + manualFirewallCommand(networks, port);
}

FirewallHelper::FirewallHelper(QObject *parent)
    : QObject(parent)
{
}

FirewallHelper::~FirewallHelper()
{
    if (m_process) {
        // Disconnecting comes first, so that the exit caused by kill() cannot call the handlers of
        // an object being destroyed. The wait is bounded at two seconds.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
        delete m_process;
    }
}

bool FirewallHelper::allow(const QStringList &networks, int port)
{
    if (m_process || networks.isEmpty() || port < 1 || port > 65535)
        return false;
    // All networks are checked before the first process starts, so a bad last entry cannot leave
    // the earlier rules half applied.
    for (const QString &network : networks) {
        if (!firewallIsIPv4Network(network))
            return false;
    }
    m_pending = networks;
    m_port = port;
    startNext();
    return true;
}

void FirewallHelper::startNext()
{
    // allow() refuses an empty list, so this is reached only from the exit handler of the last
    // rule. m_process is already null, and a slot may call allow() again.
    if (m_pending.isEmpty()) {
        emit finished(0, QString());
        return;
    }
    const QString network = m_pending.takeFirst();
    auto *process = new QProcess(this);
    m_process = process;
    process->setProgram(m_program);
    // Each argument is passed on its own and no shell parses them.
    process->setArguments({QStringLiteral("/usr/sbin/ufw"), QStringLiteral("allow"), QStringLiteral("from"), network,
                           QStringLiteral("to"), QStringLiteral("any"), QStringLiteral("port"),
                           QString::number(m_port), QStringLiteral("proto"), QStringLiteral("tcp")});
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // A program that reads its input gets end of file at once instead of waiting for it.
    process->setStandardInputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // Reported from the event loop: start() fails synchronously, and finished() always comes
        // after allow() has returned.
        if (error == QProcess::FailedToStart && m_process == process) {
            // The reason is copied now; the queued call only compares the process pointer and does
            // not read through it.
            const QString reason = process->errorString();
            QMetaObject::invokeMethod(this, [this, process, reason] {
                if (m_process == process)
                    stopWith(-1, reason);
            }, Qt::QueuedConnection);
        }
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        if (m_process != process)
            return;
        const QString errorText = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        // After a crash the exit code means nothing, so a fixed 1 is reported. QProcess also
        // signals a crash through errorOccurred, which the handler above ignores, so it is
        // reported once.
        if (status == QProcess::CrashExit) {
            stopWith(1, errorText.isEmpty() ? QStringLiteral("the helper program crashed") : errorText);
            return;
        }
        if (exitCode != 0) {
            stopWith(exitCode, errorText);
            return;
        }
        // deleteLater() is needed because this code runs inside a signal of that same process.
        m_process = nullptr;
        process->deleteLater();
        startNext();
    });
    process->start();
}

// The state is cleared before the signal, so a slot sees isRunning() false and can start anew.
// Networks still queued are dropped; rules already added stay.
void FirewallHelper::stopWith(int exitCode, const QString &errorText)
{
    m_pending.clear();
    if (m_process) {
        m_process->deleteLater();
        m_process = nullptr;
    }
    emit finished(exitCode, errorText);
}

} // namespace velmora
