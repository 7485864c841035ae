// The encrypted port: the TLS listener, the count of connections not logged in, the look at the
// first request, and the hand-over of an upgrade to the WebSocket sessions.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "remote/queries/remoteworker.h"
#include "remote/server/headsniffer.h"

#include <QtCore/QDebug>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

namespace velmora {

using namespace remotelimits;

namespace {

// A socket's deadline before it has logged in: the TLS handshake's own, then this one.
constexpr char deadlineName[] = "velmora-pre-login-deadline";

// One bucket per peer: an IPv4 address however it arrives, and all of loopback together (the link
// carrier and the relay hand internet peers over there, so loopback earns no bucket of its own each).
QString peerBucket(const QHostAddress &address)
{
    if (address.isLoopback())
        return QStringLiteral("loopback");
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString() : address.toString();
}

} // namespace

void RemoteServer::tryListen()
{
    if (!m_enabled || listening())
        return;
    if (!m_listenerTls.isUsable()) {
        m_lastError = QStringLiteral("the encrypted door could not be built (no certificate)");
        emit statusChanged();
        return;
    }
    if (!m_ws) {
        m_ws = new QWebSocketServer(QStringLiteral("Velmora"), QWebSocketServer::NonSecureMode, this);
        connect(m_ws, &QWebSocketServer::newConnection, this, &RemoteServer::onWebSocket);
    }
    m_ws->setHandshakeTimeout(m_handshakeMs);
    auto *server = new QSslServer(this);
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(m_listenerTls.certPem(), QSsl::Pem));
    conf.setPrivateKey(QSslKey(m_listenerTls.keyPem(), QSsl::Ec, QSsl::Pem));
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    server->setSslConfiguration(conf);
    server->setHandshakeTimeout(m_handshakeMs);
    connect(server, &QSslServer::startedEncryptionHandshake, this, [this](QSslSocket *socket) {
        if (!admitPreLogin(socket))
            return;
        // Every exchange here is a small question and its answer: Nagle's wait for the peer's
        // delayed acknowledgement would add some 40 ms to each.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A handshake that fails or stalls leaves through here; QSslServer times it out.
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    });
    connect(server, &QTcpServer::pendingConnectionAvailable, this, [this, server] {
        while (server->hasPendingConnections())
            if (auto *socket = qobject_cast<QSslSocket *>(server->nextPendingConnection()))
                onEncrypted(socket);
    });
    if (!server->listen(QHostAddress::Any, quint16(m_port))) {
        const QString reason = server->errorString();
        delete server;
        m_lastError = reason;
        if (reason != m_loggedListenError) {
            qWarning().noquote() << "RemoteServer: listen failed:" << reason << "— retrying";
            m_loggedListenError = reason;
        }
        m_retry.start();
        emit statusChanged();
        return;
    }
    m_tls = server;
    m_lastError = identityError();
    m_loggedListenError.clear();
    advertiseMdns();
    checkFirewall();
    startOutside();
    emit listeningStarted();
    emit statusChanged();
}

bool RemoteServer::admitPreLogin(QSslSocket *socket)
{
    const QString peer = peerBucket(socket->peerAddress());
    int fromPeer = 0;
    for (const QString &p : std::as_const(m_preLogin))
        fromPeer += p == peer ? 1 : 0;
    if (fromPeer >= preLoginPerPeer || m_preLogin.size() >= preLoginInAll) {
        qInfo().noquote() << "[remote] too many connections not logged in; dropping one from"
                          << socket->peerAddress().toString();
        socket->abort();
        socket->deleteLater();
        return false;
    }
    m_preLogin.insert(socket, peer);
    connect(socket, &QObject::destroyed, this, &RemoteServer::dropPreLogin);
    return true;
}

void RemoteServer::dropPreLogin(QObject *socket)
{
    m_preLogin.remove(socket);
}

void RemoteServer::onEncrypted(QSslSocket *socket)
{
    // The whole first request must arrive within the login step's time, however slowly it trickles.
    auto *deadline = new QTimer(socket);
    deadline->setObjectName(QLatin1String(deadlineName));
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    deadline->start(m_loginStepMs);
    connect(socket, &QIODevice::readyRead, this, [this, socket] { sniffFirstRequest(socket); });
    if (socket->bytesAvailable() > 0)
        sniffFirstRequest(socket);
}

