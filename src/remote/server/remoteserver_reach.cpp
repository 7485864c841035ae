// Reaching home from outside: the QUIC carrier and the meeting-point client while the remote
// listens, the meeting point's address, the router's forwarding of the remote's port, and which
// connections came in from outside.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "remote/identity.h"
#include "remote/upnpmapper.h"
#include "common/settings.h"

#include <QtCore/QDebug>
#include <QtNetwork/QHostAddress>

#include <utility>

namespace velmora {

namespace {

// No meeting point is run for this program: a fresh install serves the home network only until
// the listener names one.
const QString defaultRendezvous;

} // namespace

void RemoteServer::installOutsideReach(OutsideReachMaker maker)
{
    stopOutside();
    m_outsideMaker = std::move(maker);
    if (listening())
        startOutside();
}

void RemoteServer::startOutside()
{
    // Read the first time the remote listens, which takes a TLS identity.
    if (!m_rendezvousRead) {
        m_rendezvousRead = true;
        const QString stored = Settings().value(QStringLiteral("remote/rendezvous"), defaultRendezvous).toString();
        if (stored.trimmed() != m_rendezvous) {
            m_rendezvous = stored.trimmed();
            emit rendezvousChanged();
        }
    }
    // Without a maker the router mapping is still kept.
    if (!m_outsideMaker || m_outside) {
        startReachability();
        return;
    }
    OutsideReachInputs in;
    if (m_linkTls.isUsable()) {
        in.linkCertPem = m_linkTls.certPem();
        in.linkKeyPem = m_linkTls.keyPem();
    }
    in.tlsPort = quint16(m_port);
    if (m_device.isUsable()) {
        in.devicePublicKey = m_device.publicKey;
        in.sign = [key = m_device.privateKey](const QByteArray &message) { return signEd25519(key, message); };
        in.devicePrivateKey = m_device.privateKey;
    }
    // The callbacks run on this thread while the reach lives, and the reach dies before this server.
    in.circuitOpened = [this](quint16 port) { m_relayedPorts.insert(port); };
    in.circuitClosed = [this](quint16 port) { m_relayedPorts.remove(port); };
    in.statusChanged = [this] { emit rendezvousChanged(); };
    m_outside = m_outsideMaker(in);
    startReachability();
}

void RemoteServer::stopOutside()
{
    // The router mapping is not the reach's: a reach put in place of another keeps it, and its
    // router searches are not sent again.
    if (!m_outside)
        return;
    // The client goes first, then the carrier: what the meeting point still sends reaches nothing.
    m_outside.reset();
    m_relayedPorts.clear();
    emit rendezvousChanged();
}

bool RemoteServer::anyoneAway() const
{
    if (m_tokens.pairedCount() > 0)
        return true;
    // A guest of a lend is the other one who may come from outside.
    return m_lending && m_tokens.count() > m_tokens.pairedCount();
}

void RemoteServer::startReachability()
{
    const bool wanted = listening() && anyoneAway();
    if (wanted && m_upnpAllowed && !m_upnp) {
        m_upnp = new UpnpMapper(quint16(m_port), quint16(m_port), this);
        connect(m_upnp, &UpnpMapper::mappedChanged, this, &RemoteServer::handEndpoints);
    } else if (!(wanted && m_upnpAllowed)) {
        dropMapper();
    }
    if (!m_outside)
        return;
    m_outside->setHost(wanted ? m_rendezvous : QString());
    handEndpoints();
}

void RemoteServer::handEndpoints()
{
    if (m_outside)
        m_outside->setLanEndpoints(lanEndpoints(), m_upnp ? m_upnp->mappedPort() : 0);
}

void RemoteServer::dropMapper()
{
    // Null before the mapper goes: its removal waits in an event loop that may reach us again.
    delete std::exchange(m_upnp, nullptr);
}

bool RemoteServer::storedUpnpAllowed()
{
    // Off until the listener asks: a mapping opens the remote's port to the whole internet.
    return Settings().value(QStringLiteral("remote/upnp"), false).toBool();
}

void RemoteServer::setUpnpAllowed(bool on)
{
    if (on == m_upnpAllowed)
        return;
    m_upnpAllowed = on;
    Settings().setValue(QStringLiteral("remote/upnp"), on);
    startReachability();
    emit upnpAllowedChanged();
}

void RemoteServer::setRendezvous(const QString &text)
{
    const QString trimmed = text.trimmed();
    m_rendezvousRead = true;
    if (trimmed == m_rendezvous)
        return;
    m_rendezvous = trimmed;
    Settings().setValue(QStringLiteral("remote/rendezvous"), m_rendezvous);
    startReachability();
    emit rendezvousChanged();
}

QString RemoteServer::rendezvousStatus() const
{
    return m_outside ? m_outside->status() : QString();
}

QString RemoteServer::outsideWay(const QHostAddress &address, quint16 sourcePort) const
{
    if (!address.isLoopback())
        return {};
    if (m_relayedPorts.contains(sourcePort))
        return QStringLiteral("relay");
    if (m_outside && !m_outside->carrierPeer(sourcePort).isEmpty())
        return QStringLiteral("carrier");
    return {};
}

quint16 RemoteServer::carrierPortForTest() const
{
    return m_outside ? m_outside->carrierPort() : 0;
}

} // namespace velmora
