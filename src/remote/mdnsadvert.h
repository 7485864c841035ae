// The remote's entry on the home network's service discovery: the system's Avahi daemon publishes
// it for us over the system bus, so the program speaks no multicast DNS itself. The holder keeps
// the path of the daemon's entry group while the service is published.
#pragma once
#include <QtCore/QByteArrayList>
#include <QtCore/QString>

namespace velmora {

// Owned by the remote server, used on its thread only. Deleting it withdraws nothing: the owner
// withdraws first.
struct MdnsAdvert
{
    // The Avahi entry group carrying the service; empty while nothing is published.
    QString groupPath;
};

MdnsAdvert *newMdnsAdvert();
// Deletes the holder (nothing for none); no bus traffic.
void freeMdnsAdvert(MdnsAdvert *advert);
bool hasMdnsGroup(const MdnsAdvert *advert);
// The computer's host name as the operating system reports it.
QString machineHostName();

// Publishes the service on every interface and both IP protocols, in the daemon's default domain
// and under the host name it knows. True when published now or already; a failed announcement
// logs one line saying why (no system bus, no Avahi, a refusal) and leaves the holder empty so
// the next start tries again.
bool advertiseAvahi(MdnsAdvert *advert, const QString &instanceName, const QString &serviceType, quint16 port,
                    const QByteArrayList &txtRecords);
// Frees the published entry group (when the bus is there) and empties the holder.
void withdrawAvahi(MdnsAdvert *advert);

} // namespace velmora
