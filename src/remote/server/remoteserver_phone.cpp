// A phone that plays the library itself: its "ps" reports, and the "tc" commands it is sent.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::handlePhoneState(QWebSocket *socket, const QJsonObject &m)
{
    Q_UNUSED(socket)
    Q_UNUSED(m)
}

bool RemoteServer::phoneActive() const { return false; }
bool RemoteServer::phonePlaying() const { return false; }
bool RemoteServer::phoneReachable() const { return false; }
void RemoteServer::phoneCommand(const QString &cmd, double ms) { forwardPhoneCommand(cmd, nullptr, ms); }
bool RemoteServer::phonePlayTrack(const QString &dir, int index) { Q_UNUSED(dir) Q_UNUSED(index) return false; }
bool RemoteServer::phonePlayPlaylist(const QString &name, int index) { Q_UNUSED(name) Q_UNUSED(index) return false; }
void RemoteServer::phoneSetOutput(const QString &to) { Q_UNUSED(to) }
void RemoteServer::forwardPhoneCommand(const QString &cmd, QWebSocket *skip, double ms) { Q_UNUSED(cmd) Q_UNUSED(skip) Q_UNUSED(ms) }
int RemoteServer::sendToOutputHolders(const QJsonObject &message, QWebSocket *skip) { Q_UNUSED(message) Q_UNUSED(skip) return 0; }
void RemoteServer::forgetPhone(QWebSocket *socket) { Q_UNUSED(socket) }

} // namespace velmora
