/*
 * Answers an HLS request by the file name in its URL: serve resolves the track, replies at once to
 * playlists and init segments, and passes a valid segment number to serveSegment. That keeps one
 * session per token in m_entries, reusing it while track, position and codec fit, and otherwise
 * retiring it and starting a new one at the wanted segment. A pool thread waits for the bytes and
 * queues segmentReply back to the GUI thread. Retired sessions stay in the count of retiring()
 * until they are gone, and load weighs them in the decoding limit.
 */
#include "media/hlsendpoint.h"

#include "audio/transcoder.h"
#include "library/phoneblocker.h"
#include "media/hlssession.h"
#include "media/mediaserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QTcpSocket>

namespace velmora::media {

namespace {

constexpr const char *playlistType = "application/vnd.apple.mpegurl";
constexpr const char *segmentType = "video/mp4";
// 48 hours, which makes 28800 segments of six seconds at most.
constexpr qint64 longestMs = 172800000;

// The init segments, made once per process on first need; GUI thread only.
QByteArray &initOf(hls::Kind kind)
{
    // An empty array means not made yet. A failed attempt leaves it empty, so the next request
    // tries again.
    static QByteArray alac;
    static QByteArray aac;
    return kind == hls::Aac ? aac : alac;
}

// N of "seg<N>.m4s" / "aseg<N>.m4s" after the prefix, -1 when it is none.
int segmentNumber(const QString &name, int prefix)
{
    if (!name.endsWith(QLatin1String(".m4s")))
        return -1;
    // For "seg12.m4s" and prefix 3 this takes 9 - 3 - 4 = 2 characters, "12". "seg.m4s" leaves
    // none and is refused.
    const QString digits = name.mid(prefix, name.size() - prefix - 4);
    if (digits.isEmpty())
        return -1;
    // toInt alone would also take a sign, as in "+5". A number too large for an int passes this
    // loop and is refused by ok.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
    bool ok = false;
    const int n = digits.toInt(&ok);
    return ok ? n : -1;
}

QByteArray wordFor(int status)
{
    // Any other status, such as 500 from a failed job, is reported as "transcode".
    return status == 503 ? "busy" : status == 404 ? "not-found" : "transcode";
}

} // namespace

std::atomic<int> &HlsSessions::retiring()
{
    static std::atomic<int> count{0};
    return count;
}

HlsSessions::HlsSessions(MediaServer &server) : m_server(server) {}

HlsSessions::~HlsSessions() = default;

int HlsSessions::firstSegmentForTest(const QString &token) const
{
    const auto it = m_entries.constFind(token);
    return it == m_entries.constEnd() ? -1 : it->session->firstSegment();
}

int HlsSessions::segmentWaitsForTest() const
{
    return m_pool ? m_pool->activeThreadCount() : 0;
}

int HlsSessions::load() const
{
    // One session shutting down is free, so a seek that replaces a session is not refused for the
    // old one still ending. With 2 entries and 3 retiring the load is 2 + 2 = 4.
    return int(m_entries.size()) + std::max(0, retiring().load() - 1);
}

void HlsSessions::retire(std::shared_ptr<hls::Session> session)
{
    if (!session)
        return;
    // Counted, and onGone set, before the stop, so the session cannot go without being counted
    // down again.
    ++retiring();
    session->onGone = [] { --retiring(); };
    session->stop();
    // The last holder joins the session's thread; never the GUI thread.
    retirePool().start([held = std::move(session)]() mutable { held.reset(); });
}

// Also runs over the entry of the current token, which can go as idle or no longer accepted;
// serveSegment then finds none and makes a new session.
void HlsSessions::sweep(const QString &device, bool loopback, const QString &token)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const bool sameDeviceNewToken = !device.isEmpty() && it->device == device && it.key() != token;
        const bool idle = !sameDeviceNewToken && it->session->idleMs() > idleLimitMs;
        // The token is asked about last, when the other two reasons do not hold. Without an
        // m_isMediaToken hook no token counts as accepted, and the session ends.
        const bool unpaired = !sameDeviceNewToken && !idle
                              && !(m_server.m_isMediaToken && m_server.m_isMediaToken(it.key(), loopback, true));
        if (sameDeviceNewToken || idle || unpaired) {
            retire(it->session);
            // erase returns the next entry, so the loop advances in the other branch alone.
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void HlsSessions::stopAll()
{
    // All sessions are told to stop first, so that the waits in the pool can end early; otherwise
    // waitForDone could block for up to segmentWaitMs.
    for (const Entry &e : std::as_const(m_entries))
        e.session->stop();
    if (m_pool)
        m_pool->waitForDone();
    // The entries go last, once no pool task holds a session or can still queue a reply.
    m_entries.clear();
}

void HlsSessions::serve(QTcpSocket *connection, const QString &token, const QUrl &url, bool sendBody,
                        const QHash<QByteArray, QByteArray> &headers)
{
    // Drops the first five characters of the path, which leaves the bare file name that the
    // branches below compare.
    const QString name = url.path(QUrl::FullyDecoded).mid(5);
    const QUrlQuery query(url);
    const bool hasDir = query.hasQueryItem(QStringLiteral("dir"));
    const bool hasPl = query.hasQueryItem(QStringLiteral("pl"));
    const QString dir = query.queryItemValue(QStringLiteral("dir"), QUrl::FullyDecoded);
    const QString pl = query.queryItemValue(QStringLiteral("pl"), QUrl::FullyDecoded);
    const int index = indexFromQuery(query.queryItemValue(QStringLiteral("i"), QUrl::FullyDecoded));
    // Equal flags mean both or neither of dir and pl were given, and either case leaves the track
    // ambiguous.
    if (index < 0 || hasDir == hasPl) {
        MediaServer::replyError(connection, 400, "bad-request", QStringLiteral("name a track with dir+i or pl+i"));
        return;
    }
    if (!m_server.m_library) {
        MediaServer::replyError(connection, 500, "not-found", QStringLiteral("no library"));
        return;
    }
    TrackLookup lookup = resolveTrack(m_server.m_library, dir, pl, index);
    // Every answer of the track, its playlists too, only while its file is where the library
    // says: a file replaced by a link out of the album is gone for all of them.
    if (lookup.found())
        lookup = resolveFile(m_server.m_library, dir, lookup);
    if (!lookup.found()) {
        MediaServer::replyError(connection, lookup.status, lookup.code, lookup.message);
        return;
    }
    // Whatever stands in a phone's way is lifted by decoding here: every track may be streamed.
    const qint64 lengthMs = clockToMs(lookup.track.value(QStringLiteral("time")).toString());
    if (lengthMs < 1 || lengthMs > longestMs) {
        MediaServer::replyError(connection, 415, "no-length",
                                QStringLiteral("the length of this track is unknown, so it plays on the computer"));
        return;
    }
    // A track of 61000 ms has 11 segments, so 0 to 10 are valid below.
    const int count = hls::segmentCount(lengthMs);
    const QByteArray range = headers.value("range");
    // The track again in every URI of the playlists, never the token.
    QStringList parts;
    if (hasDir)
        parts << QStringLiteral("dir=") + QString::fromLatin1(QUrl::toPercentEncoding(dir));
    if (hasPl)
        parts << QStringLiteral("pl=") + QString::fromLatin1(QUrl::toPercentEncoding(pl));
    parts << QStringLiteral("i=") + QString::number(index);
    const QString uriQuery = parts.join(QLatin1Char('&'));
    const bool aacHere = hls::aacAvailable();

    if (name == QLatin1String("index.m3u8")) {
        const QString v = query.queryItemValue(QStringLiteral("v"), QUrl::FullyDecoded);
        // Without AAC the list offers ALAC whatever v says. With it, v=aac or v=alac picks one,
        // and any other value offers both, so the list is not left empty.
        const bool alac = !aacHere || v != QLatin1String("aac");
        const bool aac = aacHere && v != QLatin1String("alac");
        MediaServer::replyBytes(connection, playlistType, hls::Session::masterPlaylist(uriQuery, alac, aac), sendBody,
                                range);
        return;
    }
    // Checked once for all AAC names, so the branches below need not ask again whether the encoder
    // exists.
    const bool aacName = name == QLatin1String("aac.m3u8") || name == QLatin1String("init-aac.mp4")
                         || name.startsWith(QLatin1String("aseg"));
    if (aacName && !aacHere) {
        MediaServer::replyError(connection, 404, "not-found", QStringLiteral("no AAC here"));
        return;
    }
    if (name == QLatin1String("alac.m3u8") || name == QLatin1String("aac.m3u8")) {
        const hls::Kind kind = name.startsWith(QLatin1String("aac")) ? hls::Aac : hls::Alac;
        MediaServer::replyBytes(connection, playlistType, hls::Session::mediaPlaylist(lengthMs, uriQuery, kind),
                                sendBody, range);
        return;
    }
    if (name == QLatin1String("init.mp4") || name == QLatin1String("init-aac.mp4")) {
        const hls::Kind kind = name == QLatin1String("init.mp4") ? hls::Alac : hls::Aac;
        QByteArray &init = initOf(kind);
        if (init.isEmpty()) {
            const QString why = hls::makeInit(&init, kind);
            if (!why.isEmpty())
                qInfo().noquote() << "hls: the init segment could not be made:" << why;
        }
        if (init.isEmpty()) {
            MediaServer::replyError(connection, 500, "transcode",
                                    kind == hls::Aac ? QStringLiteral("no AAC encoder") : QStringLiteral("no ALAC encoder"));
            return;
        }
        MediaServer::replyBytes(connection, segmentType, init, sendBody, range);
        return;
    }
    const bool aac = name.startsWith(QLatin1String("aseg"));
    // A name that fits neither pattern becomes -1 and gets the same 404 as a number past the end.
    const int segment = aac ? segmentNumber(name, 4) : name.startsWith(QLatin1String("seg")) ? segmentNumber(name, 3) : -1;
    if (segment < 0 || segment >= count) {
        MediaServer::replyError(connection, 404, "not-found", QStringLiteral("no such segment"));
        return;
    }
    // A request without a body is answered before any session is started or replaced, as it needs
    // no decoding.
    if (!sendBody) {
        MediaServer::reply(connection, 200, segmentType, -1);
        connection->disconnectFromHost();
        return;
    }
    serveSegment(connection, token, dir, pl, index, lookup, segment, count, aac, range);
}

void HlsSessions::serveSegment(QTcpSocket *connection, const QString &token, const QString &dir, const QString &pl,
                               int index, const TrackLookup &lookup, int segment, int count, bool aac,
                               const QByteArray &range)
{
    const QVariantMap &track = lookup.track;
    const QString device = m_server.deviceOf ? m_server.deviceOf(token) : QString();
    // Sweeping comes before the load check below, so that a device's session under an older token
    // does not hold its place against the new one.
    sweep(device, connection->peerAddress().isLoopback(), token);
    if (!m_pool) {
        m_pool = new QThreadPool(&m_server);
        m_pool->setMaxThreadCount(poolThreads);
    }
    // The pool would queue a further task behind waits of up to 45 s; refusing at once lets the
    // player ask again.
    if (m_pool->activeThreadCount() >= poolThreads) {
        MediaServer::replyError(connection, 503, "busy", QStringLiteral("too many segment requests at once"));
        return;
    }
    // The file is part of the key, so an index that now leads to another file gets a new session
    // instead of the old audio.
    const QString key = dir + QLatin1Char('\n') + pl + QLatin1Char('\n') + QString::number(index) + QLatin1Char('\n')
                        + lookup.file;
    std::shared_ptr<hls::Session> session;
    bool withAac = aac;
    const auto it = m_entries.find(token);
    if (it != m_entries.end()) {
        const bool sameTrack = it->trackKey == key;
        // A session without AAC cannot add it later, so session stays null here and the block
        // below replaces it.
        if (aac && sameTrack && !it->session->withAac()) {
            qInfo().noquote() << "hls: the player asked for AAC at segment" << segment << "- restarting with both";
        } else if (sameTrack && it->session->canServe(segment) && (!aac || it->session->withAac())) {
            session = it->session;
        }
        if (!session) {
            // A session of the same track that had AAC keeps it after a seek, even when the
            // request is for ALAC; otherwise the next AAC request would force another restart.
            withAac = aac || (sameTrack && it->session->withAac());
            retire(it->session);
            m_entries.erase(it);
        }
    }
    if (!session) {
        // A session replaced above has already left m_entries and is counted among the retiring
        // ones. It is gone even if this request is now refused.
        if (load() + m_server.m_activeTranscodes + m_server.m_preparingTranscodes > MediaServer::maxDecoding) {
            qWarning().noquote().nospace() << "media: 503 busy — hls sessions= " << m_entries.size()
                                           << " leaving= " << retiring().load()
                                           << " activeTx= " << m_server.m_activeTranscodes;
            MediaServer::replyError(connection, 503, "busy", QStringLiteral("too many transcodes at once"));
            return;
        }
        const QString file = lookup.file;
        const int delayMs = m_jobDelayMs;
        // Captures copies, so the job can be built after this request and its look-up are gone.
        hls::Session::JobMaker maker = [file, track, delayMs](Transcoder::Job *job, QString *error,
                                                              const std::atomic<bool> *stop, int64_t offsetMs) -> int {
            // Sleeps in steps of 10 ms so that a stop is noticed during the delay.
            for (int waited = 0; waited < delayMs && !stop->load(); waited += 10)
                QThread::msleep(10);
            // The stop flag is only read by the job; the Job's field is not const.
            Transcoder::JobOutcome outcome = Transcoder::jobFor(file, track, offsetMs, false, MediaServer::jobOpenLimitUs, nullptr, 0,
                                                                const_cast<std::atomic<bool> *>(stop));
            if (outcome.status != 0) {
                *error = outcome.message;
                return outcome.status;
            }
            *job = std::move(outcome.job);
            return 0;
        };
        session = std::make_shared<hls::Session>(std::move(maker), count, segment, withAac);
        m_entries.insert(token, Entry{session, key, device});
    }
    // Turns null when the socket is deleted during the wait. The pool thread just carries it
    // along; it is read in segmentReply on the GUI thread.
    QPointer<QTcpSocket> socket(connection);
    const hls::Kind kind = aac ? hls::Aac : hls::Alac;
    // The task holds its own reference to the session, so a sweep or a seek during the wait cannot
    // destroy it underneath.
    m_pool->start([socket, session, segment, kind, range] {
        QByteArray bytes;
        QString error;
        const hls::WaitResult result = session->waitSegment(segment, &bytes, &error, segmentWaitMs, kind);
        int status = 0;
        switch (result) {
        case hls::WaitResult::Ready:
            break;
        case hls::WaitResult::Failed:
            status = session->status();
            break;
        // Both become 503: the segment may well exist, and a later request can still get it.
        case hls::WaitResult::TimedOut:
        case hls::WaitResult::Stopped:
            status = 503;
            break;
        case hls::WaitResult::PastEnd:
            qWarning().noquote() << "hls: segment" << segment << "is past the end of the audio; the library length is too long";
            status = 404;
            break;
        }
        // Sockets belong to the GUI thread, so the result is queued to the application object
        // instead of being written from here.
        QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [socket, status, bytes, error, range] { segmentReply(socket, status, bytes, error, range); },
                Qt::QueuedConnection);
    });
}

void HlsSessions::segmentReply(QPointer<QTcpSocket> connection, int status, const QByteArray &bytes,
                               const QString &error, const QByteArray &range)
{
    // The socket is a child of the server: while it stands, so does the server.
    if (!connection || connection->state() != QAbstractSocket::ConnectedState)
        return;
    // Zero marks success inside this class and is not an HTTP status.
    if (status == 0) {
        MediaServer::replyBytes(connection, segmentType, bytes, true, range);
        return;
    }
    MediaServer::replyError(connection, status, wordFor(status),
                            error.isEmpty() ? QStringLiteral("this segment could not be made") : error);
}

} // namespace velmora::media
