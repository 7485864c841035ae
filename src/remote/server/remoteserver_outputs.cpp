// Where the house's music sounds: the computer or a phone, and the names phones see.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

QVariantList RemoteServer::remoteOutputs() const { return {}; }
void RemoteServer::selectRemoteOutput(const QString &deviceId) { Q_UNUSED(deviceId) }
void RemoteServer::selectLocalOutput() {}
bool RemoteServer::pushOutputState(const QList<QWebSocket *> &holders) { Q_UNUSED(holders) return false; }
QString RemoteServer::outputName(QWebSocket *socket) const { Q_UNUSED(socket) return QStringLiteral("Remote"); }
QWebSocket *RemoteServer::outputForDevice(const QString &deviceId) const { Q_UNUSED(deviceId) return nullptr; }
void RemoteServer::refreshDeviceName() {}

} // namespace velmora
