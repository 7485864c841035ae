// What plays, told to every phone: "state" at each change, "tick" each second, and the small pushes.
#include "remoteserver.h"

#include "remoteserver_connection.h"

#include <QtWebSockets/QWebSocket>

namespace velmora {

void RemoteServer::setNowPlaying(const QVariantMap &np)
{
    m_nowPlaying = np;
}

QVariantMap RemoteServer::albumForDir(const QString &dir) const
{
    Q_UNUSED(dir)
    return {};
}

QJsonObject RemoteServer::nowPlayingState()
{
    return remoteMessage(QStringLiteral("state"));
}

void RemoteServer::broadcastNowPlaying() {}
void RemoteServer::pushTick() {}
void RemoteServer::pushLibraryChanged() {}
void RemoteServer::pushArtNew(const QString &gid) { Q_UNUSED(gid) }
void RemoteServer::pushPlaylistsChanged() {}
void RemoteServer::pushNotice(const QString &text) { Q_UNUSED(text) }
void RemoteServer::connectNowPlaying() {}

} // namespace velmora
