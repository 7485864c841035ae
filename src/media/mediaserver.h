// The plain HTTP requests that paired phones send to the remote's encrypted port: one track's
// file with byte ranges, a transcoded stream, or HLS playlists and segments. One request per
// connection; every answer closes it. Everything here lives on the GUI thread: the pools only
// prepare, and hand their answers back by a queued call.
#pragma once
#include "media/requesthead.h"
#include "media/trackresolution.h"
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

namespace velmora::media {

class HlsSessions;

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

    // Installed on every start of the remote; empty answers while absent.
    std::function<QString(const QString &token)> guestShareOf;
    std::function<QString(const QString &token)> deviceOf;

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

    // Transcode supersession, keyed by media token.
    QHash<QString, QPointer<QTcpSocket>> m_streamOfToken;
    QHash<QString, uint64_t> m_serialOfToken;
    uint64_t m_serialCounter = 0;
    QHash<QString, SerialSlot> m_serialSlotOfToken;

    std::unique_ptr<HlsSessions> m_hls;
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
