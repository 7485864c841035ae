/*
 * Keeps one WebSocket line to the meeting point and acts on its orders. setHost opens the socket;
 * the server's challenge is signed and answered, and after its "registered" the client observes
 * its public addresses through the carrier and reports them. From then on "incoming" opens a relay
 * circuit and "punch" sends datagrams, both limited in rate. A periodic check finds dead lines,
 * and a failed or closed socket is tried again after growing waits. m_status gates both the orders
 * and the reports of addresses.
 */
#include "rendezvousclient.h"

#include "carrierface.h"
#include "relaycircuits.h"

#include <QtCore/QDateTime>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInterface>
#include <QtNetwork/QSslConfiguration>
#include <QtWebSockets/QWebSocket>

namespace velmora {

const QByteArray RendezvousClient::registerLabel = QByteArrayLiteral("velmora/rdv/register/1");

namespace {

// Seconds to wait after successive failures; the last entry repeats, so the sixth failure and
// later ones also wait 60.
constexpr int retrySchedule[] = {2, 5, 10, 30, 60};
constexpr int reobserveEveryMs = 25000;
constexpr qint64 reobserveForMs = 600000;
constexpr int minNonceBytes = 16;
constexpr int maxNonceBytes = 64;
constexpr qint64 largestMessage = 65536;

// Counts from its first call and ignores changes of the system clock, as the rate windows and the
// observation deadline need.
qint64 processSteadyMs()
{
    static QElapsedTimer since = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return since.elapsed();
}

QHostAddress asIpv4WherePossible(const QHostAddress &address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(v4) : address;
}

} // namespace

// Without a carrier m_reobserve is not created, so its uses need a test of it or of m_carrier.
// Nothing connects until setHost.
RendezvousClient::RendezvousClient(RendezvousIdentity identity, quint16 localPort, PortCallback circuitOpened,
                                   PortCallback circuitClosed, CarrierFace *carrier, QObject *parent)
    : QObject(parent)
    , m_identity(std::move(identity))
    , m_localPort(localPort)
    , m_circuitOpened(std::move(circuitOpened))
    , m_circuitClosed(std::move(circuitClosed))
    , m_carrier(carrier)
    , m_lineCheck(new QTimer(this))
    , m_reconnect(new QTimer(this))
{
    m_lineCheck->setInterval(m_seams.lineCheckMs);
    m_reconnect->setSingleShot(true);
    connect(m_reconnect, &QTimer::timeout, this, &RendezvousClient::openSocket);
    connect(m_lineCheck, &QTimer::timeout, this, &RendezvousClient::checkLine);
    if (carrier) {
        m_reobserve = new QTimer(this);
        m_reobserve->setInterval(reobserveEveryMs);
        connect(m_reobserve, &QTimer::timeout, this, &RendezvousClient::reobserveTick);
        connect(carrier, &CarrierFace::observed, this, &RendezvousClient::onObserved);
        connect(carrier, &CarrierFace::observedV6, this, &RendezvousClient::onObservedV6);
    }
}

RendezvousClient::~RendezvousClient()
{
    // Circuits are children and go with the client; the socket must not call back meanwhile.
    if (m_socket)
        m_socket->disconnect(this);
}

void RendezvousClient::setSeams(const RendezvousSeams &seams)
{
    m_seams = seams;
    m_lineCheck->setInterval(m_seams.lineCheckMs);
}

// Wall time serves checkLine, whose test for sleep needs a clock that moves on while the computer
// is suspended.
qint64 RendezvousClient::wallNow() const
{
    return m_seams.wallClock ? m_seams.wallClock() : QDateTime::currentMSecsSinceEpoch();
}

qint64 RendezvousClient::steadyNow() const
{
    return m_seams.steadyClock ? m_seams.steadyClock() : processSteadyMs();
}

void RendezvousClient::setStatus(const QString &status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

// Signals are cut before the abort, or its disconnected signal would schedule a retry for a socket
// dropped on purpose. The deletion is deferred because this can run inside one of the socket's own
// signals.
void RendezvousClient::dropSocket()
{
    if (!m_socket)
        return;
    m_socket->disconnect(this);
    m_socket->abort();
    m_socket->deleteLater();
    m_socket = nullptr;
}

// The same text again leaves a running line alone. Otherwise the former meeting point's heartbeat,
// timers and doors are cleared before connecting anew; an empty host or an unusable identity ends
// with no socket and an empty status.
void RendezvousClient::setHost(const QString &text)
{
    if (text == m_settingText)
        return;
    m_settingText = text;
    stopHeartbeat();
    m_reconnect->stop();
    m_lineCheck->stop();
    if (m_reobserve)
        m_reobserve->stop();
    m_retryCount = 0;
    dropSocket();
    m_point = meeting::parseMeetingPoint(text);
    m_observationHost = meeting::withoutBrackets(m_point.host);
    // The observation port lies two above the meeting point's unless a door names another: 8750
    // gives 8752.
    m_observationPort = quint16(m_point.port + 2);
    m_doors = QJsonObject();
    m_doorsVersion = 0;
    if (!m_point.host.isEmpty() && m_identity.isUsable()) {
        openSocket();
        startHeartbeat();
    } else
        setStatus(QString());
}

void RendezvousClient::setLanEndpoints(const QStringList &endpoints, quint16 mappedPort)
{
    if (endpoints == m_lanEndpoints && mappedPort == m_mappedPort)
        return;
    m_lanEndpoints = endpoints;
    m_mappedPort = mappedPort;
    // The next challenge is answered with the new values.
    if (!m_point.host.isEmpty() && m_socket)
        openSocket();
}

// Each attempt gets a fresh socket, and both m_registerSent and the status go back, so orders are
// ignored until the new line has registered itself.
void RendezvousClient::openSocket()
{
    if (m_point.host.isEmpty())
        return;
    dropSocket();
    m_registerSent = false;
    m_socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    m_socket->setMaxAllowedIncomingMessageSize(largestMessage);
    m_socket->setMaxAllowedIncomingFrameSize(largestMessage);
    // Authorities from the seams are added to the default ones, not put in their place. The
    // sslErrors slot below just logs: as it does not call ignoreSslErrors, a bad certificate still
    // ends the connection.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_seams.extraAuthorities.isEmpty())
        tls.addCaCertificates(m_seams.extraAuthorities);
    m_socket->setSslConfiguration(tls);
    setStatus(QStringLiteral("connecting"));
    connect(m_socket, &QWebSocket::textMessageReceived, this, &RendezvousClient::onMessage);
    connect(m_socket, &QWebSocket::pong, this, [this] { m_pingOutstanding = false; });
    // Taking the time here keeps the first check from measuring the gap since a former line and
    // calling it sleep.
    connect(m_socket, &QWebSocket::connected, this, [this] {
        m_pingOutstanding = false;
        m_lastCheck = wallNow();
        m_lineCheck->start();
    });
    connect(m_socket, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        qWarning().noquote() << "rendezvous: the meeting point's certificate is not trusted:"
                             << (errors.isEmpty() ? QString() : errors.first().errorString());
    });
    connect(m_socket, &QWebSocket::disconnected, this, &RendezvousClient::scheduleRetry);
    // Qt 6.4 still names it error(); an error followed by a close schedules one retry.
    connect(m_socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &RendezvousClient::scheduleRetry);
    m_socket->open(meeting::meetingUrl(m_point));
}

// Home addresses are told over an encrypted line; over plain ws the list goes out empty.
bool RendezvousClient::lanMayTravel() const
{
    return m_socket && m_socket->requestUrl().scheme() == QLatin1String("wss");
}

void RendezvousClient::send(const QJsonObject &message)
{
    if (m_socket)
        m_socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RendezvousClient::onMessage(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return;
    const QJsonObject message = document.object();
    const QString kind = message.value(QLatin1String("t")).toString();
    if (kind == QLatin1String("challenge")) {
        answerChallenge(message);
    } else if (kind == QLatin1String("registered")) {
        onRegistered(message);
    } else if (m_status != QLatin1String("registered")) {
        // Orders count only from a meeting point that has taken this computer's registration.
        return;
    } else if (kind == QLatin1String("incoming")) {
        openRelayCircuit(message.value(QLatin1String("cid")).toString());
        startReobserving();
    } else if (kind == QLatin1String("punch")) {
        if (m_carrier)
            acceptPunchOrder(message.value(QLatin1String("addr")).toString());
        startReobserving();
    }
}

void RendezvousClient::answerChallenge(const QJsonObject &message)
{
    const QByteArray nonce = QByteArray::fromBase64(message.value(QLatin1String("nonce")).toString().toLatin1());
    // The device key signs only this label and a nonce of sane length: a meeting point cannot
    // make it sign anything that could pass for another of its messages.
    if (nonce.size() < minNonceBytes || nonce.size() > maxNonceBytes) {
        qWarning().noquote() << "rendezvous: refusing to sign a challenge of" << nonce.size() << "bytes";
        return;
    }
    const QByteArray signature = m_identity.sign(registerLabel + nonce);
    QJsonArray lan;
    if (lanMayTravel())
        for (const QString &endpoint : m_lanEndpoints)
            lan.append(endpoint);
    QJsonObject reg{{"t", "register"},
                    {"pub", QString::fromLatin1(m_identity.publicKey.toBase64())},
                    {"sig", QString::fromLatin1(signature.toBase64())},
                    {"lan", lan},
                    {"port", int(m_localPort)}};
    if (m_mappedPort != 0)
        reg.insert(QLatin1String("mapped"), int(m_mappedPort));
    send(reg);
    m_registerSent = true;
}

void RendezvousClient::onRegistered(const QJsonObject &message)
{
    // A "registered" that comes before this socket has sent its registration is ignored.
    if (!m_registerSent)
        return;
    // Reset here rather than on connecting, so a server that accepts connections but does not
    // confirm the registration still meets growing waits.
    m_retryCount = 0;
    setStatus(QStringLiteral("registered"));
    m_observationHost = meeting::withoutBrackets(m_point.host);
    m_observationPort = quint16(m_point.port + 2);
    m_doors = QJsonObject();
    m_doorsVersion = 0;
    const int version = message.value(QLatin1String("doorsVersion")).toInt();
    if (version > 0) {
        // A missing level at any depth yields an empty object, thus no host and port 0, which
        // isPublicEndpoint refuses; the default address set above then stays.
        const QJsonObject door = message.value(QLatin1String("doors")).toObject().value(QLatin1String("obs"))
                                     .toArray().first().toObject();
        const QString host = meeting::withoutBrackets(door.value(QLatin1String("host")).toString());
        const int port = door.value(QLatin1String("port")).toInt();
        if (meeting::isPublicEndpoint(host, port)) {
            m_observationHost = host;
            m_observationPort = quint16(port);
            m_doors = QJsonObject{
                {"obs", QJsonArray{QJsonObject{{"host", host}, {"port", port}, {"proto", "udp"}}}}};
            m_doorsVersion = version;
        }
    }
    if (m_carrier) {
        m_observed.clear();
        m_observedV6.clear();
        m_carrier->observe(m_observationHost, m_observationPort);
        m_carrier->observeV6(m_observationHost, m_observationPort);
    }
}

void RendezvousClient::onObserved(const QString &address)
{
    if (!m_socket || !m_carrier || m_status != QLatin1String("registered") || address.isEmpty())
        return;
    m_observed = address;
    sendUdpDoor();
}

void RendezvousClient::onObservedV6(const QString &address)
{
    // Unlike for IPv4, an empty answer is taken over: it clears the old address so that addr6 is
    // left out. The report waits for an IPv4 address, since "addr" is part of it.
    if (!m_socket || !m_carrier || m_status != QLatin1String("registered"))
        return;
    m_observedV6 = address;
    if (!m_observed.isEmpty())
        sendUdpDoor();
}

void RendezvousClient::sendUdpDoor()
{
    QJsonObject udp{{"t", "udp"}, {"addr", m_observed}};
    if (!m_observedV6.isEmpty())
        udp.insert(QLatin1String("addr6"), m_observedV6);
    QJsonArray lan;
    if (lanMayTravel()) {
        for (const QString &endpoint : m_lanEndpoints) {
            const qsizetype colon = endpoint.lastIndexOf(QLatin1Char(':'));
            if (colon > 0)
                lan.append(QStringLiteral("%1:%2").arg(endpoint.left(colon)).arg(m_carrier->udpPort()));
        }
    }
    udp.insert(QLatin1String("lan"), lan);
    send(udp);
}

void RendezvousClient::startReobserving()
{
    if (!m_carrier)
        return;
    // A later order moves the deadline on. A single order gives one observation now and repeats
    // every 25 s until 10 minutes have passed.
    m_reobserveUntil = steadyNow() + reobserveForMs;
    m_carrier->observe(m_observationHost, m_observationPort);
    m_carrier->observeV6(m_observationHost, m_observationPort);
    m_reobserve->start();
}

void RendezvousClient::reobserveTick()
{
    if (steadyNow() >= m_reobserveUntil) {
        m_reobserve->stop();
        return;
    }
    m_carrier->observe(m_observationHost, m_observationPort);
    m_carrier->observeV6(m_observationHost, m_observationPort);
}

// Counts calls in a window that opens with its first call; a negative start means none has opened.
// With a limit of 3, calls 1 to 3 pass and call 4 is refused. Refused calls are counted too, which
// lets callers log once, at limit + 1, but they do not lengthen the window.
bool RendezvousClient::admitted(qint64 &windowStart, int &count, int limit)
{
    const qint64 now = steadyNow();
    if (windowStart >= 0 && now - windowStart <= rateWindowMs) {
        ++count;
        return count <= limit;
    }
    windowStart = now;
    count = 1;
    return true;
}

void RendezvousClient::acceptPunchOrder(const QString &address)
{
    // Only public targets, whoever asks: a meeting point must not aim this computer's datagrams
    // at the home network.
    if (!meeting::isPublicEndpointText(address)) {
        qWarning() << "rendezvous: refusing a punch order (address not allowed)";
        return;
    }
    if (!admitted(m_punchWindowStart, m_punchCount, maxPunchOrders)) {
        if (m_punchCount == maxPunchOrders + 1)
            qWarning() << "rendezvous: too many punch orders in a row — ignoring this one";
        return;
    }
    m_carrier->punch(address);
}

void RendezvousClient::openRelayCircuit(const QString &circuitId)
{
    if (circuitId.isEmpty())
        return;
    // The id becomes part of a text line sent to the relay, where a space or line break would
    // change the line's meaning.
    if (!RelayPipe::isCircuitId(circuitId)) {
        qWarning() << "rendezvous: refusing a circuit id that is not one plain word";
        return;
    }
    // A pipe clears its object name when it ends, so circuits merely waiting for deletion are not
    // counted. A nudge dropped at the ceiling does not use up the rate window below.
    if (findChildren<QObject *>(RelayPipe::liveName).size() >= maxLiveCircuits) {
        if (!m_ceilingLogged)
            qWarning() << "RendezvousClient: at the live-circuit ceiling — dropping an incoming nudge";
        m_ceilingLogged = true;
        return;
    }
    m_ceilingLogged = false;
    if (!admitted(m_circuitWindowStart, m_circuitCount, maxNewCircuits)) {
        if (m_circuitCount == maxNewCircuits + 1)
            qWarning() << "rendezvous: too many incoming circuits in a row — ignoring this one";
        return;
    }
    // The relay port lies one above the meeting point's (8750 gives 8751). The pipe is a child of
    // this client and deletes itself once its circuit ends.
    new RelayPipe(circuitId, meeting::withoutBrackets(m_point.host), quint16(m_point.port + 1), m_localPort,
                  m_circuitOpened, m_circuitClosed, this);
}

void RendezvousClient::checkLine()
{
    logBeatState();
    if (!m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    const qint64 now = wallNow();
    // With a check every 20000 ms, a gap above 60000 ms means the timer did not run, as during
    // sleep. A clock set back gives a smaller or negative gap and passes.
    const qint64 elapsed = now - m_lastCheck;
    m_lastCheck = now;
    if (elapsed > 3 * qint64(m_seams.lineCheckMs)) {
        lineDead(QStringLiteral("the computer was asleep"));
        return;
    }
    // A socket bound to an address the computer has lost can look connected for long, so the
    // address is compared with the current ones, mapped IPv4 unwrapped on both sides. Loopback is
    // exempt.
    const QHostAddress local = asIpv4WherePossible(m_socket->localAddress());
    if (!local.isNull() && !local.isLoopback()) {
        bool present = false;
        for (const QHostAddress &own : QNetworkInterface::allAddresses())
            present = present || asIpv4WherePossible(own).isEqual(local, QHostAddress::TolerantConversion);
        if (!present) {
            lineDead(QStringLiteral("its address is gone"));
            return;
        }
    }
    // Still set means no pong has come since the previous check's ping, a full interval ago.
    if (m_pingOutstanding) {
        lineDead(QStringLiteral("no answer for a minute"));
        return;
    }
    m_socket->ping();
    m_pingOutstanding = true;
}

void RendezvousClient::lineDead(const QString &reason)
{
    qInfo().noquote() << QStringLiteral("rendezvous: the line to the meeting point is dead (%1) — connecting again").arg(reason);
    m_lineCheck->stop();
    m_reconnect->stop();
    m_retryCount = 0;
    // Whatever killed the line may have moved the router's mapping: the heartbeat checks at once.
    if (m_carrier && !m_beatHost.isEmpty())
        m_carrier->beatNow();
    openSocket();
}

// Leaves the old socket for openSocket to drop, as this runs inside that socket's signal.
// Observation stops too, since without registration its answers would be ignored.
void RendezvousClient::scheduleRetry()
{
    m_lineCheck->stop();
    if (m_reconnect->isActive())
        return;
    if (m_reobserve)
        m_reobserve->stop();
    setStatus(QStringLiteral("retrying"));
    const int seconds = retrySchedule[qMin(m_retryCount, int(std::size(retrySchedule)) - 1)];
    m_reconnect->start(m_seams.retryMs ? m_seams.retryMs(seconds) : seconds * 1000);
    ++m_retryCount;
}

} // namespace velmora
