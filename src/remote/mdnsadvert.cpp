/*
 * Publishes one service through the Avahi daemon by D-Bus calls and takes it back later.
 * advertiseAvahi asks the daemon for an entry group, adds the service to it and commits it;
 * withdrawAvahi frees that group. The group's object path in the holder links the two: while it is
 * set, another advertise returns true at once, and once it is cleared another withdraw does
 * nothing. The calls block the calling thread until an answer or a timeout.
 */
#include "remote/mdnsadvert.h"

#include <QtCore/QDebug>
#include <QtCore/QSysInfo>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusInterface>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusReply>

namespace velmora {

namespace {

const QString avahiService = QStringLiteral("org.freedesktop.Avahi");
const QString entryGroupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");

QDBusMessage entryGroupCall(const QString &path, const QString &method)
{
    return QDBusMessage::createMethodCall(avahiService, path, entryGroupInterface, method);
}

} // namespace

MdnsAdvert *newMdnsAdvert()
{
    return new MdnsAdvert;
}

void freeMdnsAdvert(MdnsAdvert *advert)
{
    delete advert;
}

bool hasMdnsGroup(const MdnsAdvert *advert)
{
    return advert && !advert->groupPath.isEmpty();
}

QString machineHostName()
{
    return QSysInfo::machineHostName();
}

bool advertiseAvahi(MdnsAdvert *advert, const QString &instanceName, const QString &serviceType, quint16 port,
                    const QByteArrayList &txtRecords)
{
    if (!advert)
        return false;
    if (!advert->groupPath.isEmpty())
        return true;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qInfo().noquote()
            << QStringLiteral("RemoteServer: no system bus — no mDNS advert (clients can still connect by address)");
        return false;
    }
    QDBusInterface server(avahiService, QStringLiteral("/"), QStringLiteral("org.freedesktop.Avahi.Server"), bus);
    if (!server.isValid()) {
        qInfo().noquote()
            << QStringLiteral("RemoteServer: avahi unavailable — no mDNS advert (clients can still connect by address)");
        return false;
    }
    const QDBusReply<QDBusObjectPath> group = server.call(QStringLiteral("EntryGroupNew"));
    if (!group.isValid()) {
        qWarning() << "RemoteServer: EntryGroupNew failed:" << group.error().message();
        return false;
    }
    const QString path = group.value().path();

    // The TXT records go as an array of byte arrays, the type Avahi asks for.
    static const bool registered = [] {
        // The type has to be registered before the list is marshalled below; the static
        // initialiser does it once per process.
        qDBusRegisterMetaType<QByteArrayList>();
        return true;
    }();
    Q_UNUSED(registered);

    // The port as a QVariant of its own type: a plain quint16 would widen to a 32-bit int.
    QDBusMessage add = entryGroupCall(path, QStringLiteral("AddService"));
    // In order: interface, protocol, flags, name, type, domain, host, port and TXT records. -1
    // stands for any interface and any protocol. The casts matter because the daemon expects these
    // exact D-Bus types.
    add << qint32(-1) << qint32(-1) << quint32(0) << instanceName << serviceType << QString() << QString()
        << QVariant::fromValue(port) << QVariant::fromValue(txtRecords);
    const QDBusMessage added = bus.call(add, QDBus::Block);
    // A refusal or a timeout also comes back as a message, one of error type, so the type is what
    // tells success.
    if (added.type() != QDBusMessage::ReplyMessage) {
        qWarning() << "RemoteServer: mDNS AddService failed:" << added.errorMessage();
        return false;
    }
    // The daemon does not announce the added service until its group is committed.
    bus.call(entryGroupCall(path, QStringLiteral("Commit")), QDBus::Block);
    advert->groupPath = path;
    return true;
}

void withdrawAvahi(MdnsAdvert *advert)
{
    if (!advert || advert->groupPath.isEmpty())
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (bus.isConnected())
        bus.call(entryGroupCall(advert->groupPath, QStringLiteral("Free")), QDBus::Block);
    // Cleared even when the bus is gone, so the next advertiseAvahi asks for a new group instead
    // of reporting the old one as published.
    advert->groupPath.clear();
}

} // namespace velmora
