// The remote port's own sockets: a listener that hands every accepted connection on at once, so
// nothing waits uncounted in a queue of its own, and a TLS socket that tells when the WebSocket
// above it answers a ping, which Qt's WebSocket never reports.
#pragma once
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>

#include <functional>

namespace velmora {

class PhoneDoor : public QTcpServer
{
public:
    // Gets every accepted descriptor and owns it from then on.
    explicit PhoneDoor(std::function<void(qintptr)> take, QObject *parent = nullptr)
        : QTcpServer(parent), m_take(std::move(take))
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_take(descriptor); }

private:
    std::function<void(qintptr)> m_take;
};

class PhoneTlsSocket : public QSslSocket
{
public:
    using QSslSocket::QSslSocket;
    // Called once for every pong the WebSocket writes, so once for every ping the peer sent.
    std::function<void()> pongWritten;
    // Whether a write is a server's pong frame: unmasked, FIN set, at most 125 bytes of payload,
    // written either as its header alone or whole.
    static bool isPongFrame(const char *data, qint64 size);

protected:
    qint64 writeData(const char *data, qint64 size) override;
};

} // namespace velmora
