// The encrypted port: the TLS listener, the count of connections not logged in, the look at the
// first request, and the hand-over of an upgrade to the WebSocket sessions.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "remote/queries/remoteworker.h"
#include "remote/server/headsniffer.h"
#include "remote/server/phonesockets.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslSocket>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketServer>

#include <unistd.h>

namespace velmora {

using namespace remotelimits;

namespace {

// Connections dropped over the limits are logged once in this time.
constexpr qint64 dropNoteMs = 10000;

// A socket's deadline before it has logged in: the TLS handshake's own, then this one.
constexpr char deadlineName[] = "velmora-pre-login-deadline";

void dropSocket(QAbstractSocket *socket)
{
    socket->abort();
    socket->deleteLater();
}

// Aborts the socket unless the timer is stopped or deleted first.
void startDeadline(QAbstractSocket *socket, int ms)
{
    auto *deadline = new QTimer(socket);
    deadline->setObjectName(QLatin1String(deadlineName));
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, socket, [socket] { dropSocket(socket); });
    deadline->start(ms);
}

void stopDeadline(QObject *socket)
{
    delete socket->findChild<QTimer *>(QLatin1String(deadlineName), Qt::FindDirectChildrenOnly);
}

} // namespace

namespace {

QString plainAddress(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    if (v4)
        return QHostAddress(ip).toString();
    // ::1 is this machine as 127.0.0.1 is.
    return address.isLoopback() ? QHostAddress(QHostAddress::LocalHost).toString() : address.toString();
}

} // namespace

QString RemoteServer::peerBucket(const QHostAddress &address, quint16 port) const
{
    // The carrier and the relay hand every peer from away over on loopback: each is counted as
    // itself, the carrier's by the address its QUIC connection comes from, a circuit on its own.
    if (address.isLoopback()) {
        if (m_relayedPorts.contains(port))
            return QStringLiteral("relay circuit ") + QString::number(port);
        if (m_outside) {
            const QString peer = m_outside->carrierPeer(port);
            if (!peer.isEmpty())
                return QStringLiteral("carrier ") + plainAddress(QHostAddress(peer));
        }
    }
    return plainAddress(address);
}

int RemoteServer::preLoginFrom(const QString &bucket) const
{
    int n = 0;
    for (const QString &p : std::as_const(m_preLogin))
        n += p == bucket ? 1 : 0;
    return n;
}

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
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setLocalCertificate(QSslCertificate(m_listenerTls.certPem(), QSsl::Pem));
    conf.setPrivateKey(QSslKey(m_listenerTls.keyPem(), QSsl::Ec, QSsl::Pem));
    conf.setProtocol(QSsl::TlsV1_2OrLater);
    conf.setPeerVerifyMode(QSslSocket::VerifyNone);
    auto *server = new PhoneDoor([this, conf](qintptr descriptor) { takeConnection(descriptor, conf); }, this);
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
    // A pairing window opened while the port was held by another program is offered only now.
    writePairingFile();
    emit pinChanged();
    emit listeningStarted();
    emit statusChanged();
}

void RemoteServer::takeConnection(qintptr descriptor, const QSslConfiguration &conf)
{
    auto *socket = new PhoneTlsSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    const QString bucket = peerBucket(socket->peerAddress(), socket->peerPort());
    if (preLoginFrom(bucket) >= preLoginPerPeer || m_preLogin.size() >= preLoginInAll) {
        // A few are told "busy" after their handshake, as a phone expects; the rest cost nothing.
        if (m_refusing.size() >= refusalsInAll) {
            noteDropped(socket->peerAddress());
            dropSocket(socket);
            return;
        }
        m_refusing.insert(socket);
    } else {
        m_preLogin.insert(socket, bucket);
    }
    connect(socket, &QObject::destroyed, this, &RemoteServer::dropPreLogin);
    // Every exchange here is a small question and its answer: Nagle's wait for the peer's
    // delayed acknowledgement would add some 40 ms to each.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setSslConfiguration(conf);
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QSslSocket::encrypted, this, [this, socket] {
        stopDeadline(socket);
        onEncrypted(socket);
    });
    startDeadline(socket, m_handshakeMs);
    socket->startServerEncryption();
}

void RemoteServer::noteDropped(const QHostAddress &peer)
{
    // A siege would write a line for each of thousands of connections a second.
    const qint64 now = m_clock.elapsed();
    if (m_dropNotedMs >= 0 && now - m_dropNotedMs < dropNoteMs) {
        ++m_dropsUnnoted;
        return;
    }
    QString line = QStringLiteral("[remote] too many connections not logged in; dropping one from ") + peer.toString();
    if (m_dropsUnnoted > 0)
        line += QStringLiteral(" (%1 more dropped since the last note)").arg(m_dropsUnnoted);
    qInfo().noquote() << line;
    m_dropNotedMs = now;
    m_dropsUnnoted = 0;
}

void RemoteServer::dropPreLogin(QObject *socket)
{
    m_preLogin.remove(socket);
    m_refusing.remove(socket);
}

void RemoteServer::onEncrypted(QSslSocket *socket)
{
    // The whole first request must arrive within the login step's time, however slowly it trickles.
    startDeadline(socket, m_loginStepMs);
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
        dropSocket(socket);
        return;
    case HeadVerdict::Other:
        // Plain requests belong to the media server: it takes the socket bare, head unread.
        dropPreLogin(socket);
        socket->disconnect();
        disconnect(socket, nullptr, this, nullptr);
        stopDeadline(socket);
        socket->setParent(nullptr);
        if (!adoptPlainRequest || !listening()) {
            dropSocket(socket);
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
    // The WebSocket server owns the socket from here; its own handshake timeout applies. The
    // socket stays counted until its WebSocket takes its place.
    socket->disconnect();
    disconnect(socket, nullptr, this, nullptr);
    stopDeadline(socket);
    socket->setParent(nullptr);
    if (!m_ws || !listening()) {
        dropSocket(socket);
        return;
    }
    connect(socket, &QObject::destroyed, this, &RemoteServer::dropPreLogin);
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] { dropPreLogin(socket); });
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
        // Its TLS socket's place among those not logged in passes to it; one that had none was
        // over the limits from the start.
        QSslSocket *tls = tlsSocketOf(socket);
        const QString peer = tls ? m_preLogin.take(tls) : QString();
        if (tls)
            m_refusing.remove(tls);
        if (!listening() || peer.isEmpty()) {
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
        c->unfinished = std::make_unique<QTimer>();
        c->unfinished->setSingleShot(true);
        connect(c->unfinished.get(), &QTimer::timeout, this, [this, socket] {
            closeConnection(socket, closeFlood, QStringLiteral("a message left unfinished"));
        });
        // Qt answers pings and gathers pieces without a word: each is counted as it passes.
        connect(socket, &QWebSocket::textFrameReceived, this,
                [this, socket](const QString &, bool last) { onFrame(socket, last); });
        connect(socket, &QWebSocket::binaryFrameReceived, this,
                [this, socket](const QByteArray &, bool last) { onFrame(socket, last); });
        connect(socket, &QWebSocket::pong, this, [this, socket] { onFrame(socket, true); });
        if (auto *phoneTls = dynamic_cast<PhoneTlsSocket *>(tls)) {
            // Later, not inside the write: a close written there would split the pong.
            QPointer<QWebSocket> guard(socket);
            phoneTls->pongWritten = [this, guard] {
                QMetaObject::invokeMethod(this, [this, guard] {
                    if (guard)
                        onFrame(guard, true);
                }, Qt::QueuedConnection);
            };
        }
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
