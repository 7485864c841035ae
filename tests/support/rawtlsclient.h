// A TLS client that sends exactly the bytes a test gives (hostile heads, a head in slow pieces),
// reads until the server closes, and can stop reading or vanish midway. It turns the event loop
// while it waits, so a server of the test's own thread answers it.
#pragma once
#include "httpreply.h"

namespace velmora::test {

class RawTlsClient
{
public:
    struct Options
    {
        int pieceBytes = 0;       // send in pieces of this many bytes (0: at once)
        int gapMs = 0;            // between pieces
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

    // Connects to 127.0.0.1:port over TLS (any certificate), sends bytes, reads until the server
    // closes the connection or the time runs out.
    static Reply exchange(int port, const QByteArray &bytes, const Options &options);
    static Reply exchange(int port, const QByteArray &bytes) { return exchange(port, bytes, Options()); }
};

} // namespace velmora::test
