// A share guest's download on "/guest": admitted on the GUI thread (the token turned into share and
// device, the request bucket, downloads at once, the machine's load), looked up on the guest thread
// (quota, the store, the open and the checks), then answered and paced on the GUI thread.
#include "media/mediaserver.h"

#include "media/byterange.h"
#include "media/guestresolver.h"
#include "media/guesttransfer.h"
#include "media/loggate.h"
#include "media/replyheads.h"
#include "media/socketpump.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpSocket>

namespace velmora::media {

namespace {

// Two guests with three downloads each fill a share; a third guest then waits.
constexpr int maxDownloadsOfShare = 6;
constexpr int maxDownloadsOfGuest = 3;
// Guests leave room for the paired phones' own streams.
constexpr int maxStreamsForGuests = 12;

// The line feed keeps joined keys apart: without it "ab" with "c" and "a" with "bc" would give the
// same key.
QString pairKeyOf(const QString &deviceKey, const QString &shareId)
{
    return deviceKey + QLatin1Char('\n') + shareId;
}

// Removes an emptied set together with its key, because dropIdleGuestQuota takes the mere presence
// of the key as a download still held.
void removeSocket(QHash<QString, QSet<QTcpSocket *>> &table, const QString &key, QTcpSocket *socket)
{
    const auto it = table.find(key);
    if (it != table.end() && it->remove(socket) && it->isEmpty())
        table.erase(it);
}

} // namespace

// One request from its admission to its answer. It is filled on the GUI thread, the guest thread
// reads its ask, and the GUI thread then finishes it.
struct MediaServer::GuestRequest
{
    QPointer<QTcpSocket> socket;
    QTcpSocket *key = nullptr; // the socket as the tables name it, also once it is gone
    // Tickets start at 1, so the 0 that a look-up in m_guestPending gives for a missing socket
    // matches no request.
    quint64 ticket = 0;
    GuestAsk ask;
    QString pairKey;
    bool sendBody = false;
    bool holdsPlace = false; // counted in the streams and the share's and guest's downloads
    QByteArray range;
    QByteArray ifRange;
    bool hasIfRange = false;
    // The settled totals as they stood when the store was asked. startGuestTransfer needs them to
    // tell which bytes the store's answer already includes.
    qint64 settledShareAtAsk = 0;
    qint64 settledGuestAtAsk = 0;
};

void MediaServer::setGuestHooks(GuestHooks hooks)
{
    // A new object replaces the old one instead of changing it, since the guest thread may still
    // be reading the old hooks.
    m_guestHooks = std::make_shared<const GuestHooks>(std::move(hooks));
}

void MediaServer::setGuestBandwidthRate(qint64 bytesPerSecond)
{
    // With 5000 bytes saved and a new rate of 2000, the lines below take 3000 away.
    const qint64 rate = bytesPerSecond > 0 ? bytesPerSecond : GuestBandwidth::defaultRate;
    m_guestBandwidth.setRate(rate);
    // What was saved at the old rate holds to a second of the new one.
    if (m_guestBandwidth.budget() > rate)
        m_guestBandwidth.take(m_guestBandwidth.budget() - rate);
}

qint64 MediaServer::guestNow()
{
    if (m_guestClock)
        return m_guestClock();
    // A monotonic clock, so that changes of the system time neither empty nor fill the request
    // bucket.
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

GuestResolver &MediaServer::guestResolver()
{
    if (!m_guestResolver)
        m_guestResolver = std::make_unique<GuestResolver>();
    return *m_guestResolver;
}

// Refuses what can be refused without the store, then reserves the place and posts the look-up.
// The order matters: the request bucket comes before the download limits, so refused downloads
// count against it too, and nothing is reserved until every check has passed.
void MediaServer::serveGuest(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
                             const QHash<QByteArray, QByteArray> &headers)
{
    if (!m_lending) {
        guestNotFound(connection, QString());
        return;
    }
    const QString share = guestShareOf ? guestShareOf(token) : QString();
    const QString device = guestDeviceOf ? guestDeviceOf(token) : QString();
    // A missing hook leaves its string empty, so a server without hooks answers every guest with
    // 404.
    if (share.isEmpty() || device.isEmpty()) {
        guestNotFound(connection, share);
        return;
    }
    qint64 waitMs = 0;
    if (!m_guestLimiter.admit(device, share, guestNow(), &waitMs)) {
        guestBusy(connection, share, 429, "rate", QStringLiteral("too many requests. Slow down for a moment"), waitMs);
        return;
    }
    const QString pair = pairKeyOf(device, share);
    // A HEAD sends no file: it neither waits for nor holds a download's place.
    const bool download = sendBody;
    // value gives an empty set for an unknown key without adding one, so a refused request leaves
    // no trace in the tables.
    if (download
        && (m_guestSocketsOfShare.value(share).size() >= maxDownloadsOfShare
            || m_guestSocketsOfDevice.value(pair).size() >= maxDownloadsOfGuest)) {
        guestBusy(connection, share, 429, "busy", QStringLiteral("too many downloads at once. Try again in a moment"),
                  -1);
        return;
    }
    // m_fileStreams also counts the phones' plain files, so a busy household leaves guests fewer
    // than twelve.
    if (download && m_fileStreams >= maxStreamsForGuests) {
        guestBusy(connection, share, 503, "busy", QStringLiteral("the computer is busy. Try again in a moment"), -1);
        return;
    }

    auto request = std::make_shared<GuestRequest>();
    request->socket = connection;
    request->key = connection;
    request->ticket = ++m_guestTickets;
    request->ask.shareId = share;
    request->ask.deviceKey = device;
    const QUrlQuery query(url);
    request->ask.nodeId = query.queryItemValue(QStringLiteral("node"), QUrl::FullyDecoded);
    request->ask.albumToken = query.queryItemValue(QStringLiteral("album"), QUrl::FullyDecoded);
    request->ask.index = query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded);
    request->pairKey = pair;
    request->sendBody = sendBody;
    request->range = headers.value("range");
    request->hasIfRange = headers.contains("if-range");
    request->ifRange = headers.value("if-range").trimmed();
    // The subscript makes the entry when there is none, starting from 0. It stays while the
    // download's socket is in the tables, so this total still fits when the answer comes back.
    request->settledShareAtAsk = m_guestQuotaOfShare[share].settled;
    request->settledGuestAtAsk = m_guestQuotaOfDevice[pair].settled;

    // From here a download holds its place (a stream, a download of the share and of the guest)
    // until it is answered, so that a burst cannot pass the limits while the store is asked.
    request->holdsPlace = download;
    if (download) {
        ++m_fileStreams;
        m_guestSocketsOfShare[share].insert(connection);
        m_guestSocketsOfDevice[pair].insert(connection);
    }
    m_guestPending.insert(connection, request->ticket);
    // By the time destroyed is emitted the socket is a bare QObject; its address serves as a key
    // here and is not followed.
    connect(connection, &QObject::destroyed, this, [this, connection, share, pair] {
        removeSocket(m_guestSocketsOfShare, share, connection);
        removeSocket(m_guestSocketsOfDevice, pair, connection);
        m_guestPending.remove(connection);
    });

    // Without installed hooks an empty set stands in, so that the request takes the same path
    // through the resolver.
    static const auto noHooks = std::make_shared<const GuestHooks>();
    const std::shared_ptr<const GuestHooks> hooks = m_guestHooks ? m_guestHooks : noHooks;
    QPointer<MediaServer> self(this);
    // The guest thread uses the hooks and the ask; the server pointer just passes through and is
    // followed on the GUI thread.
    guestResolver().post([self, request, hooks] {
        std::shared_ptr<GuestResolution> found = GuestResolver::resolve(*hooks, request->ask);
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, request, found] {
                    if (self)
                        self->answerGuest(request, found);
                },
                Qt::QueuedConnection);
    });
}

