#include "rawtlsclient.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtNetwork/QSslSocket>

namespace velmora::test {

RawTlsClient::Reply RawTlsClient::exchange(int port, const QByteArray &bytes, const Options &options)
{
    Reply reply;
    QSslSocket socket;
    socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (options.readBuffer > 0)
        socket.setReadBufferSize(options.readBuffer);
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer pacer;
    QTimer stall;
    stall.setSingleShot(true);
    qint64 sent = 0;
    bool vanished = false;
    bool stalled = false; // the stall has begun (it happens once, at the first bytes)

    const auto sendMore = [&] {
        const qint64 left = bytes.size() - sent;
        const qint64 n = options.pieceBytes > 0 ? qMin<qint64>(options.pieceBytes, left) : left;
        if (n > 0 && socket.state() == QAbstractSocket::ConnectedState) {
            socket.write(bytes.mid(sent, n));
            sent += n;
        }
        if (sent >= bytes.size() || socket.state() != QAbstractSocket::ConnectedState)
            pacer.stop();
    };
    const auto take = [&] {
        // A stalled client leaves what came in its small buffer, so the wire backs up.
        if (stall.isActive())
            return;
        reply.raw += socket.readAll();
        if (options.vanishAfter >= 0 && reply.raw.size() >= options.vanishAfter) {
            vanished = true;
            socket.abort();
            loop.quit();
        }
    };
    QObject::connect(&pacer, &QTimer::timeout, &loop, sendMore);
    QObject::connect(&socket, &QSslSocket::encrypted, &loop, [&] {
        reply.encrypted = true;
        sendMore();
        if (sent < bytes.size())
            pacer.start(options.gapMs);
    });
    QObject::connect(&socket, &QSslSocket::readyRead, &loop, [&] {
        if (options.stallMs > 0 && !stalled) {
            stalled = true;
            stall.start(options.stallMs);
            return;
        }
        take();
    });
    QObject::connect(&stall, &QTimer::timeout, &loop, [&] {
        socket.setReadBufferSize(0);
        take();
    });
    QObject::connect(&socket, &QSslSocket::disconnected, &loop, [&] {
        if (!vanished) {
            reply.closedByPeer = true;
            stall.stop();
            reply.raw += socket.readAll();
        }
        loop.quit();
    });
    QObject::connect(&socket, &QSslSocket::errorOccurred, &loop, [&](QAbstractSocket::SocketError e) {
        if (e != QAbstractSocket::RemoteHostClosedError && socket.state() != QAbstractSocket::ConnectedState) {
            reply.error = socket.errorString();
            loop.quit();
        }
    });

    QElapsedTimer clock;
    clock.start();
    limit.start(options.timeoutMs);
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
    loop.exec();
    reply.elapsedMs = clock.elapsed();
    reply.sentAll = sent >= bytes.size();
    if (!vanished && !reply.closedByPeer) {
        reply.raw += socket.readAll();
        if (reply.error.isEmpty())
            reply.error = QStringLiteral("the server did not close within %1 ms").arg(options.timeoutMs);
    }
    QObject::disconnect(&socket, nullptr, nullptr, nullptr);
    socket.abort();
    parseHttpReply(reply.raw, &reply);
    return reply;
}

} // namespace velmora::test
