// A phone that plays the library itself: its "ps" reports, and the "tc" commands it is sent.
// GUI thread only, like the rest of the server.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include "remote/queries/albumrecord.h"
#include "remote/server/phonereport.h"

#include <QtCore/QtMath>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtWebSockets/QWebSocket>

#include <limits>

namespace velmora {

namespace {

// Takes in what phones report about their own playback and sends commands to the phone that holds
// the output. handlePhoneState stores the latest report of each socket, lets a change of "active"
// move the output, and then derives m_phonePlayback from the first holder. The command methods
// build a "tc" message and hand it to sendToOutputHolders, which passes over holders that are
// closing or not logged in. forgetPhone takes a socket out of all these tables again.
bool isHolder(const QList<QWebSocket *> &holders, QWebSocket *socket)
{
    return holders.contains(socket);
}

// A position from QML or a phone as a whole number of milliseconds; nothing out of range.
qint64 wholeMs(double ms)
{
    // NaN and the infinities become 0, because C++ leaves their conversion to an integer
    // undefined.
    if (!qIsFinite(ms))
        return 0;
    // The qint64 limit is about 9.223e18, so this bound lies just inside it and the cast below
    // stays defined. 9.3e18 gives the maximum, while 1234.9 passes through and is cut to 1234.
    if (ms >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (ms <= -9.2e18)
        return std::numeric_limits<qint64>::min();
    return qint64(ms);
}

} // namespace

void RemoteServer::handlePhoneState(QWebSocket *socket, const QJsonObject &m)
{
    const QVariantMap state = phoneStateFrom(m, sessionFor(socket).deviceName);

    const QString name = outputName(socket);
    bool named = false;
    // The name is refreshed with each report, and a phone enters the list with its first one. That
    // list is what makes it selectable and reachable.
    for (auto &entry : m_outputNames) {
        if (entry.first == socket) {
            entry.second = name;
            named = true;
            break;
        }
    }
    if (!named)
        m_outputNames.append({socket, name});

    // Read before the insert below; afterwards the old and new "active" would be the same and no
    // change could be seen.
    const QVariantMap previous = m_phoneStates.value(socket);
    m_phoneStates.insert(socket, state);
    const bool active = state.value(QStringLiteral("active")).toBool();
    const bool wasActive = previous.value(QStringLiteral("active")).toBool();

    // Only a change of "active" moves the output. If the computer was chosen while a phone kept
    // reporting true, its next true does not take the output back; it must report false first,
    // then true.
    if (m_sharedMusic) {
        if (active && !wasActive && !isHolder(m_outputHolders, socket)) {
            // The holders change before the signal, so a slot that asks phoneActive() already gets
            // true.
            pushOutputState({socket});
            emit remoteTookOutput();
        } else if (!active && wasActive && isHolder(m_outputHolders, socket)) {
            pushOutputState({});
            m_phonePlayback.clear();
        }
    }

    // Worked out anew whichever phone reported: a report from a phone that is not the first holder
    // leaves the holder's state showing. A holder without a stored report gives an empty map.
    m_phonePlayback = m_outputHolders.isEmpty() ? QVariantMap() : m_phoneStates.value(m_outputHolders.first());
    emit phonePlaybackChanged();

    // The holding phone's reports are the clock of "state" and "tick" while it plays.
    if (m_sharedMusic && !m_outputHolders.isEmpty() && m_outputHolders.first() == socket) {
        broadcastNowPlaying();
        pushTick();
    }
    updateVizDemand();
}

bool RemoteServer::phoneActive() const
{
    return !m_outputHolders.isEmpty();
}

// An empty map, as when the computer plays, reads as false.
bool RemoteServer::phonePlaying() const
{
    return m_phonePlayback.value(QStringLiteral("playing")).toBool();
}

bool RemoteServer::phoneReachable() const
{
    return !m_outputNames.isEmpty();
}

void RemoteServer::phoneCommand(const QString &cmd, double ms)
{
    forwardPhoneCommand(cmd, nullptr, ms);
}

// True means that at least one holder was sent the message, not that the phone has begun to play.
bool RemoteServer::phonePlayTrack(const QString &dir, int index)
{
    if (m_outputHolders.isEmpty() || dir.isEmpty() || index < 0)
        return false;
    // The false keeps Qt from opening the connection here, so one that is not open yet ends in the
    // check below.
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("velmora"), false);
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    if (!q.prepare(albumForDirSql()))
        return false;
    const QJsonObject album = albumJsonForDir(q, dir);
    if (album.isEmpty())
        return false;
    QJsonObject message = remoteMessage(QStringLiteral("tc"));
    message.insert(QStringLiteral("cmd"), QStringLiteral("play"));
    message.insert(QStringLiteral("album"), album);
    message.insert(QStringLiteral("index"), index);
    return sendToOutputHolders(message, nullptr) > 0;
}

bool RemoteServer::phonePlayPlaylist(const QString &name, int index)
{
    if (m_outputHolders.isEmpty() || name.isEmpty() || index < 0)
        return false;
    QJsonObject message = remoteMessage(QStringLiteral("tc"));
    message.insert(QStringLiteral("cmd"), QStringLiteral("playPlaylist"));
    message.insert(QStringLiteral("name"), name);
    message.insert(QStringLiteral("index"), index);
    return sendToOutputHolders(message, nullptr) > 0;
}

// This only asks the phone. m_outputHolders stays as it is until a report or a selection changes
// it.
void RemoteServer::phoneSetOutput(const QString &to)
{
    if (m_outputHolders.isEmpty())
        return;
    QJsonObject message = remoteMessage(QStringLiteral("tc"));
    message.insert(QStringLiteral("cmd"), QStringLiteral("output"));
    message.insert(QStringLiteral("to"), to);
    sendToOutputHolders(message, nullptr);
}

void RemoteServer::forwardPhoneCommand(const QString &cmd, QWebSocket *skip, double ms)
{
    if (m_outputHolders.isEmpty())
        return;
    QJsonObject message = remoteMessage(QStringLiteral("tc"));
    message.insert(QStringLiteral("cmd"), cmd);
    // The position travels with "seek" alone; for other commands ms is ignored.
    if (cmd == QLatin1String("seek"))
        message.insert(QStringLiteral("ms"), wholeMs(ms));
    sendToOutputHolders(message, skip);
}

int RemoteServer::sendToOutputHolders(const QJsonObject &message, QWebSocket *skip)
{
    int sent = 0;
    // A copy: sending may run the socket's error handling, which can change the holders.
    const QList<QWebSocket *> holders = m_outputHolders;
    for (QWebSocket *socket : holders) {
        if (socket == skip)
            continue;
        // Looked up afresh for each socket, since an earlier send in this loop may have removed a
        // connection.
        const auto it = m_connections.constFind(socket);
        if (it == m_connections.constEnd() || !(*it)->session.authenticated || (*it)->closing)
            continue;
        if (sendJson(socket, message))
            ++sent;
    }
    return sent;
}

// The holder is removed directly and not through pushOutputState, so nothing is sent to the socket
// that is going. If it was the only holder, the list is now empty and the computer counts as the
// output.
void RemoteServer::forgetPhone(QWebSocket *socket)
{
    bool listed = false;
    for (int i = 0; i < m_outputNames.size(); ++i) {
        if (m_outputNames.at(i).first == socket) {
            m_outputNames.removeAt(i);
            listed = true;
            break;
        }
    }
    m_phoneStates.remove(socket);
    const bool held = m_outputHolders.removeAll(socket) > 0;
    bool emptied = false;
    if (held && !m_phonePlayback.isEmpty()) {
        m_phonePlayback.clear();
        emptied = true;
    }
    // The output list and phoneReachable read the table too: the window hears of a phone that went.
    if (emptied || held || listed)
        emit phonePlaybackChanged();
}

} // namespace velmora
