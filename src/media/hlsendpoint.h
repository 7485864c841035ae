// The HLS sessions of the media server: per media token, the playlists and segments of one track.
// GUI thread.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QTcpSocket;

namespace velmora::media {

class MediaServer;

class HlsSessions
{
public:
    explicit HlsSessions(MediaServer &server) : m_server(server) {}
    // Live sessions, and those still shutting down beyond the first.
    int load() const { return 0; }
    // A transcode of the same device or token ends its sessions first.
    void sweep(const QString &device, bool loopback, const QString &token);
    void serve(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
               const QHash<QByteArray, QByteArray> &headers);
    void stopAll() {}

private:
    MediaServer &m_server;
};

} // namespace velmora::media
