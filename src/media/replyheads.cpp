/*
 * Builds answers and log lines as plain strings, with no state kept between calls. Error answers
 * come together in errorReply, which makes the JSON body first because replyHead needs its size;
 * busyReply adds a header line on the way there, and bytesReply turns to it for a range it cannot
 * meet. Log lines are built apart from the answers, and their texts pass through oneLine first.
 */
#include "replyheads.h"

#include "byterange.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace velmora::media {

namespace {

// A logged text stays on its line: a line feed in a share id or a message cannot forge another.
QString oneLine(QString text)
{
    for (QChar &c : text) {
        // Covers carriage return, tab and escape as well as line feed. One character replaces one,
        // so the length stays the same.
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    return text;
}

} // namespace

QByteArray statusText(int status)
{
    switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // The number is still sent as given: 429 becomes "HTTP/1.1 429 Error".
    default: return "Error";
    }
}

QByteArray replyHead(int status, const QByteArray &contentType, qint64 contentLength,
                     const QByteArray &extraLines)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + statusText(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    // A length of 0 is still announced. Without the line, the closing of the connection marks the
    // end of the body.
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += "Connection: close\r\nCache-Control: no-store\r\n";
    head += extraLines;
    // This is the blank line that ends the head. If extraLines lacked its last CR LF, this would
    // merely end that header and the body would be read as more headers.
    head += "\r\n";
    return head;
}

QByteArray jsonErrorBody(const QByteArray &word, const QString &message)
{
    // QJsonObject keeps its keys sorted, and "code" sorts before "msg".
    const QJsonObject error{{QStringLiteral("code"), QString::fromLatin1(word)},
                            {QStringLiteral("msg"), message}};
    return QJsonDocument(error).toJson(QJsonDocument::Compact);
}

Reply errorReply(int status, const QByteArray &word, const QString &message,
                 const QByteArray &extraLines)
{
    Reply reply;
    reply.status = status;
    reply.body = jsonErrorBody(word, message);
    reply.head = replyHead(status, "application/json", reply.body.size(), extraLines);
    return reply;
}

QString errorLogLine(int status, const QByteArray &word, const QString &message)
{
    // The two texts go in with one arg call, so a "%3" inside the word is not taken for a
    // placeholder.
    return QStringLiteral("media: %1 %2 — %3").arg(status).arg(oneLine(QString::fromLatin1(word)), oneLine(message));
}

Reply bytesReply(const QByteArray &contentType, const QByteArray &body, bool sendBody,
                 const QByteArray &rangeValue)
{
    const qint64 total = body.size();
    const ByteRange range = parseByteRange(rangeValue, total);
    if (range.unsatisfiable)
        return errorReply(416, "bad-range", QStringLiteral("that position is past the end"));

    Reply reply;
    reply.status = range.partial ? 206 : 200;
    QByteArray extra = "Accept-Ranges: bytes\r\n";
    if (range.partial) {
        extra += "Content-Range: bytes " + QByteArray::number(range.first) + '-'
                 + QByteArray::number(range.last) + '/' + QByteArray::number(total) + "\r\n";
    }
    // last is inclusive: bytes 200 to 299 of 1000 give a length of 100 and "bytes 200-299/1000".
    const qint64 length = range.last - range.first + 1;
    reply.head = replyHead(reply.status, contentType, length, extra);
    // Without a body the head still announces the length that a GET would receive.
    if (sendBody)
        reply.body = body.mid(range.first, length);
    return reply;
}

qint64 retryAfterSeconds(qint64 waitMs)
{
    if (waitMs <= 1000)
        return 1;
    // 1001 gives 2 and 2000 gives 2. Rounding by the remainder avoids adding to waitMs first,
    // which could overflow near the top of the range.
    return waitMs / 1000 + (waitMs % 1000 != 0 ? 1 : 0);
}

Reply busyReply(int status, const QByteArray &word, const QString &message, qint64 waitMs,
                const QByteArray &extraLines)
{
    QByteArray extra = extraLines;
    // A wait of 0 is sent as 1 second, while a negative one leaves the header out.
    if (waitMs >= 0)
        extra += "Retry-After: " + QByteArray::number(retryAfterSeconds(waitMs)) + "\r\n";
    return errorReply(status, word, message, extra);
}

QString busyGateKey(const QString &shareId, const QString &peerAddress)
{
    // The suffix keeps this key different from the 404 key of the same share or peer.
    return notFoundGateKey(shareId, peerAddress) + QStringLiteral("\n#busy");
}

QString notFoundGateKey(const QString &shareId, const QString &peerAddress)
{
    return shareId.isEmpty() ? peerAddress : shareId;
}

QString guestLogLine(int status, const QByteArray &word, const QString &message,
                     const QString &shareId, const QString &peerAddress, qint64 suppressed)
{
    const bool byShare = !shareId.isEmpty();
    // Cut before oneLine cleans it, which is fine for the limit of 8 because cleaning does not
    // change the length.
    const QString who = (byShare ? shareId : peerAddress).left(8);
    QString line = QStringLiteral("media: %1 %2 — %3 (guest, %4 %5…)")
                       .arg(status)
                       .arg(oneLine(QString::fromLatin1(word)), oneLine(message),
                            byShare ? QStringLiteral("share") : QStringLiteral("peer"), oneLine(who));
    if (suppressed > 0)
        line += QStringLiteral(" (+%1 suppressed in the last minute)").arg(suppressed);
    return line;
}

} // namespace velmora::media
