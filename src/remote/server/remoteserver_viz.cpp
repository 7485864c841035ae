// The visualiser feed: "viz" frames every 40 ms to the phones that watch, from the desktop's
// Spectrum while the computer plays or from the shadow decoding of what a phone plays, and the
// colours of the playing record's sleeve. GUI thread; the shadow decodes on its own thread.
#include "remoteserver.h"

#include "remoteserver_connection.h"
#include "remote/queries/coverfiles.h"
#include "remote/server/vizframe.h"

#include "art/coverpalette.h"
#include "audio/audioengine.h"
#include "audio/spectrum.h"
#include "audio/vizshadow.h"

#include <QtCore/QDebug>
#include <QtCore/QJsonArray>
#include <QtGui/QColor>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QSslSocket>
#include <QtSql/QSqlDatabase>
#include <QtWebSockets/QWebSocket>

#include <algorithm>

namespace velmora {

namespace {

constexpr int vizIntervalMs = 40;
constexpr int vizHz = 1000 / vizIntervalMs;
// A watcher this far behind misses frames; one further behind has stopped reading.
constexpr qint64 skipBacklog = 262144;
constexpr qint64 dropBacklog = 4194304;

bool isTrue(const QVariant &v)
{
    return v.typeId() == QMetaType::Bool && v.toBool();
}

// An index as the phone sent it; -1 when it is missing or not a number.
int indexOf(const QVariant &v)
{
    bool ok = false;
    const int index = v.toInt(&ok);
    return ok ? index : -1;
}

} // namespace

void RemoteServer::setUpViz()
{
    m_vizShadow = std::make_shared<VizShadow>();
    m_shadowSpectrum = std::make_shared<Spectrum>(&m_vizShadow->tap());
    m_vizPalette = new CoverPalette(this);
    connect(m_vizPalette, &CoverPalette::changed, this, &RemoteServer::pushVizColours);
    m_vizTimer.setInterval(vizIntervalMs);
    connect(&m_vizTimer, &QTimer::timeout, this, &RemoteServer::pushViz);
    // A pause or a stop must stop the feed even before the state push decides again.
    if (m_engine)
        connect(m_engine, &AudioEngine::playingChanged, this, &RemoteServer::updateVizDemand);
}

void RemoteServer::handleVizSub(QWebSocket *socket, const QJsonObject &m)
{
    const QJsonValue id = m.value(QLatin1String("id"));
    if (!m_desktopSpectrum) {
        sendError(socket, id, "no-viz", QString());
        return;
    }
    const auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    const QJsonValue on = m.value(QLatin1String("on"));
    if (!on.isUndefined() && !on.isNull() && !on.isBool()) {
        sendError(socket, id, "bad-request", QStringLiteral("\"on\" is true or false"));
        return;
    }
    const std::shared_ptr<Connection> keep = *it;
    keep->session.visualiser = on.isBool() ? on.toBool() : true;
    updateVizDemand();
    QJsonObject answer = remoteMessage(QStringLiteral("viz-sub"));
    if (!id.isUndefined() && !id.isNull())
        answer.insert(QStringLiteral("id"), id);
    answer.insert(QStringLiteral("on"), keep->session.visualiser);
    answer.insert(QStringLiteral("hz"), vizHz);
    sendJson(socket, answer);
    if (keep->session.visualiser)
        requestVizColours();
}

int RemoteServer::vizSubscriberCount() const
{
    int n = 0;
    for (const auto &c : m_connections)
        n += c->session.authenticated && c->session.visualiser && !c->closing ? 1 : 0;
    return n;
}

void RemoteServer::updateVizDemand()
{
    const bool computerPlays = m_engine && m_engine->playing();
    const bool desktopWanted = computerPlays && m_desktopSpectrum && vizSubscriberCount() > 0;
    if (m_desktopSpectrum)
        m_desktopSpectrum->setRemoteWanted(desktopWanted);
    followPhoneForViz();
    const bool shadowWanted = shadowFeedLive();
    if (m_shadowSpectrum)
        m_shadowSpectrum->setRemoteWanted(shadowWanted);
    if (desktopWanted || shadowWanted) {
        // A running timer keeps its phase.
        if (!m_vizTimer.isActive())
            m_vizTimer.start();
    } else {
        // Nobody watches, or nothing plays: an idle computer is not woken 25 times a second.
        m_vizTimer.stop();
        m_vizLastSource = nullptr;
    }
}

void RemoteServer::followPhoneForViz()
{
    QWebSocket *holder = phonePlays() ? m_outputHolders.first() : nullptr;
    const QVariantMap state = holder ? m_phoneStates.value(holder) : QVariantMap();
    const QString srcDir = state.value(QStringLiteral("srcDir")).toString();
    const QString srcPl = state.value(QStringLiteral("srcPl")).toString();
    const int srcIndex = indexOf(state.value(QStringLiteral("srcIndex")));
    if ((m_engine && m_engine->playing()) || !holder || vizSubscriberCount() == 0
        || !isTrue(state.value(QStringLiteral("active"))) || (srcDir.isEmpty() && srcPl.isEmpty()) || srcIndex < 0) {
        stopFollowingPhone();
        return;
    }
    if (!resolvePhoneTrack) {
        if (!m_noResolverLogged)
            qInfo().noquote() << "remote: the visualiser cannot follow the phone's track yet — there is no media server"
                                 " to find it";
        m_noResolverLogged = true;
        stopFollowingPhone();
        return;
    }
    const QString key = srcDir + QLatin1Char('|') + srcPl + QLatin1Char('|') + QString::number(srcIndex);
    if (key == m_refusedKey) {
        stopFollowingPhone();
        return;
    }
    if (key != m_followedKey) {
        QString file;
        QVariantMap track;
        const QString error = resolvePhoneTrack(srcDir, srcPl, srcIndex, &file, &track);
        if (!error.isEmpty()) {
            // Tried once: later reports of the same track do not try again.
            qInfo().noquote() << "remote: the visualiser cannot follow the phone's track:" << error;
            m_refusedKey = key;
            stopFollowingPhone();
            return;
        }
        m_followedTrack = track;
        m_followedFile = file;
        m_followedKey = key;
        m_followedState.clear();
    }
    // The shadow is told each report once: its clock runs on from there, and telling it an old
    // position again would set it back.
    if (state == m_followedState && m_vizShadow->awake())
        return;
    m_followedState = state;
    m_vizShadow->follow(m_followedKey, m_followedFile, m_followedTrack,
                        state.value(QStringLiteral("posMs")).toLongLong(), isTrue(state.value(QStringLiteral("playing"))));
}

void RemoteServer::stopFollowingPhone()
{
    m_vizShadow->stopFollowing();
    m_followedKey.clear();
    m_followedState.clear();
}

bool RemoteServer::shadowFeedLive() const
{
    return m_vizShadow->awake() && !m_followedKey.isEmpty() && !m_outputHolders.isEmpty()
           && isTrue(m_phoneStates.value(m_outputHolders.first()).value(QStringLiteral("playing")));
}

namespace {

QString peerKey(const QHostAddress &address, quint16 port)
{
    return address.toString() + QLatin1Char(' ') + QString::number(port);
}

} // namespace

void RemoteServer::noteTlsSocket(QSslSocket *tls)
{
    // Connections that went leave their entries behind until the next one comes.
    m_tlsSockets.removeIf([](const QHash<QString, QPointer<QSslSocket>>::iterator it) {
        return it.value().isNull() || it.value()->state() == QAbstractSocket::UnconnectedState;
    });
    const QString key = peerKey(tls->peerAddress(), tls->peerPort());
    m_tlsSockets.insert(key, tls);
    connect(tls, &QObject::destroyed, this, [this, key] {
        const auto it = m_tlsSockets.constFind(key);
        if (it != m_tlsSockets.constEnd() && it->isNull())
            m_tlsSockets.erase(it);
    });
}

QSslSocket *RemoteServer::tlsSocketOf(QWebSocket *socket) const
{
    return m_tlsSockets.value(peerKey(socket->peerAddress(), socket->peerPort()));
}

qint64 RemoteServer::socketBacklog(QWebSocket *socket) const
{
    if (!socket)
        return 0;
    qint64 queued = socket->bytesToWrite();
    // The WebSocket hands its frames on at once: they wait in the TLS socket beneath it, most of
    // them already encrypted.
    const QSslSocket *tls = tlsSocketOf(socket);
    if (tls)
        queued = std::max(queued, tls->bytesToWrite()) + tls->encryptedBytesToWrite();
    return queued;
}

void RemoteServer::pushViz()
{
    const Spectrum *source = nullptr;
    int *beatSlot = nullptr;
    if (m_engine && m_engine->playing()) {
        if (!m_desktopSpectrum)
            return;
        source = m_desktopSpectrum;
        beatSlot = &m_lastBeatDesktop;
    } else if (shadowFeedLive()) {
        source = m_shadowSpectrum.get();
        beatSlot = source == m_desktopSpectrum.data() ? &m_lastBeatDesktop : &m_lastBeatShadow;
    } else {
        return;
    }
    if (!m_vizClock.isValid())
        m_vizClock.start();
    // A source taken up anew marks no beat it counted while nobody was shown it.
    if (source != m_vizLastSource) {
        *beatSlot = source->beatCount();
        m_vizLastSource = source;
    }
    const QString text = QString::fromLatin1(vizFrameText(readSpectrum(*source), beatSlot, m_vizClock.elapsed()));
    QList<QPair<QWebSocket *, qint64>> drop;
    const QList<QWebSocket *> recipients = pushRecipients();
    for (QWebSocket *socket : recipients) {
        if (!m_connections.value(socket)->session.visualiser)
            continue;
        const qint64 queued = socketBacklog(socket);
        if (queued > dropBacklog)
            drop.append({socket, queued});
        else if (queued <= skipBacklog)
            socket->sendTextMessage(text);
    }
    for (const auto &[socket, queued] : std::as_const(drop)) {
        qWarning().noquote() << "remote: dropping a client that stopped reading —" << queued << "bytes queued to it";
        socket->abort();
    }
}

QString RemoteServer::vizCoverFile(const QString &dir) const
{
    // The album's own sleeve from its library row: no folder pictures for the colours.
    const CoverFiles files = coverFileFor(QSqlDatabase::database(QStringLiteral("velmora"), false), m_library, dir, true,
                                          [](const QString &) { return QVariantMap(); });
    return files.isEmpty() ? QString() : files.first().second;
}

void RemoteServer::requestVizColours()
{
    if (vizSubscriberCount() == 0)
        return;
    const QString dir = m_nowPlaying.value(QStringLiteral("dir")).toString();
    if (dir.isEmpty())
        return;
    m_vizPalette->request(vizCoverFile(dir), m_nowPlaying.value(QStringLiteral("base")).toString(),
                          m_nowPlaying.value(QStringLiteral("accent")).toString());
}

void RemoteServer::pushVizColours()
{
    if (vizSubscriberCount() == 0)
        return;
    QJsonArray colours;
    for (const QVariant &c : m_vizPalette->colours())
        colours.append(c.value<QColor>().name(QColor::HexRgb));
    QJsonObject message = remoteMessage(QStringLiteral("viz-colours"));
    message.insert(QStringLiteral("c"), colours);
    message.insert(QStringLiteral("fromCover"), m_vizPalette->fromCover());
    const QList<QWebSocket *> recipients = pushRecipients();
    for (QWebSocket *socket : recipients)
        if (m_connections.value(socket)->session.visualiser)
            sendJson(socket, message);
}

void RemoteServer::setPhoneStateForTest(quint64 sid, const QVariantMap &state, bool holdsOutput)
{
    QWebSocket *socket = m_sockets.value(sid);
    if (!socket)
        return;
    m_phoneStates.insert(socket, state);
    m_outputHolders.removeAll(socket);
    if (holdsOutput)
        m_outputHolders.prepend(socket);
    updateVizDemand();
}

quint64 RemoteServer::vizShadowDecodesForTest() const
{
    return m_vizShadow->decodesStarted();
}

bool RemoteServer::queueBytesForTest(quint64 sid, int bytes)
{
    QWebSocket *socket = m_sockets.value(sid);
    return socket && socket->sendBinaryMessage(QByteArray(bytes, 'x')) == bytes;
}

qint64 RemoteServer::socketBacklogForTest(quint64 sid) const
{
    return socketBacklog(m_sockets.value(sid));
}

} // namespace velmora
