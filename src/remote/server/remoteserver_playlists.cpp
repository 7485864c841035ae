// The playlist verbs a phone sends, and the undo of its removals.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::handlePlaylistCommand(QWebSocket *socket, const QJsonObject &m)
{
    sendError(socket, m.value(QLatin1String("id")), "bad-request", QStringLiteral("this computer does not take commands from phones yet"));
}

} // namespace velmora
