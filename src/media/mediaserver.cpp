/*
 * Takes over connected sockets, reads one request head from each and routes it to the guest, HLS
 * or media answer. adopt gives the socket its owner and a deadline, readHead waits until the head
 * is complete, and serve authorises it before choosing by path. serveMedia looks the track up at
 * once, decides between a transcode and the plain file, and leaves the slower preparation to a
 * pool. The counters and the tables keyed by token are raised before that pool work starts, so
 * that the next request already sees them.
 */
#include "media/mediaserver.h"

#include "media/guestresolver.h"
#include "media/hlsendpoint.h"
#include "media/loggate.h"
#include "media/replyheads.h"
#include "media/socketpump.h"
#include "media/transcodestream.h"
#include "library/phoneblocker.h"

#include <QtCore/QDebug>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpSocket>

namespace velmora::media {

namespace {

constexpr const char *deadlineName = "velmora-media-head";

bool isLoopback(const QTcpSocket *connection)
{
    return connection->peerAddress().isLoopback();
}

} // namespace

QThreadPool &preparePool()
{
    // The pool is made on first use and not deleted, so no static destructor waits for its threads
    // at exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(4);
        p->setObjectName(QStringLiteral("velmora-media-prepare"));
        return p;
    }();
    return *pool;
}

QThreadPool &retirePool()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(3);
        p->setObjectName(QStringLiteral("velmora-hls-retire"));
        return p;
    }();
    return *pool;
}

