// Sleeves and artist photographs for phones: the "art" and "face" intake.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::handleArt(QWebSocket *socket, const QJsonObject &m)
{
    sendError(socket, m.value(QLatin1String("id")), "bad-request", QStringLiteral("'art' is not served by this computer yet"));
}

void RemoteServer::handleFace(QWebSocket *socket, const QJsonObject &m)
{
    sendError(socket, m.value(QLatin1String("id")), "bad-request", QStringLiteral("'face' is not served by this computer yet"));
}

} // namespace velmora