// Ends a request for which no transfer starts. Once startGuestTransfer has run, the stream count
// belongs to the transfer and must not be lowered here as well.
void MediaServer::releaseGuest(const GuestRequest &request)
{
    // Lowered even when the socket is gone, because the destroyed handler clears the tables and
    // not this count.
    if (request.holdsPlace)
        --m_fileStreams;
    // A socket already gone left the tables as it went; its address may name another by now.
    if (request.socket) {
        removeSocket(m_guestSocketsOfShare, request.ask.shareId, request.key);
        removeSocket(m_guestSocketsOfDevice, request.pairKey, request.key);
        m_guestPending.remove(request.key);
    }
    // Comes after the removals, since a socket still in the sets would keep the quota entries.
    dropIdleGuestQuota(request.ask.shareId, request.pairKey);
}

void MediaServer::answerGuest(const std::shared_ptr<GuestRequest> &request,
                              const std::shared_ptr<GuestResolution> &found)
{
    QTcpSocket *connection = request->socket.data();
    // Gone, or revoked while the store was asked: nothing is answered, and the descriptor closes
    // with the resolution.
    const bool live = connection && m_guestPending.value(connection) == request->ticket
                      && connection->state() == QAbstractSocket::ConnectedState;
    if (!live) {
        releaseGuest(*request);
        return;
    }
    const QString &share = request->ask.shareId;
    if (found->outcome == GuestOutcome::Quota) {
        releaseGuest(*request);
        guestBusy(connection, share, 429, "quota", QStringLiteral("today's download limit for this share is reached"),
                  -1);
        return;
    }
    // Every other failure gives the same 404, so the answer does not tell a guest which check
    // failed.
    if (found->outcome != GuestOutcome::Found) {
        releaseGuest(*request);
        guestNotFound(connection, share);
        return;
    }

    const qint64 size = found->file.size;
    // If-Range asks for the part only if the file is unchanged. When the tag differs the range is
    // dropped and the whole file goes out with 200, so that a resumed download does not join two
    // versions.
    const bool rangeHolds = !request->hasIfRange || request->ifRange == found->entityTag;
    const ByteRange bytes = parseByteRange(rangeHolds ? request->range : QByteArray(), size);
    if (bytes.unsatisfiable) {
        releaseGuest(*request);
        guestBusy(connection, share, 416, "bad-range", QStringLiteral("that position is past the end of the track"), -1,
                  "Content-Range: bytes */" + QByteArray::number(size) + "\r\n");
        return;
    }
    // Percent-encoding turns "a b.flac" into a%20b.flac, and a line break in a name into plain
    // characters that cannot end the header line.
    QByteArray extra = "Accept-Ranges: bytes\r\nETag: " + found->entityTag
                       + "\r\nContent-Disposition: attachment; filename*=UTF-8''"
                       + found->downloadName.toUtf8().toPercentEncoding() + "\r\nX-Content-Type-Options: nosniff\r\n";
    if (bytes.partial)
        extra += "Content-Range: bytes " + QByteArray::number(bytes.first) + '-' + QByteArray::number(bytes.last) + '/'
                 + QByteArray::number(size) + "\r\n";
    const qint64 count = bytes.last - bytes.first + 1;
    reply(connection, bytes.partial ? 206 : 200, "application/octet-stream", count, extra);
    // A HEAD ends here with the same headers a GET would get, and the descriptor closes with the
    // resolution.
    if (!request->sendBody) {
        releaseGuest(*request);
        connection->disconnectFromHost();
        return;
    }
    startGuestTransfer(request, *found, bytes.first, count);
}

