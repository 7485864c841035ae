// The plain HTTP requests that paired phones send to the remote's encrypted port: one track's
// file with byte ranges, a transcoded stream, or HLS playlists and segments; and a share guest's
// download of a lent file. One request per connection; every answer closes it. Everything here
// lives on the GUI thread: the pools and the guest thread only prepare, and hand their answers
// back by a queued call.
#pragma once
#include "media/guesthooks.h"
#include "media/guestlimits.h"
#include "media/requesthead.h"
#include "media/trackresolution.h"
#include "common/buildswitches.h"
#include "common/platform.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <atomic>
#include <functional>
#include <memory>

class Library;
class QTcpSocket;
class QThreadPool;
class QTimer;

namespace velmora::media {

class HlsSessions;
class GuestResolver;
struct GuestResolution;

// The serial of a token's newest transcode request, read by preparations and decoders on other
// threads to give up once superseded; written on the GUI thread only.
using SerialSlot = std::shared_ptr<std::atomic<uint64_t>>;

class MediaServer : public QObject
{
    Q_OBJECT // so that the remote finds it among its children

public:
    static constexpr int headDeadlineMs = 15000;
    static constexpr int maxFileStreams = 16;
    static constexpr int maxDecoding = 2; // transcodes being prepared or running, and HLS sessions
    static constexpr qint64 maxStartMs = 604800000;
    // How long a stream's or a session's source may take to open.
    static constexpr int64_t jobOpenLimitUs = 20000000;

    MediaServer(Library *library, MediaTokenCheck isMediaToken, QObject *parent = nullptr);
    ~MediaServer() override;

    // Takes over a connection whose first head may already wait unread in its buffer; the
    // connection carries no signal connections, timers or parent of its own.
    void adopt(QTcpSocket *connection);
    // Tests: a shorter wait for the head.
    void setHeadDeadlineForTest(int ms) { m_headDeadlineMs = ms; }
    // Ends every answer under way (the remote stopped, or forgot every device).
    void abortAll();

    // Installed on every start of the remote; empty answers while absent. Session look-ups:
    // called on the GUI thread, answered from the remote's session table.
    std::function<QString(const QString &token)> guestShareOf;  // a guest's share; empty otherwise
    std::function<QString(const QString &token)> guestDeviceOf; // a guest's device key; empty otherwise
    std::function<QString(const QString &token)> deviceOf;

    // The share store's answers for guest downloads, run on the guest thread (guesthooks.h);
    // replaces the hooks installed before. Requests under way keep the hooks they began with.
    void setGuestHooks(GuestHooks hooks);
    // Ends every running guest download of a share (withdrawn), or of one guest in it (revoked);
    // requests still being looked up are dropped unanswered.
    void dropShare(const QString &shareId);
    void revokeGuest(const QString &shareId, const QString &deviceKey);

    // Guests' downloads together, bytes a second; 8 MiB when not positive.
    void setGuestBandwidthRate(qint64 bytesPerSecond);
    // Tests: lending as if built in or not, and the guest request bucket's clock (ms).
    void setLendingForTest(bool on) { m_lending = on; }
    void setGuestClockForTest(std::function<qint64()> nowMs) { m_guestClock = std::move(nowMs); }
    int guestDownloadsForTest() const { return m_guestTransfers; }
    int guestQuotaEntriesForTest() const { return int(m_guestQuotaOfShare.size() + m_guestQuotaOfDevice.size()); }

    // Sessions live and those still shutting down beyond the first.
    int hlsLoad() const;

    // The reply functions: a head alone (the caller closes or streams), a JSON error, an
    // in-memory body with one range, a guest's 404. All but the first close the connection.
    static void reply(QTcpSocket *connection, int status, const QByteArray &contentType, qint64 contentLength,
                      const QByteArray &extraLines = {});
    static void replyError(QTcpSocket *connection, int status, const QByteArray &word, const QString &message,
                           bool log = true, const QByteArray &extraLines = {});
    static void replyBytes(QTcpSocket *connection, const QByteArray &contentType, const QByteArray &body,
                           bool sendBody, const QByteArray &rangeValue);
    void replyGuestNotFound(QTcpSocket *connection, const QString &token);

    // Tests: the counters and tables as they stand.
    int fileStreamsForTest() const { return m_fileStreams; }
    int activeTranscodesForTest() const { return m_activeTranscodes; }
    int preparingTranscodesForTest() const { return m_preparingTranscodes; }
    int tokenTablesForTest() const { return int(m_serialOfToken.size() + m_serialSlotOfToken.size()); }
    HlsSessions &hlsSessions() { return *m_hls; }

private:
    // The HLS answers share the library, the hooks and the decoding budget.
    friend class HlsSessions;

