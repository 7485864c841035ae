// What the meeting-point client needs of the QUIC carrier: its UDP port, public-address
// observations and punches. The carrier of the link library stands behind it; tests give none.
#pragma once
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

signals:
    void observed(const QString &address);
    void observedV6(const QString &address);
};

} // namespace velmora