void MediaServer::startGuestTransfer(const std::shared_ptr<GuestRequest> &request, GuestResolution &found,
                                     qint64 first, qint64 count)
{
    // The look-up is over. The socket stays in the share's and guest's sets, through which
    // dropShare and revokeGuest can still end the transfer.
    m_guestPending.remove(request->key);
    // The timer is made once and runs while there are transfers; settleGuestTransfer stops it
    // after the last.
    if (!m_bandwidthTimer) {
        m_bandwidthTimer = new QTimer(this);
        m_bandwidthTimer->setInterval(GuestBandwidth::refillMs);
        connect(m_bandwidthTimer, &QTimer::timeout, this, [this] { m_guestBandwidth.refill(); });
    }
    if (!m_bandwidthTimer->isActive())
        m_bandwidthTimer->start();

    const QString &share = request->ask.shareId;
    // The store's figure misses what was settled while it was being asked. With 100 left, 30
    // settled at the ask, 50 settled now and 10 in flight, left() gives 100 - 10 - (50 - 30) = 70.
    GuestQuotaState &ofShare = m_guestQuotaOfShare[share];
    ofShare.allowance = found.quota.shareLeft;
    ofShare.settledAtAllowance = request->settledShareAtAsk;
    GuestQuotaState &ofGuest = m_guestQuotaOfDevice[request->pairKey];
    ofGuest.allowance = found.quota.guestLeft;
    ofGuest.settledAtAllowance = request->settledGuestAtAsk;

    ++m_guestTransfers;
    QPointer<MediaServer> self(this);
    const QString item = found.itemName;
    // The stream counted at admission passes to the transfer, which lowers it when it goes.
    auto *transfer = new GuestTransfer(
            request->socket.data(), found.takeFd(), first, count, &m_fileStreams,
            [self, request, item](qint64 written, qint64 granted) {
                if (!self)
                    return;
                // Settled before the note is posted, in the same GUI step, so a later look-up is
                // posted behind the note for the bytes its snapshot counts.
                self->settleGuestTransfer(*request, written, granted);
                if (const std::shared_ptr<const GuestHooks> hooks = self->m_guestHooks; hooks && hooks->noteGuestFetch)
                    self->guestResolver().post([hooks, request, item, written] {
                        hooks->noteGuestFetch(request->ask.shareId, request->ask.deviceKey, item, written);
                    });
            },
            [self, share, pair = request->pairKey](qint64 wanted) -> qint64 {
                return self ? self->grantGuestBytes(share, pair, wanted) : -1;
            });
    transfer->pump();
}

