// A phone's login: hello and challenge, then a paired phone's proof or a new phone's pairing, and
// the router that takes a logged-in session's messages to their handlers.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "common/buildswitches.h"
#include "remote/identity.h"
#include "remote/queries/sharehooks.h"
#include "remote/server/loginframes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDebug>
#include <QtCore/QJsonDocument>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QSslSocket>
#include <QtWebSockets/QWebSocket>

#include <openssl/crypto.h>

namespace velmora {

using namespace remotelimits;

namespace {

// Standard base64 with padding, used for the nonces, keys and signatures in frames: 16 bytes
// become 24 characters, 32 become 44 and 64 become 88. The text of a device's key is also its
// deviceKey, and deviceId is hashed from that text, so a change of encoding here would change
// both.
QString b64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Base64 with "-" and "_" and no "=", for the two tokens handed to a phone, so they can stand in a
// URL without escaping. 32 bytes give 43 characters.
QString b64url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A server's close frame: unmasked, the code and at most 123 bytes of reason.
QByteArray closeFrame(int code, const QString &reason)
{
    // 123 bytes of reason and the two of the code make 125, the longest payload that the single
    // length byte below can state.
    const QByteArray text = reason.toUtf8().left(123);
    QByteArray frame;
    // 0x88 marks a final frame with the close opcode. Code 1008 with the reason "busy" gives 88 06
    // 03 F0 and then the four letters: the length counts the code, and the code goes high byte
    // first.
    frame.append(char(0x88));
    frame.append(char(2 + text.size()));
    frame.append(char((code >> 8) & 0xff));
    frame.append(char(code & 0xff));
    frame.append(text);
    return frame;
}

// Compares keys without the time taken telling where they first differ. The size test must come
// first, because CRYPTO_memcmp reads a.size() bytes from both.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

} // namespace

// The one way out for a JSON message. True means it was handed to the socket; false means there
// was no socket, the connection is closing, or a guest may not see the message. A socket without a
// connection record is still written to, without the guest check.
bool RemoteServer::sendJson(QWebSocket *socket, const QJsonObject &message)
{
    if (!socket)
        return false;
    const auto it = m_connections.constFind(socket);
    // Nothing follows a close frame.
    if (it != m_connections.constEnd() && (*it)->closing)
        return false;
    // A guest's messages are inspected on the way out as well, whatever handler built them, so a
    // handler that lets too much into its answer is still stopped here.
    if (it != m_connections.constEnd() && (*it)->session.guest) {
        const QString fault = guestEgressFault(message);
        if (!fault.isEmpty()) {
            qWarning().noquote() << "remote: held back a message to a guest:" << fault;
            QJsonObject refusal{{QStringLiteral("t"), QStringLiteral("err")}, {QStringLiteral("code"), QStringLiteral("forbidden")}};
            const QJsonValue id = message.value(QLatin1String("id"));
            // The id is echoed so that the phone can match the refusal to its request; a push
            // carries no id and gets none.
            if (!id.isUndefined() && !id.isNull())
                refusal.insert(QStringLiteral("id"), id);
            // Written straight to the socket: going through sendError would bring the refusal back
            // into this function and its guest check.
            socket->sendTextMessage(QString::fromUtf8(QJsonDocument(refusal).toJson(QJsonDocument::Compact)));
            return false;
        }
    }
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    return true;
}

// Builds an "err" message. The id is left out when undefined or null, and msg and why when empty,
// so a phone has to treat all three as optional; only the code is always there.
void RemoteServer::sendError(QWebSocket *socket, const QJsonValue &id, const QByteArray &code, const QString &message,
                             const QString &why)
{
    QJsonObject e{{QStringLiteral("t"), QStringLiteral("err")}};
    if (!id.isUndefined() && !id.isNull())
        e.insert(QStringLiteral("id"), id);
    e.insert(QStringLiteral("code"), QString::fromLatin1(code));
    if (!message.isEmpty())
        e.insert(QStringLiteral("msg"), message);
    if (!why.isEmpty())
        e.insert(QStringLiteral("why"), why);
    sendJson(socket, e);
}

// Ends a login that can't go on: the error first, then the close with the same code as its reason.
// The order matters, since closeConnection marks the connection closing and sendJson drops
// whatever comes after that.
void RemoteServer::refuse(QWebSocket *socket, const QByteArray &code, const QString &message, int closeCode)
{
    sendError(socket, QJsonValue(QJsonValue::Undefined), code, message);
    closeConnection(socket, closeCode, QString::fromLatin1(code));
}

// Can be called more than once: the first call on a recorded connection sets closing, and later
// ones return at once. From then on sendJson, onFrame and onTextMessage ignore the connection, and
// its media token no longer matches.
void RemoteServer::closeConnection(QWebSocket *socket, int closeCode, const QString &reason)
{
    const auto it = m_connections.constFind(socket);
    if (it != m_connections.constEnd()) {
        if ((*it)->closing)
            return;
        (*it)->closing = true;
    }
    QSslSocket *tls = tlsSocketOf(socket);
    // Without a TLS socket to write to, or with the connection no longer open, there is no point
    // in a hand-made frame, and Qt's own close does the work.
    if (!tls || socket->state() != QAbstractSocket::ConnectedState) {
        socket->close(QWebSocketProtocol::CloseCode(closeCode), reason);
        return;
    }
    // Qt's close shuts the socket at once, and what the peer still sends would then reset the
    // connection and take the close frame with it. So the frame goes out alone, what follows is
    // read and ignored until the peer answers the close, and a peer that never does is cut.
    tls->write(closeFrame(closeCode, reason));
    // The socket is the timer's context, so if it is deleted before the time is up, the abort is
    // never run on a dead pointer.
    QTimer::singleShot(closeAnswerMs, socket, [socket] { socket->abort(); });
}

// Runs for each frame, before a message is whole, so a message cut into many small frames pays for
// every one of them at the flood limit.
void RemoteServer::onFrame(QWebSocket *socket, bool last)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end() || (*it)->closing)
        return;
    // A reference into the shared record, good only while the map holds it; closeConnection is
    // therefore the last thing done before returning.
    Connection &c = **it;
    if (!c.flood.take(m_clock.elapsed())) {
        qInfo().noquote() << "[remote] a device sent too many messages; closing its connection";
        closeConnection(socket, closeFlood, QStringLiteral("too many messages"));
        return;
    }
    if (last) {
        // The timer starts at the first unfinished frame and later pieces don't restart it, so
        // m_loginStepMs spans the whole message and a slow trickle of frames can't stretch it.
        c.unfinished->stop();
    } else if (!c.unfinished->isActive()) {
        c.unfinished->start(m_loginStepMs);
    }
}

