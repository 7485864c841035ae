// A comparison or a blind test run from a phone.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

QJsonObject RemoteServer::handleCompareCommand(const QString &verb, const QJsonObject &args, const QString &deviceId,
                                               const QString &deviceName)
{
    Q_UNUSED(verb)
    Q_UNUSED(args)
    Q_UNUSED(deviceId)
    Q_UNUSED(deviceName)
    return {{QStringLiteral("ok"), false}, {QStringLiteral("code"), QStringLiteral("bad-request")}};
}

QJsonObject RemoteServer::compareMessage() const
{
    return remoteMessage(QStringLiteral("compare"));
}

} // namespace velmora