// Reserves bytes for a transfer before they are sent. -1 means that no quota is left or the
// entries are gone, 0 that quota remains but the bandwidth budget is used up for now, and anything
// above is the number granted.
qint64 MediaServer::grantGuestBytes(const QString &shareId, const QString &pairKey, qint64 wanted)
{
    const auto ofGuest = m_guestQuotaOfDevice.find(pairKey);
    const auto ofShare = m_guestQuotaOfShare.find(shareId);
    if (ofShare == m_guestQuotaOfShare.end() || ofGuest == m_guestQuotaOfDevice.end())
        return -1;
    // The tighter quota decides. With 5000 left for the share, 2000 for the guest and 4000 wanted,
    // 2000 is asked of the bandwidth; if that yields 1500, both entries go up by 1500.
    const qint64 left = std::min(ofGuest->left(), ofShare->left());
    if (left < 1)
        return -1;
    const qint64 granted = m_guestBandwidth.take(std::min(left, wanted));
    if (granted <= 0)
        return 0;
    ofShare->inFlight += granted;
    ofGuest->inFlight += granted;
    return granted;
}

void MediaServer::settleGuestTransfer(const GuestRequest &request, qint64 written, qint64 granted)
{
    // Turns a reservation into bytes used, in both tables. With 5000 granted and 3000 written,
    // inFlight falls by 5000 and settled grows by 3000, so the unused 2000 are available again.
    for (const auto &[table, key] : {std::pair{&m_guestQuotaOfShare, request.ask.shareId},
                                     std::pair{&m_guestQuotaOfDevice, request.pairKey}}) {
        const auto it = table->find(key);
        if (it == table->end())
            continue;
        it->inFlight -= granted;
        it->settled += written;
    }
    dropIdleGuestQuota(request.ask.shareId, request.pairKey);
    if (--m_guestTransfers == 0 && m_bandwidthTimer)
        m_bandwidthTimer->stop();
}

void MediaServer::dropIdleGuestQuota(const QString &shareId, const QString &pairKey)
{
    // With nothing of theirs running, the next download reads the store afresh.
    const auto ofShare = m_guestQuotaOfShare.find(shareId);
    // A set in the table means a download is being looked up or sent, and inFlight above 0 means
    // granted bytes are not yet settled. Dropping the entry in either case would lose the account
    // of them.
    if (ofShare != m_guestQuotaOfShare.end() && !m_guestSocketsOfShare.contains(shareId) && ofShare->inFlight < 1)
        m_guestQuotaOfShare.erase(ofShare);
    const auto ofGuest = m_guestQuotaOfDevice.find(pairKey);
    if (ofGuest != m_guestQuotaOfDevice.end() && !m_guestSocketsOfDevice.contains(pairKey) && ofGuest->inFlight < 1)
        m_guestQuotaOfDevice.erase(ofGuest);
}

void MediaServer::endGuestSockets(const QSet<QTcpSocket *> &sockets)
{
    for (QTcpSocket *socket : sockets) {
        // Forgotten before the abort, so that a look-up still running finds no matching ticket
        // when it returns.
        m_guestPending.remove(socket);
        abortConnection(socket);
    }
}

void MediaServer::dropShare(const QString &shareId)
{
    // value hands over a copy of the set, so the loop is not disturbed when sockets leave the
    // table during it.
    endGuestSockets(m_guestSocketsOfShare.value(shareId));
}

void MediaServer::revokeGuest(const QString &shareId, const QString &deviceKey)
{
    if (shareId.isEmpty() || deviceKey.isEmpty())
        return;
    endGuestSockets(m_guestSocketsOfDevice.value(pairKeyOf(deviceKey, shareId)));
}

void MediaServer::guestNotFound(QTcpSocket *connection, const QString &shareId)
{
    const QString peer = connection->peerAddress().toString();
    // Keyed by share and peer, so one noisy guest does not silence the lines about another. A
    // negative result means the line is held back, and the answer is sent all the same.
    const qint64 swallowed = logGate(notFoundGateKey(shareId, peer));
    if (swallowed >= 0)
        qInfo().noquote() << guestLogLine(404, "not-found", QStringLiteral("not found"), shareId, peer, swallowed);
    // Logging is turned off here, or replyError would write a line for each refusal past the gate.
    replyError(connection, 404, "not-found", QStringLiteral("not found"), false);
}

void MediaServer::guestBusy(QTcpSocket *connection, const QString &shareId, int status, const QByteArray &word,
                            const QString &message, qint64 waitMs, const QByteArray &extraLines)
{
    const QString peer = connection->peerAddress().toString();
    const qint64 swallowed = logGate(busyGateKey(shareId, peer));
    if (swallowed >= 0)
        qInfo().noquote() << guestLogLine(status, word, message, shareId, peer, swallowed);
    // Callers without a known delay pass -1; the request bucket passes the wait it worked out.
    const Reply answer = busyReply(status, word, message, waitMs, extraLines);
    connection->write(answer.head);
    connection->write(answer.body);
    connection->disconnectFromHost();
}

} // namespace velmora::media
