/*
 * Gives the remote its ways in from outside. wireOutsideReach installs a factory; when the remote
 * calls it, a LinkReach is built from the inputs, with an optional QUIC carrier and a rendezvous
 * client that is present in every case. Status, doors and endpoints go through the client, port
 * and peer questions to the carrier.
 */
#include "reachstart.h"

#include "link/linkcarrier.h"
#include "link/rendezvousclient.h"
#include "remote/server/remoteserver.h"

#include <QtCore/QDebug>

#include <memory>

namespace velmora {

namespace {

class LinkReach final : public OutsideReach
{
public:
    explicit LinkReach(const OutsideReachInputs &in)
    {
        // Without both certificate and key no carrier is made; carrierPort then answers 0 and
        // carrierPeer an empty string, while the client still works.
        if (!in.linkCertPem.isEmpty() && !in.linkKeyPem.isEmpty()) {
            m_carrier = std::make_unique<LinkCarrier>(in.linkCertPem, in.linkKeyPem, in.tlsPort);
            if (m_carrier->serving())
                qInfo().noquote() << "RemoteServer: QUIC carrier on UDP port" << m_carrier->port();
            else
                qWarning().noquote() << "RemoteServer: QUIC carrier failed to serve";
        }
        // A carrier that failed to serve is kept in m_carrier but hidden from the client, which
        // gets null just as if none had been made.
        CarrierFace *face = m_carrier && m_carrier->serving() ? m_carrier.get() : nullptr;
        m_client = std::make_unique<RendezvousClient>(RendezvousIdentity{in.devicePublicKey, in.sign, in.devicePrivateKey}, in.tlsPort,
                                                      in.circuitOpened, in.circuitClosed, face);
        // The client is both sender and context, so the connection ends with it.
        if (in.statusChanged)
            QObject::connect(m_client.get(), &RendezvousClient::statusChanged, m_client.get(), in.statusChanged);
    }

    quint16 carrierPort() const override { return m_carrier ? m_carrier->port() : 0; }
    QString carrierPeer(quint16 sourcePort) const override
    {
        return m_carrier ? m_carrier->carrierPeer(sourcePort) : QString();
    }
    void setHost(const QString &text) override { m_client->setHost(text); }
    void setLanEndpoints(const QStringList &endpoints, quint16 mappedPort) override
    {
        m_client->setLanEndpoints(endpoints, mappedPort);
    }
    QString status() const override { return m_client->status(); }
    int doorsVersion() const override { return m_client->doorsVersion(); }
    QJsonObject doors() const override { return m_client->doors(); }

private:
    // Declared in this order so the client, which holds the carrier, goes first.
    std::unique_ptr<LinkCarrier> m_carrier;
    std::unique_ptr<RendezvousClient> m_client;
};

} // namespace

void wireOutsideReach(RemoteServer &remote)
{
    remote.installOutsideReach(
            [](const OutsideReachInputs &in) -> std::unique_ptr<OutsideReach> { return std::make_unique<LinkReach>(in); });
}

} // namespace velmora
