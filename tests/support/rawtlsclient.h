// A TLS client that sends exactly the bytes a test gives (hostile heads, a head in slow chunks),
// reads until the server closes, and can stop reading or vanish midway. It turns the event loop
// while it waits, so a server of the test's own thread answers it.
#pragma once
#include "httpreply.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>

class QEventLoop;

namespace velmora::test {

class RawTlsClient
{
public:
    struct Options
    {
        int chunkBytes = 0;       // send in chunks of this many bytes (0: at once)
        int gapMs = 0;            // between chunks
        int timeoutMs = 30000;    // for the whole exchange
        qint64 vanishAfter = -1;  // drop the connection once this many bytes came back
        qint64 readBuffer = 0;    // QSslSocket's read buffer: a small one stops reading from the wire
        int stallMs = 0;          // with a small read buffer: wait this long before reading on
    };
    struct Reply : HttpReply
    {
        QByteArray raw;         // every byte that came back
        bool encrypted = false; // the handshake completed
        bool closedByPeer = false;
        bool sentAll = false;   // every byte of the request was written before the end
        qint64 elapsedMs = 0;
    };

    // Connects to 127.0.0.1:port over TLS (any certificate) at once and sends bytes as told once
    // encrypted, while this thread's event loop turns; several may run at once.
    RawTlsClient(int port, const QByteArray &bytes, const Options &options);
    ~RawTlsClient();
    RawTlsClient(const RawTlsClient &) = delete;
    RawTlsClient &operator=(const RawTlsClient &) = delete;

    // Bytes that came back so far, and whether the exchange has ended (closed, vanished, failed).
    qint64 receivedSoFar() const { return m_reply.raw.size(); }
    bool hasEnded() const { return m_ended; }
    // Turns the event loop until the server closes the connection, the client vanished or the
    // time since the start runs out; then answers (the connection dropped if still open).
    Reply finish();

    // The whole exchange in one call.
    static Reply exchange(int port, const QByteArray &bytes, const Options &options);
    static Reply exchange(int port, const QByteArray &bytes) { return exchange(port, bytes, Options()); }

private:
    void sendMore();
    void take();
    void end();

    QByteArray m_bytes;
    Options m_options;
    QSslSocket m_socket;
    QTimer m_pacer;
    QTimer m_stall;
    QElapsedTimer m_clock;
    Reply m_reply;
    qint64 m_sent = 0;
    bool m_vanished = false;
    bool m_stalled = false; // the stall has begun (it happens once, at the first bytes)
    bool m_ended = false;
    bool m_answered = false;
    QEventLoop *m_loop = nullptr; // finish's, while it waits
};

} // namespace velmora::test