    void readHead(QTcpSocket *connection);
    void serve(QTcpSocket *connection, const RequestHead &head);
    void serveMedia(QTcpSocket *connection, const RequestHead &head, const QUrl &url);
    void serveHls(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
                  const QHash<QByteArray, QByteArray> &headers);
    // A guest's download (mediaserver_guest.cpp): admitted on the GUI thread, looked up on the
    // guest thread, answered back on the GUI thread.
    void serveGuest(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
                    const QHash<QByteArray, QByteArray> &headers);
    struct GuestRequest;
    void answerGuest(const std::shared_ptr<GuestRequest> &request, const std::shared_ptr<GuestResolution> &found);
    void releaseGuest(const GuestRequest &request);
    void startGuestTransfer(const std::shared_ptr<GuestRequest> &request, GuestResolution &found, qint64 first,
                            qint64 count);
    qint64 grantGuestBytes(const QString &shareId, const QString &pairKey, qint64 wanted);
    void settleGuestTransfer(const GuestRequest &request, qint64 written, qint64 granted);
    void dropIdleGuestQuota(const QString &shareId, const QString &pairKey);
    void endGuestSockets(const QSet<QTcpSocket *> &sockets);
    void guestNotFound(QTcpSocket *connection, const QString &shareId);
    void guestBusy(QTcpSocket *connection, const QString &shareId, int status, const QByteArray &word,
                   const QString &message, qint64 waitMs, const QByteArray &extraLines = {});
    qint64 guestNow();
    GuestResolver &guestResolver();
    // Pool step of a file answer, then its GUI-thread answer (mediaserver_files.cpp).
    static void serveFile(QPointer<MediaServer> server, QPointer<QTcpSocket> connection, const QString &path,
                          const QByteArray &range, bool sendBody);
    // Pool step of a transcoded answer, then its continuation (mediaserver_transcode.cpp).
    struct TranscodeAsk
    {
        QString path;
        QVariantMap track;
        qint64 startMs = 0;
        int rate = 0;
        bool opus = false;
        bool exact = false;
        QString token;
        uint64_t serial = 0;
        SerialSlot slot;
    };
    static void serveTranscode(QPointer<MediaServer> server, QPointer<QTcpSocket> connection,
                               std::shared_ptr<TranscodeAsk> ask);
    struct TranscodeReady;
    void continueTranscode(QTcpSocket *connection, const std::shared_ptr<TranscodeReady> &ready);
    void dropTokenTables(const QString &token, uint64_t serial);

    Library *m_library = nullptr;
    MediaTokenCheck m_isMediaToken;
    int m_headDeadlineMs = headDeadlineMs;

    int m_fileStreams = 0;
    int m_activeTranscodes = 0;
    int m_preparingTranscodes = 0;
    QHash<QString, int> m_preparingOfToken; // of m_preparingTranscodes, by the asking token

    // Transcode supersession, keyed by media token.
    QHash<QString, QPointer<QTcpSocket>> m_streamOfToken;
    QHash<QString, uint64_t> m_serialOfToken;
    uint64_t m_serialCounter = 0;
    QHash<QString, SerialSlot> m_serialSlotOfToken;

    std::unique_ptr<HlsSessions> m_hls;

    // Guest downloads; GUI thread, but for the resolver's own thread.
    struct GuestQuotaState
    {
        qint64 allowance = 0;          // what the store said was left, at the latest download's look-up
        qint64 inFlight = 0;           // granted to running transfers, not yet settled
        qint64 settled = 0;            // settled since the entry was made
        qint64 settledAtAllowance = 0; // settled when that look-up was asked: the store counted these
        qint64 left() const { return allowance - inFlight - (settled - settledAtAllowance); }
    };
    bool m_lending = sharingEnabled;
    std::shared_ptr<const GuestHooks> m_guestHooks;
    GuestRequestLimiter m_guestLimiter;
    GuestBandwidth m_guestBandwidth;
    QTimer *m_bandwidthTimer = nullptr;
    std::function<qint64()> m_guestClock;
    // Keyed by share id, and by device key, a line feed and share id. A socket is in both sets
    // from its admission: while its look-up runs it counts as a download.
    QHash<QString, GuestQuotaState> m_guestQuotaOfShare;
    QHash<QString, GuestQuotaState> m_guestQuotaOfDevice;
    QHash<QString, QSet<QTcpSocket *>> m_guestSocketsOfShare;
    QHash<QString, QSet<QTcpSocket *>> m_guestSocketsOfDevice;
    // Sockets whose look-up is under way, with the request's ticket; dropped when revoked.
    QHash<QTcpSocket *, quint64> m_guestPending;
    quint64 m_guestTickets = 0;
    int m_guestTransfers = 0;
    std::unique_ptr<GuestResolver> m_guestResolver; // made on first use; stopped last
};

// Process-wide pools: 4 threads prepare "/media" answers, 3 release retired HLS sessions.
QThreadPool &preparePool();
QThreadPool &retirePool();

// Opens the file a lookup checked, once, refusing a last symbolic link, and only when the open
// descriptor names that very path: the file checked is the file sent, whatever is swapped in at
// the path meanwhile. The descriptor is the caller's to close.
bool openServedFile(const QString &checkedPath, platform::OpenedFile &file);

// The content type a file goes out as, from its suffix.
QByteArray contentTypeFor(const QString &path);

} // namespace velmora::media
