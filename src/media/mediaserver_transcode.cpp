// A track encoded on the fly: the job is built (and its exactness proven) on the pool, then the
// GUI thread answers the newest request of the token and starts its stream.
#include "media/mediaserver.h"

#include "media/transcodestream.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QTcpSocket>

namespace velmora::media {

// The worker fills this before it queues the call to the GUI thread and leaves it alone
// afterwards, so it needs no lock.
struct MediaServer::TranscodeReady
{
    QString token;
    uint64_t serial = 0;
    Transcoder::Job job;
    // 0 when the job can be streamed or when a superseded request was skipped, otherwise the HTTP
    // status of the error answer.
    int status = 0;
    QByteArray word;
    QString message;
    bool opus = false;
    QByteArray exactLine;
    qint64 length = -1;
};

namespace {

// "X-Velmora-Exact: no; " and the reason, cut to its first 60 bytes.
QByteArray notExactLine(const QString &reason)
{
    return "X-Velmora-Exact: no; " + reason.toUtf8().left(60) + "\r\n";
}

} // namespace

void MediaServer::serveTranscode(QPointer<MediaServer> server, QPointer<QTcpSocket> connection,
                                 std::shared_ptr<TranscodeAsk> ask)
{
    auto ready = std::make_shared<TranscodeReady>();
    ready->token = ask->token;
    ready->serial = ask->serial;
    ready->opus = ask->opus;
    // The worker holds ask until it returns, which keeps this counter alive even if
    // dropTokenTables removes the token's entries.
    std::atomic<uint64_t> *generation = ask->slot.get();
    // Once a newer request has moved the counter on, the work is skipped. The job then stays empty
    // with status 0, so continueTranscode has to compare serials before it looks at status.
    if (generation->load() == ask->serial) {
        Transcoder::JobOutcome outcome = Transcoder::jobFor(ask->path, ask->track, ask->startMs, ask->opus,
                                                            MediaServer::jobOpenLimitUs, generation, ask->serial, nullptr);
        outcome.job.encodeRate = ask->rate;
        if (ask->exact && outcome.status == 0) {
            if (Transcoder::isDsdSource(outcome.job)) {
                uint32_t dsdRate = 0;
                uint64_t length = 0;
                const QString why = Transcoder::dffLength(outcome.job, &dsdRate, &length);
                // An empty reason means success. The byte length is known in advance here; on the
                // other paths length stays -1.
                if (why.isEmpty()) {
                    outcome.job.dff = true;
                    ready->length = qint64(length);
                    ready->exactLine = "X-Velmora-Exact: " + QByteArray::number(dsdRate) + "/1\r\n";
                } else {
                    ready->exactLine = notExactLine(why);
                }
            } else {
                // A copy, so that the probe's open limit does not end up in the job that is
                // streamed.
                Transcoder::Job probe = outcome.job;
                probe.openTimeoutUs = MediaServer::jobOpenLimitUs;
                uint32_t rate = 0;
                uint32_t depth = 0;
                const QString why = Transcoder::exactness(probe, &rate, &depth, generation, ask->serial);
                if (why.isEmpty()) {
                    outcome.job.exact = true;
                    ready->exactLine = "X-Velmora-Exact: " + QByteArray::number(rate) + '/'
                                       + QByteArray::number(depth) + "\r\n";
                } else {
                    // Not being exact is no error: status stays 0 and the request goes on, with
                    // the reason in its head.
                    ready->exactLine = notExactLine(why);
                }
            }
        }
        ready->job = outcome.job;
        ready->status = outcome.status;
        ready->word = outcome.word;
        ready->message = outcome.message;
    }
    // Queued even when the work was skipped, because the server's counts are lowered there. The
    // context is the application object, since the server may be gone by then.
    QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [server, connection, ready] {
                if (!server)
                    return;
                --server->m_preparingTranscodes;
                if (const auto it = server->m_preparingOfToken.find(ready->token);
                    it != server->m_preparingOfToken.end() && --*it <= 0)
                    server->m_preparingOfToken.erase(it);
                server->continueTranscode(connection, ready);
            },
            Qt::QueuedConnection);
}

void MediaServer::dropTokenTables(const QString &token, uint64_t serial)
{
    const auto it = m_serialOfToken.constFind(token);
    // If request 6 has replaced request 5, a late end of 5 must leave the entries of 6 alone.
    if (it == m_serialOfToken.constEnd() || *it != serial)
        return;
    m_serialOfToken.erase(it);
    m_serialSlotOfToken.remove(token);
}

void MediaServer::continueTranscode(QTcpSocket *connection, const std::shared_ptr<TranscodeReady> &ready)
{
    if (!connection || connection->state() != QAbstractSocket::ConnectedState) {
        dropTokenTables(ready->token, ready->serial);
        return;
    }
    // The contains test matters for serial 0, which value() also gives for a missing token.
    if (m_serialOfToken.value(ready->token, 0) != ready->serial || !m_serialOfToken.contains(ready->token)) {
        // The phone has asked for something newer.
        abortConnection(connection);
        return;
    }
    dropTokenTables(ready->token, ready->serial);
    if (ready->status != 0) {
        replyError(connection, ready->status, ready->word, ready->message);
        return;
    }
    if (m_activeTranscodes + hlsLoad() > maxDecoding) {
        replyError(connection, 503, "busy", QStringLiteral("too many transcodes at once"));
        return;
    }
    // dff is tested first, since an exact DSD job goes out as DFF even when Opus was asked for.
    const QByteArray type = ready->job.dff ? "audio/x-dff" : ready->opus ? "audio/ogg" : "audio/flac";
    reply(connection, 200, type, ready->length, ready->exactLine);
    new TranscodeStream(connection, ready->job, &m_activeTranscodes);
    m_streamOfToken.insert(ready->token, connection);
    const QString token = ready->token;
    connect(connection, &QObject::destroyed, this, [this, token, connection] {
        const auto it = m_streamOfToken.find(token);
        // A newer stream may already stand under this token, and the old socket's end must not
        // remove it. The pointer can be null because Qt clears QPointers before it emits
        // destroyed.
        if (it != m_streamOfToken.end() && (it->isNull() || it->data() == connection))
            m_streamOfToken.erase(it);
    });
}

} // namespace velmora::media
