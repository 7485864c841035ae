/*
 * Turns peeked bytes into a request or a refusal. readRequestHead looks for the blank line and
 * hands what precedes it to parseRequestHead; authorise then checks the token and may replace the
 * ready head with a 401. A refusal is carried in the same struct, so refusalReply can make the
 * answer whichever step refused.
 */
#include "requesthead.h"

#include <QtCore/QList>

namespace velmora::media {

namespace {

RequestHead refused(int status, const char *word, const char *message)
{
    RequestHead head;
    head.state = HeadState::Refused;
    head.status = status;
    head.word = word;
    head.message = QString::fromLatin1(message);
    return head;
}

} // namespace

RequestHead readRequestHead(const QByteArray &peeked)
{
    const QByteArray window = peeked.left(requestHeadLimit);
    const qsizetype end = window.indexOf("\r\n\r\n");
    if (end < 0) {
        // A full window without a blank line can never become valid, so it is refused; at 8192
        // bytes one more could still complete it.
        if (window.size() > requestHeadLimit - 1)
            return refused(400, "bad-request", "request headers too long");
        return RequestHead{};
    }
    RequestHead head = parseRequestHead(window.left(end));
    // Set for a refused head too; the 4 is the CR LF CR LF itself.
    head.consumed = end + 4;
    return head;
}

RequestHead parseRequestHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> fields = lines.first().trimmed().split(' ');
    if (fields.size() < 3)
        return refused(400, "bad-request", "malformed request line");
    const QByteArray method = fields.at(0).toUpper();
    if (method != "GET" && method != "HEAD")
        return refused(405, "bad-request", "only GET and HEAD are served here");

    RequestHead request;
    request.state = HeadState::Ready;
    request.method = method;
    request.sendBody = method == "GET";
    request.target = fields.at(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const qsizetype colon = line.indexOf(':');
        // Lines without a colon or with an empty name are skipped and do not fail the request.
        if (colon <= 0)
            continue;
        // Not trimmed: "range :" is no Range header.
        request.headers.insert(line.left(colon).toLower(), line.mid(colon + 1).trimmed());
    }
    const QByteArray authorization = request.headers.value("authorization");
    if (authorization.startsWith("Bearer ") || authorization.startsWith("bearer "))
        request.token = QString::fromUtf8(authorization.mid(7)).trimmed();
    return request;
}

void authorise(RequestHead &head, const MediaTokenCheck &isMediaToken, bool loopback, bool tls)
{
    if (head.state != HeadState::Ready)
        return;
    if (!head.token.isEmpty() && isMediaToken && isMediaToken(head.token, loopback, tls))
        return;
    // The refusal overwrites the whole head, so the count of bytes to discard has to be carried
    // across.
    const qsizetype consumed = head.consumed;
    head = refused(401, "unauthorized", "this device is not paired with Velmora");
    head.consumed = consumed;
}

Reply refusalReply(const RequestHead &head)
{
    return errorReply(head.status, head.word, head.message);
}

} // namespace velmora::media
