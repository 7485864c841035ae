// What the meeting-point client needs of the QUIC carrier: its UDP port, public-address
// observations, punches and the heartbeat's controls. The carrier of the link library stands
// behind it; tests give none or one of their own.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace velmora {

class CarrierFace : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~CarrierFace() override;

    // The carrier's IPv4 UDP port, 0 when it does not serve.
    virtual quint16 udpPort() const = 0;
    // Ask host:port from where this computer's datagrams come; the answer arrives later through
    // observed (observedV6), empty when nobody answered. A call while one runs may be dropped.
    virtual void observe(const QString &host, quint16 port) = 0;
    virtual void observeV6(const QString &host, quint16 port) = 0;
    // Send a short burst of datagrams towards "address:port" so the router lets the phone in.
    virtual void punch(const QString &address) = 0;

    // The heartbeat with the meeting point's beat server; a carrier without one ignores them and
    // reads state 0. serverKeys: 32-byte Ed25519 keys joined; deviceKey: the 32-byte seed.
    virtual void beatStart(const QString &host, quint16 port, const QByteArray &serverKeys,
                           const QByteArray &deviceKey, quint64 beatId, int interval, int flag);
    virtual void beatNow() {}
    virtual void beatStop() {}
    // 0 idle, 1 hello sent, 2 handshake sent, 3 up.
    virtual int beatState() const { return 0; }

signals:
    void observed(const QString &address);
    void observedV6(const QString &address);
};

} // namespace velmora
