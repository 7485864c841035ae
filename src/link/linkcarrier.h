// The program's owner of the link library's serving handle: the QUIC carrier whose streams end at
// the remote server's local TLS port, public-address observation as signals, NAT punches and the
// heartbeat's controls. Lives on the GUI thread.
#pragma once

#include "link/carrierface.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <atomic>
#include <memory>

struct VelmoraLink;

namespace velmora {

class LinkCarrier : public CarrierFace
{
    Q_OBJECT
public:
    // certPem/keyPem: the link's own TLS identity; localPort: the remote server's TLS port.
    LinkCarrier(const QByteArray &certPem, const QByteArray &keyPem, quint16 localPort, QObject *parent = nullptr);
    ~LinkCarrier() override;

    bool serving() const { return m_handle != nullptr; }
    quint16 port() const;
    quint16 portV6() const;
    quint16 udpPort() const override { return port(); }

    // One observation per family at a time; a call while one runs is dropped. The answer (empty
    // on failure) comes later as observed/observedV6.
    void observe(const QString &host, quint16 port) override;
    void observeV6(const QString &host, quint16 port) override;
    // Texts of 1 to 63 characters, an address literal ("1.2.3.4:5", "[2001:db8::1]:5").
    void punch(const QString &address) override;

    void beatStart(const QString &host, quint16 port, const QByteArray &serverKeys, const QByteArray &deviceKey,
                   quint64 beatId, int interval, int flag) override;
    void beatNow() override;
    void beatStop() override;
    int beatState() const override;

    // Whether a connection to the local TLS port from 127.0.0.1 at this source port is a carrier
    // stream, that is a phone outside the home network. Safe from any thread.
    bool isCarrierSource(quint16 sourcePort) const;
    // The address of the peer whose QUIC connection carries that stream; empty for any other.
    QString carrierPeer(quint16 sourcePort) const;

    class PortBook;

signals:
    // observed and observedV6 come from CarrierFace.
    // A carrier stream's local source port, announced before its connection reaches the server.
    void streamOpened(quint16 sourcePort);
    void streamClosed(quint16 sourcePort);

private:
    void startObservation(bool v6, const QString &host, quint16 port);

    std::shared_ptr<PortBook> m_book; // shared with the library's threads through the handle's deleter
    std::shared_ptr<VelmoraLink> m_handle; // GUI thread; observation threads hold copies
    std::atomic_bool m_observingV4{false};
    std::atomic_bool m_observingV6{false};
};

} // namespace velmora
