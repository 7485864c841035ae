// The radio for phones and guests: one station the phones share, and a guest station each.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::handleRadioQuery(QWebSocket *socket, const QJsonObject &m)
{
    sendError(socket, m.value(QLatin1String("id")), "bad-request", QStringLiteral("unknown query"));
}

void RemoteServer::forgetRadioWaiter(QWebSocket *socket, bool wasGuest)
{
    Q_UNUSED(socket)
    Q_UNUSED(wasGuest)
}

} // namespace velmora
