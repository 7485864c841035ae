// The visualiser feed: "viz" frames every 40 ms to the phones that watch.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::handleVizSub(QWebSocket *socket, const QJsonObject &m)
{
    sendError(socket, m.value(QLatin1String("id")), "no-viz", QString());
}

void RemoteServer::updateVizDemand() {}
void RemoteServer::requestVizColours() {}

} // namespace velmora