void RemoteServer::sniffFirstRequest(QSslSocket *socket)
{
    switch (sniffHead(socket->peek(headCap + 1))) {
    case HeadVerdict::NeedMore:
        return;
    case HeadVerdict::TooLong:
        socket->abort();
        socket->deleteLater();
        return;
    case HeadVerdict::Other:
        // Plain requests belong to the media server: it takes the socket bare, head unread.
        dropPreLogin(socket);
        socket->disconnect();
        disconnect(socket, nullptr, this, nullptr);
        delete socket->findChild<QTimer *>(QLatin1String(deadlineName), Qt::FindDirectChildrenOnly);
        socket->setParent(nullptr);
        if (!adoptPlainRequest || !listening()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        adoptPlainRequest(socket);
        return;
    case HeadVerdict::Upgrade:
        if (!hasSoundWebSocketKey(socket->peek(headCap))) {
            disconnect(socket, &QIODevice::readyRead, this, nullptr);
            socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
            return;
        }
        break;
    }
    // The WebSocket server owns the socket from here; its own handshake timeout applies.
    dropPreLogin(socket);
    socket->disconnect();
    disconnect(socket, nullptr, this, nullptr);
    delete socket->findChild<QTimer *>(QLatin1String(deadlineName), Qt::FindDirectChildrenOnly);
    socket->setParent(nullptr);
    if (!m_ws || !listening()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    noteTlsSocket(socket);
    m_ws->handleConnection(socket);
}

void RemoteServer::onWebSocket()
{
    while (m_ws->hasPendingConnections()) {
        QWebSocket *socket = m_ws->nextPendingConnection();
        if (!socket)
            continue;
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(messageCap);
        socket->setMaxAllowedIncomingFrameSize(frameCap);
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { onDisconnected(socket); });
        const QString peer = peerBucket(socket->peerAddress());
        int fromPeer = 0;
        for (const QString &p : std::as_const(m_preLogin))
            fromPeer += p == peer ? 1 : 0;
        if (!listening() || fromPeer >= preLoginPerPeer || m_preLogin.size() >= preLoginInAll) {
            socket->sendTextMessage(QStringLiteral("{\"t\":\"err\",\"code\":\"busy\"}"));
            socket->close(QWebSocketProtocol::CloseCode(closeBusy), QStringLiteral("busy"));
            continue;
        }
        m_preLogin.insert(socket, peer);
        auto c = std::make_shared<Connection>();
        c->peer = peer;
        c->session.reachedVia = outsideWay(socket->peerAddress(), socket->peerPort());
        c->deadline = std::make_unique<QTimer>();
        c->deadline->setSingleShot(true);
        connect(c->deadline.get(), &QTimer::timeout, this, [this, socket] {
            refuse(socket, "bad-request", QStringLiteral("login took too long"), closeFlood);
        });
        c->deadline->start(m_loginStepMs);
        const quint64 sid = m_nextSid++;
        m_sids.insert(socket, sid);
        m_sockets.insert(sid, socket);
        m_connections.insert(socket, c);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString &text) { onTextMessage(socket, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this, [this, socket](const QByteArray &) {
            closeConnection(socket, QWebSocketProtocol::CloseCodeDatatypeNotSupported, QStringLiteral("text frames only"));
        });
    }
}

void RemoteServer::onDisconnected(QWebSocket *socket)
{
    const auto it = m_connections.find(socket);
    const bool wasIn = it != m_connections.end() && (*it)->session.authenticated;
    const bool wasGuest = it != m_connections.end() && (*it)->session.guest;
    const quint64 sid = m_sids.take(socket);
    if (sid) {
        m_sockets.remove(sid);
        m_queriesInFlight.remove(sid);
        m_imagesInFlight.remove(sid);
        if (m_imageWorker)
            m_imageWorker->dropPictures(sid);
    }
    m_preLogin.remove(socket);
    if (it != m_connections.end())
        m_connections.erase(it);
    forgetSession(socket, wasGuest);
    socket->deleteLater();
    if (wasIn)
        emit clientsChanged();
}

bool RemoteServer::isBacklogged(QWebSocket *socket)
{
    if (!socket)
        return false;
    const qint64 queued = socketBacklog(socket);
    if (queued <= backlogCap)
        return false;
    qWarning().noquote() << "remote: dropping a client that stopped draining replies —" << queued
                         << "bytes queued to it";
    socket->abort();
    return true;
}

} // namespace velmora
