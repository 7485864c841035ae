// The HLS answers of the media server: playlists and init segments at once from the track's
// listed length, segments from one session per media token, waited for on a pool of six threads.
// GUI thread, but for the segment waits.
#pragma once
#include "media/trackresolution.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <atomic>
#include <memory>

class QTcpSocket;
class QThreadPool;

namespace velmora::hls {
class Session;
}

namespace velmora::media {

class MediaServer;

class HlsSessions
{
public:
    static constexpr int poolThreads = 6;
    static constexpr int segmentWaitMs = 45000;
    static constexpr qint64 idleLimitMs = 600000;

    explicit HlsSessions(MediaServer &server);
    ~HlsSessions();

    // Live sessions, and those still shutting down beyond the first.
    int load() const;
    int sessionCount() const { return int(m_entries.size()); }
    // Ends the sessions of the device under another token, the idle ones and those whose token
    // is no longer accepted.
    void sweep(const QString &device, bool loopback, const QString &token);
    void serve(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
               const QHash<QByteArray, QByteArray> &headers);
    // The server goes: every session stops, and the waits still running end before it does.
    void stopAll();

    // Tests: where the token's session began (-1: none), and a wait before each session's job is
    // built, as a slow disc gives.
    int firstSegmentForTest(const QString &token) const;
    void setJobDelayForTest(int ms) { m_jobDelayMs = ms; }
    int segmentWaitsForTest() const;

    // Ends a session without blocking: it is stopped now and released on the retire pool.
    static void retire(std::shared_ptr<hls::Session> session);
    // Sessions retired and not yet destroyed, process-wide.
    static std::atomic<int> &retiring();

private:
    struct Entry
    {
        std::shared_ptr<hls::Session> session;
        QString trackKey;
        QString device;
    };
    void serveSegment(QTcpSocket *connection, const QString &token, const QString &dir, const QString &pl,
                      int index, const TrackLookup &lookup, int segment, int count, bool aac,
                      const QByteArray &range);
    static void segmentReply(QPointer<QTcpSocket> connection, int status, const QByteArray &bytes,
                             const QString &error, const QByteArray &range);

    MediaServer &m_server;
    QHash<QString, Entry> m_entries; // by media token
    QThreadPool *m_pool = nullptr;   // made on the first segment request; a child of the server
    int m_jobDelayMs = 0;
};

} // namespace velmora::media
