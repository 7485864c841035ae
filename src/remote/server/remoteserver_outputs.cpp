// Where the house's music sounds: the computer or a phone, and the names phones see.
// GUI thread only, like the rest of the server.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include "audio/audioengine.h"
#include "audio/compare/comparesession.h"
#include "remote/server/outputnames.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

// Keeps track of which phones can sound the music and moves the sound between them and the
// computer. An empty m_outputHolders stands for the computer, and both select methods go through
// pushOutputState, which swaps the holders, stops a running comparison and writes to the phones
// that lost their place. The computer's own display name follows a second path: refreshDeviceName
// asks the engine for its devices once, and takeDeviceList brings the list back and calls it
// again.
QVariantList RemoteServer::remoteOutputs() const
{
    QList<OutputNameSource> sources;
    QList<RemoteSession> sessions;
    for (const auto &entry : m_outputNames) {
        const RemoteSession s = sessionFor(entry.first);
        sessions.append(s);
        sources.append({outputName(entry.first), s.deviceName});
    }
    // All sources go in together so that clashes can be seen; the loop below relies on one name
    // coming back per source, in the same order as m_outputNames.
    const QStringList names = uniqueOutputNames(sources);
    QVariantList list;
    for (int i = 0; i < m_outputNames.size(); ++i) {
        list.append(QVariantMap{{QStringLiteral("id"), sessions.at(i).deviceId},
                                {QStringLiteral("name"), names.at(i)},
                                {QStringLiteral("kind"), sessions.at(i).deviceName},
                                {QStringLiteral("selected"), m_outputHolders.contains(m_outputNames.at(i).first)}});
    }
    return list;
}

void RemoteServer::selectRemoteOutput(const QString &deviceId)
{
    QWebSocket *socket = outputForDevice(deviceId);
    if (!socket)
        return;
    // False means this phone already holds the output: its playback state is then kept and no
    // signal goes out.
    if (!pushOutputState({socket}))
        return;
    // The phone's next report brings its state.
    m_phonePlayback.clear();
    emit phonePlaybackChanged();
}

void RemoteServer::selectLocalOutput()
{
    if (!pushOutputState({}))
        return;
    m_phonePlayback.clear();
    emit phonePlaybackChanged();
    broadcastNowPlaying();
}

bool RemoteServer::pushOutputState(const QList<QWebSocket *> &holders)
{
    // Callers read false as "nothing changed" and skip their signals and broadcasts.
    if (holders == m_outputHolders)
        return false;
    // The old holders are needed below to tell who lost the output. The member changes before
    // anything is stopped or sent, so code run by those calls already sees the new holders.
    const QList<QWebSocket *> old = m_outputHolders;
    m_outputHolders = holders;
    // A comparison plays on the computer: it cannot go on once a phone sounds.
    if (!holders.isEmpty() && m_compare && m_compare->phase() != QLatin1String("idle"))
        m_compare->stop(-1);
    // A copy, because sending may run a socket's error handling while this loop is still walking
    // the phones.
    const auto phones = m_outputNames;
    for (const auto &entry : phones) {
        QWebSocket *socket = entry.first;
        // Going from phone A to phone B, only A gets the message; B is a holder now and is passed
        // over.
        if (holders.contains(socket) || !old.contains(socket))
            continue;
        QJsonObject message = remoteMessage(QStringLiteral("tc"));
        message.insert(QStringLiteral("cmd"), QStringLiteral("output"));
        message.insert(QStringLiteral("to"), QStringLiteral("desktop"));
        // Set only when another phone takes over, not when the music returns to the computer.
        if (!holders.isEmpty())
            message.insert(QStringLiteral("hush"), true);
        sendJson(socket, message);
    }
    return true;
}

QString RemoteServer::outputName(QWebSocket *socket) const
{
    const auto it = m_connections.constFind(socket);
    if (it == m_connections.constEnd())
        return QStringLiteral("Remote");
    return outputNameOf((*it)->session.deviceLabel, (*it)->session.deviceName);
}

QWebSocket *RemoteServer::outputForDevice(const QString &deviceId) const
{
    // An empty id would otherwise match a listed phone whose session has no device id.
    if (deviceId.isEmpty())
        return nullptr;
    for (const auto &entry : m_outputNames)
        if (sessionFor(entry.first).deviceId == deviceId)
            return entry.first;
    return nullptr;
}

void RemoteServer::refreshDeviceName()
{
    m_deviceDisplayName.clear();
    if (!m_engine)
        return;
    // Connected once only, since a second connection would run takeDeviceList twice for each
    // listing.
    if (!m_watchingDevices) {
        // Listing opens every sound card through its driver, which may take its time: never on
        // this thread. The engine lists on a thread of its own and hands the list over.
        m_watchingDevices = true;
        connect(m_engine, &AudioEngine::devicesListed, this, &RemoteServer::takeDeviceList);
        m_engine->listDevicesLater();
    }
    const QString current = m_engine->currentDevice();
    for (const QVariant &v : std::as_const(m_engineDevices)) {
        const QVariantMap d = v.toMap();
        if (d.value(QStringLiteral("id")).toString() != current)
            continue;
        m_deviceDisplayName = d.value(QStringLiteral("name")).toString();
        const QString route = d.value(QStringLiteral("route")).toString();
        // A device "DAC" with route "USB" becomes "DAC · USB".
        if (!route.isEmpty())
            m_deviceDisplayName += QStringLiteral(" \u00b7 ") + route;
        break;
    }
}

void RemoteServer::takeDeviceList(const QVariantList &devices)
{
    m_engineDevices = devices;
    const QString was = m_deviceDisplayName;
    refreshDeviceName();
    if (m_deviceDisplayName != was)
        broadcastNowPlaying();
}

} // namespace velmora