// Takes one whole message through the login stages: Hello accepts only "hello", Proof only "auth",
// "pair" or "claim", Claiming nothing, and LoggedIn hands over to route. Before login a wrong
// message ends the connection; after login it costs only an error answer.
void RemoteServer::onTextMessage(QWebSocket *socket, const QString &text)
{
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    // The record stays alive through the handlers, whatever they close.
    const std::shared_ptr<Connection> keep = *it;
    Connection &c = *keep;
    if (c.closing || socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Its frames have taken from the flood limit already.
    if (c.stage != Connection::Stage::LoggedIn && ++c.preLoginMessages > preLoginMessages) {
        // The count goes up before it is compared, so exactly preLoginMessages messages are let
        // through and the next one closes the connection.
        refuse(socket, "bad-request", QStringLiteral("too many messages before login"), closeFlood);
        return;
    }
    QJsonObject m;
    if (!readMessageObject(text, &m)) {
        if (c.stage == Connection::Stage::LoggedIn)
            sendError(socket, QJsonValue(QJsonValue::Undefined), "bad-request", QStringLiteral("not a JSON object"));
        else
            refuse(socket, "bad-request", QStringLiteral("not a JSON object"), closeBadRequest);
        return;
    }
    // A missing "t", or one that isn't a string, reads as an empty type. It matches no branch
    // below and is refused like an unknown one.
    const QString type = m.value(QLatin1String("t")).toString();
    switch (c.stage) {
    case Connection::Stage::Hello:
        if (type == QLatin1String("hello"))
            handleHello(socket, c, m);
        else
            refuse(socket, "bad-request", QStringLiteral("expected hello"), closeBadRequest);
        return;
    case Connection::Stage::Proof:
        if (type == QLatin1String("auth") || type == QLatin1String("pair") || type == QLatin1String("claim"))
            handleProof(socket, c, m);
        else
            refuse(socket, "bad-request", QStringLiteral("expected auth or pair"), closeBadRequest);
        return;
    case Connection::Stage::Claiming:
        refuse(socket, "bad-request", QStringLiteral("wait for the answer to the claim"), closeBadRequest);
        return;
    case Connection::Stage::LoggedIn:
        route(socket, c, m);
        return;
    }
}

// Answers the phone's nonce with a signed challenge and moves the connection on to Proof. The
// signature covers that nonce, the fingerprint of the listener's certificate and the computer's
// public key, which ties the answer to this login and this TLS endpoint.
void RemoteServer::handleHello(QWebSocket *socket, Connection &c, const QJsonObject &m)
{
    HelloFrame hello;
    const QString why = readHello(m, &hello);
    if (!why.isEmpty()) {
        refuse(socket, "bad-request", why, closeBadRequest);
        return;
    }
    if (!m_device.isUsable()) {
        refuse(socket, "no-identity", m_device.unavailableReason, closeRefused);
        return;
    }
    // These are the phone's own words and nothing has been proved yet. They are kept now because
    // pairing stores the name and platform, and the proof frame isn't asked for them again.
    c.session.deviceName = hello.name;
    c.session.deviceLabel = hello.name.trimmed();
    c.session.platform = hello.platform;
    c.computerNonce = randomBytes(16);
    const QByteArray signature = signEd25519(
            m_device.privateKey, serverTranscript(hello.nonce, m_listenerTls.fingerprint(), m_device.publicKey));
    // Both steps can fail by returning too little: the nonce must be 16 bytes and an Ed25519
    // signature is 64. A short nonce must not go out, as the phone's proof rests on it.
    if (c.computerNonce.size() != 16 || signature.size() != 64) {
        refuse(socket, "no-identity", QStringLiteral("the computer could not sign its challenge"), closeRefused);
        return;
    }
    QJsonObject challenge{{QStringLiteral("t"), QStringLiteral("challenge")},
                          {QStringLiteral("nonce"), b64(c.computerNonce)},
                          {QStringLiteral("k"), b64(m_device.publicKey)},
                          {QStringLiteral("sig"), b64(signature)}};
    sendJson(socket, challenge);
    c.stage = Connection::Stage::Proof;
    // Starting a running timer begins it anew, so the phone gets a full step for its proof,
    // however long its hello took.
    c.deadline->start(m_loginStepMs);
}

// Checks the signature once, then takes one of three ways: a claim goes to handleClaim, a known
// token logs in, and a new phone must pass the pairing window. Each refusal closes the connection,
// so another try needs a new connection and a new challenge.
void RemoteServer::handleProof(QWebSocket *socket, Connection &c, const QJsonObject &m)
{
    ProofFrame proof;
    const QString why = readProof(m, &proof);
    if (!why.isEmpty()) {
        refuse(socket, "bad-request", why, closeBadRequest);
        return;
    }
    // Asked again although hello asked already, since the identity can be dropped between the two
    // messages.
    if (!m_device.isUsable()) {
        refuse(socket, "no-identity", m_device.unavailableReason, closeRefused);
        return;
    }
    // Must come before the nonce is wiped below. The result is only kept here, because each of the
    // three ways decides for itself when to refuse.
    const bool signed_ = verifyEd25519(
            proof.publicKey, clientTranscript(c.computerNonce, m_listenerTls.fingerprint(), proof.publicKey), proof.signature);
    // Each challenge answers once: a second proof on this connection would reuse the nonce.
    c.computerNonce.fill('\0');
    if (proof.claim) {
        handleClaim(socket, c, proof, signed_);
        return;
    }
    if (!proof.pair) {
        const std::optional<DeviceToken> record = m_tokens.find(proof.token);
        // The token must be known, its record must hold the very key the phone presents, and that
        // key must have signed the challenge. A copied token without the private key fails. All
        // three failures get the same bare answer, so the phone can't tell which one it was.
        if (!record || !sameBytes(record->publicKey, proof.publicKey) || !signed_) {
            qInfo().noquote() << "[remote] a login was refused from" << c.peer;
            refuse(socket, "auth-failed", QString(), closeRefused);
            return;
        }
        // A record with a share belongs to a guest and must leave here, before logIn opens a full
        // session.
        if (!record->shareId.isEmpty()) {
            logInGuest(socket, c, *record);
            return;
        }
        // logIn comes first because it makes the media token that the welcome carries.
        logIn(socket, c, b64(proof.publicKey), record->name);
        QJsonObject welcome = welcomeCapabilities();
        welcome.insert(QStringLiteral("t"), QStringLiteral("welcome"));
        welcome.insert(QStringLiteral("mediaToken"), c.mediaToken);
        sendJson(socket, welcome);
        sendWelcome(socket);
        return;
    }
    if (!m_pairing.isOpen()) {
        refuse(socket, "not-pairing", QString(), closeRefused);
        return;
    }
    // Refused before the code is tried, so a proof with a bad signature never reaches tryCode.
    if (!signed_) {
        refuse(socket, "auth-failed", QString(), closeRefused);
        return;
    }
    switch (m_pairing.tryCode(proof.pin, proof.secret)) {
    case PairingWindow::Verdict::Malformed:
        refuse(socket, "bad-request", QStringLiteral("give six digits or the link's secret"), closeBadRequest);
        return;
    case PairingWindow::Verdict::NotOpen:
        refuse(socket, "not-pairing", QString(), closeRefused);
        return;
    case PairingWindow::Verdict::Wrong:
        refuse(socket, "bad-pin", QStringLiteral("wrong code"), closeRefused);
        return;
    case PairingWindow::Verdict::TooManyWrong:
        refuse(socket, "bad-pin", QStringLiteral("too many wrong codes. Ask the computer for a new one"), closeRefused);
        return;
    case PairingWindow::Verdict::Accepted:
        break;
    }
    const QByteArray token = m_tokens.add(proof.publicKey, c.session.deviceName, c.session.platform);
    // An empty token means the device wasn't kept. Logging in regardless would leave the phone
    // with nothing to come back with.
    if (token.isEmpty()) {
        refuse(socket, "busy", QStringLiteral("the computer could not keep the device"), closeRefused);
        return;
    }
    qInfo().noquote() << "[remote] a device paired:" << c.session.deviceName;
    startReachability();
    emit pairedChanged();
    logIn(socket, c, b64(proof.publicKey), c.session.deviceName);
    QJsonObject paired = welcomeCapabilities();
    paired.insert(QStringLiteral("t"), QStringLiteral("paired"));
    // The phone needs this token for its next "auth". The "welcome" of a returning phone leaves it
    // out, because that phone has just sent it.
    paired.insert(QStringLiteral("token"), b64url(token));
    paired.insert(QStringLiteral("mediaToken"), c.mediaToken);
    sendJson(socket, paired);
    sendJson(socket, nowPlayingState());
}

// Turns a proved connection into a session, and expects the caller to have checked the proof. The
// name on record is used only if the phone gave none in its hello.
void RemoteServer::logIn(QWebSocket *socket, Connection &c, const QString &deviceKey, const QString &name)
{
    c.stage = Connection::Stage::LoggedIn;
    c.deadline->stop();
    c.session.authenticated = true;
    c.session.deviceKey = deviceKey;
    // The id is the first 16 hex digits, 8 bytes, of the SHA-256 over the key's base64 text rather
    // than its raw bytes. It stays the same at every login with the same key.
    c.session.deviceId = QString::fromLatin1(
            QCryptographicHash::hash(deviceKey.toLatin1(), QCryptographicHash::Sha256).toHex().left(16));
    if (c.session.deviceName.isEmpty())
        c.session.deviceName = name;
    // Made anew at each login, so two connections of the same phone carry different tokens, and a
    // token stops working when its connection goes.
    c.mediaToken = b64url(randomBytes(32));
    m_preLogin.remove(socket);
    if (!c.session.reachedVia.isEmpty())
        qInfo().noquote() << "[remote] a phone came in from outside the home network, through the"
                          << c.session.reachedVia;
    emit clientsChanged();
}

// True means the guest has already had the "forbidden" answer, so the caller simply returns.
// Anyone who is not a guest passes at once.
bool RemoteServer::guestRefused(QWebSocket *socket, const QJsonValue &id, GuestLevel level)
{
    const RemoteSession s = sessionFor(socket);
    if (!s.guest)
        return false;
    bool radio = false;
    // The radio permission is looked up only for the one level that depends on it, and only when
    // the guest belongs to a share.
    if (level == GuestLevel::InShareFlag && !s.shareId.isEmpty())
        radio = guestMayUseRadio(s.shareId, s.deviceKey);
    if (guestLevelAllows(level, m_lending, !s.shareId.isEmpty(), radio))
        return false;
    sendError(socket, id, "forbidden", QStringLiteral("not allowed for a guest"));
    return true;
}

// Hands a logged-in session's message to its handler, after the guest check on the message type.
// An unknown type is answered with an error and the connection stays open.
void RemoteServer::route(QWebSocket *socket, Connection &c, const QJsonObject &m)
{
    const QString type = m.value(QLatin1String("t")).toString();
    const QJsonValue id = m.value(QLatin1String("id"));
    if (guestRefused(socket, id, guestLevelForType(type)))
        return;
    if (type == QLatin1String("q")) {
        handleQuery(socket, m);
    } else if (type == QLatin1String("cmd")) {
        // "cmd" covers many commands, so passing the check on the type is not enough: the
        // command's own name is checked as well.
        if (guestRefused(socket, id, guestLevelForCommand(m.value(QLatin1String("cmd")).toString())))
            return;
        handleCommand(socket, m);
    } else if (type == QLatin1String("report")) {
        handleReport(socket, c, m);
    } else if (type == QLatin1String("hello") || type == QLatin1String("auth") || type == QLatin1String("pair")) {
        sendError(socket, id, "bad-request", QStringLiteral("already logged in"));
    } else if (type == QLatin1String("ps")) {
        handlePhoneState(socket, m);
    } else if (type == QLatin1String("art")) {
        handleArt(socket, m);
    } else if (type == QLatin1String("face")) {
        handleFace(socket, m);
    } else if (type == QLatin1String("viz-sub")) {
        handleVizSub(socket, m);
    } else {
        sendError(socket, id, "bad-request", QStringLiteral("unknown message type"));
    }
}

// Asks the person at the computer whether its log may go along with a phone's problem report.
// Nothing is sent here; the text waits in m_reportPending until answerReport is called with the
// same ref.
void RemoteServer::handleReport(QWebSocket *socket, Connection &c, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    // Anchored over the whole text: "$" alone also matches before a final line break.
    static const QRegularExpression refShape(QRegularExpression::anchoredPattern(QStringLiteral("[A-Z0-9-]{4,20}")));
    const QString ref = m.value(QLatin1String("ref")).toString();
    if (!refShape.match(ref).hasMatch()) {
        sendError(socket, id, "bad-request", QStringLiteral("bad ref"));
        return;
    }
    if (!sendProblemReport) {
        sendError(socket, id, "bad-request", QStringLiteral("this computer sends no reports"));
        return;
    }
    // The listener decides in the window; a device asks at most once every ten minutes.
    const qint64 now = m_clock.elapsed();
    // Counted by device key, so reconnecting doesn't reset the wait. A request at 1,000,000 ms on
    // the clock blocks the next until 1,600,000 ms. Requests refused above, or here, don't restart
    // the wait.
    const auto last = m_reportAskedAt.constFind(c.session.deviceKey);
    if (last != m_reportAskedAt.constEnd() && now - *last < 10 * 60 * 1000) {
        sendError(socket, id, "busy", QStringLiteral("one report request every ten minutes"));
        return;
    }
    m_reportAskedAt.insert(c.session.deviceKey, now);
    // Stored before reportAsked is emitted, so that even a slot which answers at once finds the
    // entry.
    m_reportPending.insert(ref, QStringLiteral("(sent with the phone's report) ")
                                        + m.value(QLatin1String("what")).toString().left(4000));
    qInfo().noquote() << "[report] a paired device asks to send this computer's log with its problem report" << ref;
    emit reportAsked(ref, c.session.deviceName.isEmpty() ? QStringLiteral("Unnamed") : c.session.deviceName);
    // "asked" says only that the question has been put, not that a log was sent.
    sendJson(socket, QJsonObject{{QStringLiteral("t"), QStringLiteral("ack")}, {QStringLiteral("id"), id},
                                 {QStringLiteral("ok"), true}, {QStringLiteral("asked"), true}});
}

// Carries out the decision on a waiting report. The entry is taken out before anything is sent, so
// a second answer for the same ref finds nothing and does nothing.
void RemoteServer::answerReport(const QString &ref, bool send)
{
    const auto it = m_reportPending.find(ref);
    if (it == m_reportPending.end())
        return;
    const QString what = *it;
    m_reportPending.erase(it);
    if (!send || !sendProblemReport) {
        qInfo().noquote() << "[report] the listener kept this computer's log back" << ref;
        return;
    }
    qInfo().noquote() << "[report] a paired device sent this computer's log with its problem report";
    sendProblemReport(what, ref);
}

// Turns a session that is already logged in into a guest's. It replaces deviceKey but leaves
// deviceId as logIn made it.
bool RemoteServer::makeGuestForTest(quint64 sid, const QString &shareId, const QString &deviceKey)
{
    QWebSocket *socket = m_sockets.value(sid);
    const auto it = m_connections.find(socket);
    if (!socket || it == m_connections.end() || !(*it)->session.authenticated)
        return false;
    (*it)->session.guest = true;
    (*it)->session.shareId = shareId;
    (*it)->session.deviceKey = deviceKey;
    return true;
}

// Applies to timers started afterwards; those running keep their time. The step limit also bounds
// unfinished messages, through onFrame.
void RemoteServer::setLoginLimitForTest(int ms)
{
    m_handshakeMs = ms;
    m_loginStepMs = ms;
}

// Swaps in an empty identity while the server runs. Hello and proof each check the identity anew,
// so connections already open notice the change too.
void RemoteServer::dropDeviceIdentityForTest()
{
    m_device = DeviceIdentity();
    m_device.unavailableReason = QStringLiteral("no device key this run");
    if (listening()) {
        m_lastError = identityError();
        emit statusChanged();
    }
}

// Empty when the device key is usable, so the result can be stored as the last error without a
// further test.
QString RemoteServer::identityError() const
{
    if (m_device.isUsable())
        return {};
    return QStringLiteral("Phones can neither pair nor log in: this computer has no device key (%1)")
        .arg(m_device.unavailableReason);
}

// The ids are sorted so that an index means the same socket whatever order the map yields. An
// index out of range gives 0.
quint64 RemoteServer::sidForTest(int index) const
{
    QList<quint64> sids = m_sockets.keys();
    std::sort(sids.begin(), sids.end());
    return index >= 0 && index < sids.size() ? sids.at(index) : 0;
}

} // namespace velmora
