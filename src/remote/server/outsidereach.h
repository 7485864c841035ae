// What the remote needs of the ways home from outside the home network: the QUIC carrier and the
// meeting-point client with its relay circuits. Both live in the link room; start-up installs the
// maker (RemoteServer::installOutsideReach) and the remote makes them while it listens.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace velmora {

struct OutsideReachInputs
{
    QByteArray linkCertPem; // the carrier's own TLS identity; empty: no carrier
    QByteArray linkKeyPem;
    quint16 tlsPort = 0;    // where carrier streams and relay circuits end, on 127.0.0.1
    QByteArray devicePublicKey;
    std::function<QByteArray(const QByteArray &message)> sign; // by the device key
    QByteArray devicePrivateKey; // its raw 32-byte seed, for the heartbeat
    // A relay circuit's local source port, as it opens and as it ends.
    std::function<void(quint16)> circuitOpened;
    std::function<void(quint16)> circuitClosed;
    std::function<void()> statusChanged;
};

class OutsideReach
{
public:
    virtual ~OutsideReach() = default;
    // The carrier's IPv4 UDP port; 0 when it does not serve.
    virtual quint16 carrierPort() const = 0;
    // For a connection from 127.0.0.1 at this source port that is one of the carrier's streams,
    // the address of the peer whose QUIC connection carries it; empty for any other.
    virtual QString carrierPeer(quint16 sourcePort) const = 0;
    virtual void setHost(const QString &text) = 0;
    virtual void setLanEndpoints(const QStringList &endpoints, quint16 mappedPort) = 0;
    virtual QString status() const = 0;
    virtual int doorsVersion() const = 0;
    virtual QJsonObject doors() const = 0;
};

using OutsideReachMaker = std::function<std::unique_ptr<OutsideReach>(const OutsideReachInputs &inputs)>;

} // namespace velmora