// The HLS sessions receive the server while it is still being built: members declared after m_hls,
// the guest state among them, do not exist yet at that point.
MediaServer::MediaServer(Library *library, MediaTokenCheck isMediaToken, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_isMediaToken(std::move(isMediaToken))
    , m_hls(std::make_unique<HlsSessions>(*this))
{
}

MediaServer::~MediaServer()
{
    // Streams lower the counters as their sockets go, so the sockets go while the counters stand.
    const auto connections = findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    // findChildren returned a list of its own, so deleting children does not disturb the loop.
    for (QTcpSocket *connection : connections)
        delete connection;
    m_hls->stopAll();
    // After the sockets: the notes of the transfers they ended still reach the store.
    if (m_guestResolver && m_guestHooks && m_guestHooks->guestThreadEnds)
        m_guestResolver->post([hooks = m_guestHooks] { hooks->guestThreadEnds(); });
    m_guestResolver.reset();
}

void MediaServer::adopt(QTcpSocket *connection)
{
    connection->setParent(this);
    // The answers end with disconnectFromHost or an abort; this connection is what then frees the
    // socket.
    connect(connection, &QAbstractSocket::disconnected, connection, &QObject::deleteLater);
    auto *deadline = new QTimer(connection);
    deadline->setObjectName(QLatin1String(deadlineName));
    deadline->setSingleShot(true);
    // The explicit deleteLater also covers a socket that was no longer connected, for which abort
    // emits no disconnected signal. Asking twice is harmless.
    connect(deadline, &QTimer::timeout, connection, [connection] {
        connection->abort();
        connection->deleteLater();
    });
    deadline->start(m_headDeadlineMs);
    connect(connection, &QIODevice::readyRead, this, [this, connection] { readHead(connection); });
    // Bytes that arrived before the signal was connected raise no readyRead of their own, so a
    // head already waiting is read here.
    if (connection->bytesAvailable() > 0)
        readHead(connection);
}

void MediaServer::readHead(QTcpSocket *connection)
{
    // peek leaves the bytes in the buffer, so a head arriving in pieces is parsed again from its
    // start on each readyRead.
    RequestHead head = readRequestHead(connection->peek(requestHeadLimit));
    if (head.state == HeadState::NeedMore)
        return;
    // From here the request is decided: later bytes must not start a second answer, and the
    // deadline must not cut off a long one.
    disconnect(connection, &QIODevice::readyRead, this, nullptr);
    delete connection->findChild<QTimer *>(QLatin1String(deadlineName), Qt::FindDirectChildrenOnly);
    if (head.consumed > 0)
        connection->read(head.consumed);
    // Nothing after the first head is read; what the peer sends on is held to this much.
    connection->setReadBufferSize(requestHeadLimit);
    serve(connection, head);
}

void MediaServer::serve(QTcpSocket *connection, const RequestHead &parsed)
{
    // authorise works on a copy, because it may turn a Ready head into a refusal with its own
    // status and message.
    RequestHead head = parsed;
    authorise(head, m_isMediaToken, isLoopback(connection), qobject_cast<QSslSocket *>(connection) != nullptr);
    if (head.state != HeadState::Ready) {
        replyError(connection, head.status, head.word, head.message);
        return;
    }
    const QUrl url(QString::fromUtf8(head.target), QUrl::StrictMode);
    const QString path = url.path(QUrl::FullyDecoded);
    // The guest path comes before the share test below. A guest's token is accepted here, and on
    // any other path it gets the guest's 404, so it reaches neither HLS nor the library.
    if (path == QLatin1String("/guest")) {
        serveGuest(connection, head.token, url, head.sendBody, head.headers);
        return;
    }
    if (guestShareOf && !guestShareOf(head.token).isEmpty()) {
        replyGuestNotFound(connection, head.token);
        return;
    }
    if (path.startsWith(QLatin1String("/hls/"))) {
        serveHls(connection, head.token, url, head.sendBody, head.headers);
        return;
    }
    if (path == QLatin1String("/media")) {
        serveMedia(connection, head, url);
        return;
    }
    replyError(connection, 404, "not-found", QStringLiteral("no such endpoint"));
}

void MediaServer::serveMedia(QTcpSocket *connection, const RequestHead &head, const QUrl &url)
{
    const QUrlQuery query(url);
    const QString dir = query.queryItemValue(QStringLiteral("dir"), QUrl::FullyDecoded);
    const QString pl = query.queryItemValue(QStringLiteral("pl"), QUrl::FullyDecoded);
    const int index = indexFromQuery(query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded));
    const QString fmt = query.queryItemValue(QStringLiteral("fmt"), QUrl::PrettyDecoded);
    // Exactly one of dir and pl must be given: both empty or both filled makes the two sides equal
    // and is refused, as is a negative index.
    if (index < 0 || dir.isEmpty() == pl.isEmpty()) {
        replyError(connection, 400, "bad-request", QStringLiteral("name a track with dir+i or pl+i"));
        return;
    }
    if (!m_library) {
        replyError(connection, 500, "not-found", QStringLiteral("no library"));
        return;
    }
    TrackLookup lookup = resolveTrack(m_library, dir, pl, index);
    if (!lookup.found()) {
        replyError(connection, lookup.status, lookup.code, lookup.message);
        return;
    }
    const PhoneBlocker blocker = phoneBlocker(lookup.track);
    const bool opus = fmt == QLatin1String("opus");
    const bool exact = fmt == QLatin1String("flacx");
    int rate = 0;
    if (fmt == QLatin1String("flac")) {
        bool ok = false;
        const int asked = query.queryItemValue(QStringLiteral("rate"), QUrl::PrettyDecoded).toInt(&ok);
        // A rate that is missing, not a number or outside 8000 to 384000 becomes 0: 96000 is kept,
        // 400000 is not.
        rate = ok && asked >= 8000 && asked <= 384000 ? asked : 0;
    }
    // A track the phone cannot play as it stands is transcoded even when no format was asked for.
    const bool transcoded = blocker != PhoneBlocker::None || fmt == QLatin1String("flac") || opus || exact;
    // The track had to be known first for the blocker; this second step adds the file's path, or
    // an error of its own.
    lookup = resolveFile(m_library, dir, lookup);
    if (!lookup.found()) {
        replyError(connection, lookup.status, lookup.code, lookup.message);
        return;
    }
    if (transcoded && !head.sendBody) {
        // Decided before any preparation: the GET of a DSD track may still go out as DFF.
        reply(connection, 200, opus ? "audio/ogg" : "audio/flac", -1);
        connection->disconnectFromHost();
        return;
    }
    if (transcoded) {
        // take also removes the entry, so the token no longer points at the stream that is about
        // to be ended.
        if (const QPointer<QTcpSocket> previous = m_streamOfToken.take(head.token);
            previous && previous != connection && previous->state() != QAbstractSocket::UnconnectedState) {
            // A phone moving on never counts its own previous stream against the new one.
            // The stream has no meta-object of its own for findChild to tell it by.
            for (QObject *child : previous->children()) {
                if (auto *stream = dynamic_cast<TranscodeStream *>(child))
                    stream->supersede();
            }
            abortConnection(previous);
        }
        // Runs before hlsLoad is read below, so that the sessions it ends can already be missing
        // from the load.
        m_hls->sweep(deviceOf ? deviceOf(head.token) : QString(), isLoopback(connection), head.token);
        bool ok = false;
        qint64 start = query.queryItemValue(QStringLiteral("start"), QUrl::PrettyDecoded).toLongLong(&ok);
        // A start that is not a number means the beginning; a negative one is raised to 0 and a
        // huge one lowered to maxStartMs.
        start = ok ? std::clamp<qint64>(start, 0, maxStartMs) : 0;
        // Nor its own earlier ask still being prepared: the newer serial makes that one give up.
        const int preparing = m_preparingTranscodes - m_preparingOfToken.value(head.token);
        if (preparing + m_activeTranscodes + hlsLoad() > maxDecoding) {
            qWarning().noquote().nospace() << "media: 503 busy — activeTx= " << m_activeTranscodes
                                           << " prep= " << m_preparingTranscodes << " req= " << lookup.file
                                           << " start= " << start;
            replyError(connection, 503, "busy", QStringLiteral("too many transcodes at once"));
            return;
        }
        const uint64_t serial = ++m_serialCounter;
        m_serialOfToken.insert(head.token, serial);
        // The slot is shared with the token's earlier asks. They hold the same atomic, so storing
        // the new serial tells them, on their own threads, that they are superseded.
        SerialSlot &slot = m_serialSlotOfToken[head.token];
        if (!slot)
            slot = std::make_shared<std::atomic<uint64_t>>(0);
        slot->exchange(serial);
        ++m_preparingTranscodes;
        ++m_preparingOfToken[head.token];
        // The pool step outlives this call and the request head, so everything it needs is copied
        // into the ask.
        auto ask = std::make_shared<TranscodeAsk>();
        ask->path = lookup.file;
        ask->track = lookup.track;
        ask->startMs = start;
        ask->rate = rate;
        ask->opus = opus;
        ask->exact = exact;
        ask->token = head.token;
        ask->serial = serial;
        ask->slot = slot;
        // Either object may be gone before the pool gets to the work; the guarded pointers then
        // read null on the GUI thread.
        QPointer<MediaServer> self(this);
        QPointer<QTcpSocket> socket(connection);
        preparePool().start([self, socket, ask] { serveTranscode(self, socket, ask); });
        return;
    }
    if (m_fileStreams >= maxFileStreams) {
        replyError(connection, 503, "busy", QStringLiteral("too many streams at once"));
        return;
    }
    // The place is taken before the pool step, or a burst could pass the limit while files are
    // being opened. serveFile gives it back when no stream starts.
    ++m_fileStreams;
    QPointer<MediaServer> self(this);
    QPointer<QTcpSocket> socket(connection);
    const QString file = lookup.file;
    const QByteArray range = head.headers.value("range");
    const bool body = head.sendBody;
    preparePool().start([self, socket, file, range, body] { serveFile(self, socket, file, range, body); });
}

