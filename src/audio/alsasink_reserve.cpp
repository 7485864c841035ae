// Asking the desktop's sound server to let a card go (org.freedesktop.ReserveDevice1), and naming
// the program that holds a busy card.
#include "audio/alsasink.h"

#include "common/platform.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <mutex>

namespace velmora {

namespace {

// Both limits are in milliseconds and bound a blocking call, so the calling thread can stand still
// for up to 1.5 s on a request and 0.5 s on a release.
constexpr int kRequestWaitMs = 1500;
constexpr int kReleaseWaitMs = 500;
// Allow replacement, replace an existing owner, do not queue.
constexpr quint32 kRequestFlags = 7;

// These are compared with the process name in /proc, which the kernel cuts to 15 characters. The
// longest here, "pipewire-pulse", has 14; a longer name would have to be entered in its cut form.
const QStringList &soundServers()
{
    static const QStringList servers{QStringLiteral("pipewire"),   QStringLiteral("pipewire-pulse"),
                                     QStringLiteral("pulseaudio"), QStringLiteral("wireplumber"),
                                     QStringLiteral("jackd"),      QStringLiteral("jackdbus")};
    return servers;
}

// Addresses the bus daemon itself, not a program on the bus. The name goes in as first argument,
// so a caller that appends more, such as the flags of RequestName, gets them in the order the
// daemon expects.
QDBusMessage busCall(const QString &method, const QString &name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), method);
    call << name;
    return call;
}

} // namespace

// Returns -1 when the name is not a hardware name or its card cannot be found. The device is
// written even then if it was asked for, and is 0 when the name gives none or one that is not a
// number.
int AlsaSink::cardIndexOf(const QString &alsaName, int *device) const
{
    if (!alsaName.startsWith(QLatin1String("hw:")))
        return -1;
    const int comma = alsaName.indexOf(QLatin1Char(','));
    int card = -1;
    if (alsaName.startsWith(QLatin1String("hw:CARD="))) {
        // In "hw:CARD=DAC,DEV=2" the comma is at 11, so three characters from position 8 give
        // "DAC". The part behind the comma gives device 2.
        const QString id = comma > 8 ? alsaName.mid(8, comma - 8) : alsaName.mid(8);
        card = m_platform.cards->indexOfId(id);
    } else {
        const QString digits = comma > 3 ? alsaName.mid(3, comma - 3) : alsaName.mid(3);
        bool ok = false;
        card = digits.toInt(&ok, 10);
        // toInt yields 0 on failure, which would pass for the first card, so a bad number is
        // turned into -1.
        if (!ok)
            card = -1;
    }
    if (device) {
        QString rest = comma >= 0 ? alsaName.mid(comma + 1) : QString();
        if (rest.startsWith(QLatin1String("DEV=")))
            rest = rest.mid(4);
        bool ok = false;
        *device = rest.toInt(&ok, 10);
        if (!ok)
            *device = 0;
    }
    return card;
}

// Holds one reservation at a time: an earlier one is given up first, even if the new request then
// fails. False means that no reservation is held.
bool AlsaSink::reserveDevice(const QString &alsaName)
{
    releaseDevice();
    const int card = cardIndexOf(alsaName);
    if (card < 0)
        return false;
    // Without a bus libdbus would start one of its own (dbus-launch --autolaunch) that outlives
    // the program; the reservation only matters to a sound server on a running bus.
    if (!platform::sessionBusGiven()) {
        static std::once_flag said;
        std::call_once(said, [] {
            qInfo().noquote() << QStringLiteral(
                "[audio] no session bus — cards are used without reserving them");
        });
        return false;
    }
    const QString connectionName = QStringLiteral("velmora-reserve-%1").arg(card);
    const QString busName = QStringLiteral("org.freedesktop.ReserveDevice1.Audio%1").arg(card);
    // A connection of its own ties the name to this reservation, since the bus drops a name when
    // the connection that owns it closes. Qt keeps a named connection until it is disconnected by
    // name, so each failing path below does that.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(connectionName);
        return false;
    }
    QDBusMessage request = busCall(QStringLiteral("RequestName"), busName);
    // Has to stay an unsigned 32-bit value; RequestName rejects an argument of another type.
    request << kRequestFlags;
    const QDBusMessage reply = bus.call(request, QDBus::Block, kRequestWaitMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
        bool ok = false;
        const uint answer = reply.arguments().constFirst().toUInt(&ok);
        // In the D-Bus standard 1 means that the name is now ours and 4 that this connection owned
        // it already. A refusal without queueing comes as 3.
        if (ok && (answer == 1 || answer == 4)) {
            m_reservedName = busName;
            m_reserveConnection = connectionName;
            return true;
        }
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return false;
}

// May be called with nothing reserved. The name is released while the connection is still up, and
// the members are cleared last because the calls before need them.
void AlsaSink::releaseDevice()
{
    if (m_reserveConnection.isEmpty())
        return;
    QDBusConnection bus(m_reserveConnection);
    if (bus.isConnected() && !m_reservedName.isEmpty())
        bus.call(busCall(QStringLiteral("ReleaseName"), m_reservedName), QDBus::Block,
                 kReleaseWaitMs);
    QDBusConnection::disconnectFromBus(m_reserveConnection);
    m_reservedName.clear();
    m_reserveConnection.clear();
}

// Returns the holder's process name, or the fixed word "sound-server" for one of the known
// servers. Empty means that no holder could be named or that it is this program. Only the first
// playback subdevice is looked at.
QString AlsaSink::busyHolderOf(const QString &alsaName) const
{
    int device = 0;
    const int card = cardIndexOf(alsaName, &device);
    if (card < 0)
        return {};
    QFile status(m_platform.rootDir
                 + QStringLiteral("/proc/asound/card%1/pcm%2p/sub0/status").arg(card).arg(device));
    if (!status.open(QIODevice::ReadOnly))
        return {};
    qint64 pid = 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (!line.trimmed().startsWith("owner_pid"))
            continue;
        const qsizetype colon = line.indexOf(':');
        bool ok = false;
        // A line such as "owner_pid   : 1234" gives 1234. A closed device has no such line, which
        // leaves the pid at 0.
        pid = (colon >= 0 ? line.mid(colon + 1) : line).trimmed().toLongLong(&ok, 10);
        if (!ok)
            pid = 0;
    }
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return {};
    const QString comm =
        readTrimmed(m_platform.rootDir + QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.isEmpty())
        return {};
    return soundServers().contains(comm) ? QStringLiteral("sound-server") : comm;
}

} // namespace velmora
