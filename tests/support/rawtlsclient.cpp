/*
 * Plays one raw request over TLS and gathers whatever comes back, driven by socket and timer
 * signals. Once encrypted, the bytes go out at once or in paced chunks; replies are gathered until
 * the peer closes, an error ends it, or the client drops the connection itself. finish() turns an
 * event loop until then or until time runs out, and parses the reply once.
 */
#include "rawtlsclient.h"

#include <QtCore/QEventLoop>

namespace velmora::test {

RawTlsClient::RawTlsClient(int port, const QByteArray &bytes, const Options &options)
    : m_bytes(bytes), m_options(options)
{
    m_socket.setPeerVerifyMode(QSslSocket::VerifyNone);
    if (options.readBuffer > 0)
        m_socket.setReadBufferSize(options.readBuffer);
    m_stall.setSingleShot(true);
    // A coarse timer may fire up to 5 % early, and the stall is a promise of at least its length.
    m_stall.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_pacer, &QTimer::timeout, &m_socket, [this] { sendMore(); });
    QObject::connect(&m_socket, &QSslSocket::encrypted, &m_socket, [this] {
        m_reply.encrypted = true;
        sendMore();
        // The first chunk has just gone, so the timer paces only the rest: 25 bytes in chunks of
        // 10 go as 10, 10 and 5.
        if (m_sent < m_bytes.size())
            m_pacer.start(m_options.gapMs);
    });
    QObject::connect(&m_socket, &QSslSocket::readyRead, &m_socket, [this] {
        if (m_options.stallMs > 0 && !m_stalled) {
            m_stalled = true;
            m_stall.start(m_options.stallMs);
            return;
        }
        take();
    });
    QObject::connect(&m_stall, &QTimer::timeout, &m_socket, [this] {
        // Zero lifts the limit, so the socket reads freely from the wire again.
        m_socket.setReadBufferSize(0);
        take();
        if (m_reply.closedByPeer) {
            m_reply.raw += m_socket.readAll();
            end();
        }
    });
    QObject::connect(&m_socket, &QSslSocket::disconnected, &m_socket, [this] {
        // The client's own abort() also emits disconnected, and that must not count as a close by
        // the peer.
        if (m_vanished)
            return end();
        m_reply.closedByPeer = true;
        // A stalled client notices the close only when it reads again; the whole reply and the
        // close may come before any readyRead, and the stall still runs its length.
        if (m_options.stallMs > 0 && !m_stalled) {
            m_stalled = true;
            m_stall.start(m_options.stallMs);
        }
        if (m_stall.isActive())
            return;
        m_reply.raw += m_socket.readAll();
        end();
    });
    QObject::connect(&m_socket, &QSslSocket::errorOccurred, &m_socket, [this](QAbstractSocket::SocketError e) {
        // A close by the remote host is left to the disconnected handler, and an error on a still
        // connected socket does not end the exchange.
        if (e != QAbstractSocket::RemoteHostClosedError && m_socket.state() != QAbstractSocket::ConnectedState) {
            m_reply.error = m_socket.errorString();
            end();
        }
    });
    // Started before connecting, so the timeout also covers the handshake and any time spent
    // before finish() is called.
    m_clock.start();
    m_socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(port));
}

RawTlsClient::~RawTlsClient()
{
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
    m_socket.abort();
}

void RawTlsClient::sendMore()
{
    const qint64 left = m_bytes.size() - m_sent;
    const qint64 n = m_options.chunkBytes > 0 ? qMin<qint64>(m_options.chunkBytes, left) : left;
    if (n > 0 && m_socket.state() == QAbstractSocket::ConnectedState) {
        m_socket.write(m_bytes.mid(m_sent, n));
        m_sent += n;
    }
    if (m_sent >= m_bytes.size() || m_socket.state() != QAbstractSocket::ConnectedState)
        m_pacer.stop();
}

void RawTlsClient::take()
{
    // A stalled client leaves what came in its small buffer, so the wire backs up.
    if (m_stall.isActive())
        return;
    m_reply.raw += m_socket.readAll();
    if (m_options.vanishAfter >= 0 && m_reply.raw.size() >= m_options.vanishAfter && !m_vanished) {
        // Set before abort(), which can run the disconnected handler at once. The limit is a
        // threshold: one read may bring more bytes than vanishAfter.
        m_vanished = true;
        m_socket.abort();
        end();
    }
}

void RawTlsClient::end()
{
    m_ended = true;
    m_pacer.stop();
    if (m_loop)
        m_loop->quit();
}

RawTlsClient::Reply RawTlsClient::finish()
{
    if (m_answered)
        return m_reply;
    const qint64 left = m_options.timeoutMs - m_clock.elapsed();
    // The exchange may already have ended while another event loop was turning; waiting then would
    // only run into the timeout.
    if (!m_ended && left > 0) {
        QEventLoop loop;
        m_loop = &loop;
        QTimer::singleShot(int(left), &loop, &QEventLoop::quit);
        loop.exec();
        m_loop = nullptr;
    }
    m_reply.elapsedMs = m_clock.elapsed();
    m_reply.sentAll = m_sent >= m_bytes.size();
    if (!m_ended) {
        m_reply.raw += m_socket.readAll();
        if (m_reply.error.isEmpty())
            m_reply.error = QStringLiteral("the server did not close within %1 ms").arg(m_options.timeoutMs);
    }
    // The handlers go first, or dropping a still open connection here would be recorded as closed
    // by the peer.
    QObject::disconnect(&m_socket, nullptr, nullptr, nullptr);
    m_socket.abort();
    m_ended = true;
    parseHttpReply(m_reply.raw, &m_reply);
    m_answered = true;
    return m_reply;
}

RawTlsClient::Reply RawTlsClient::exchange(int port, const QByteArray &bytes, const Options &options)
{
    RawTlsClient client(port, bytes, options);
    return client.finish();
}

} // namespace velmora::test