void MediaServer::serveHls(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
                           const QHash<QByteArray, QByteArray> &headers)
{
    m_hls->serve(connection, token, url, sendBody, headers);
}

void MediaServer::abortAll()
{
    // The children are listed first, as ending a connection may change the list of children.
    const auto connections = findChildren<QTcpSocket *>(QString(), Qt::FindDirectChildrenOnly);
    for (QTcpSocket *connection : connections)
        abortConnection(connection);
}

int MediaServer::hlsLoad() const
{
    return m_hls->load();
}

void MediaServer::reply(QTcpSocket *connection, int status, const QByteArray &contentType, qint64 contentLength,
                        const QByteArray &extraLines)
{
    connection->write(replyHead(status, contentType, contentLength, extraLines));
}

void MediaServer::replyError(QTcpSocket *connection, int status, const QByteArray &word, const QString &message,
                             bool log, const QByteArray &extraLines)
{
    if (log)
        qInfo().noquote() << errorLogLine(status, word, message);
    const Reply answer = errorReply(status, word, message, extraLines);
    connection->write(answer.head);
    connection->write(answer.body);
    // disconnectFromHost closes after the bytes already written have gone out, so the body is not
    // cut short.
    connection->disconnectFromHost();
}

void MediaServer::replyBytes(QTcpSocket *connection, const QByteArray &contentType, const QByteArray &body,
                             bool sendBody, const QByteArray &rangeValue)
{
    const Reply answer = bytesReply(contentType, body, sendBody, rangeValue);
    // The range is judged inside bytesReply, so the refusal is logged here from its status.
    if (answer.status == 416)
        qInfo().noquote() << errorLogLine(416, "bad-range", QStringLiteral("that position is past the end"));
    connection->write(answer.head);
    if (!answer.body.isEmpty())
        connection->write(answer.body);
    connection->disconnectFromHost();
}

void MediaServer::replyGuestNotFound(QTcpSocket *connection, const QString &token)
{
    guestNotFound(connection, guestShareOf ? guestShareOf(token) : QString());
}

} // namespace velmora::media
