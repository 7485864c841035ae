// A phone steers the computer: the "cmd" verbs and their one answer each.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::handleCommand(QWebSocket *socket, const QJsonObject &m)
{
    sendError(socket, m.value(QLatin1String("id")), "bad-request", QStringLiteral("this computer does not take commands from phones yet"));
}

void RemoteServer::recordAfterEnd(QWebSocket *socket, bool on)
{
    Q_UNUSED(socket)
    Q_UNUSED(on)
}

void RemoteServer::forgetAfterEndVote(QWebSocket *socket)
{
    Q_UNUSED(socket)
}

} // namespace velmora
