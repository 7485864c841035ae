// The bytes of every media answer: the response head, the JSON error, an in-memory body with one
// byte range, the busy answer with its Retry-After, and the log lines that go with them. Pure
// functions; the server writes what they make, head first, and closes the connection.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace velmora::media {

// One answer: the head and what follows it, written in two writes.
struct Reply
{
    int status = 0;
    QByteArray head;
    QByteArray body;
};

QByteArray statusText(int status);

// contentLength below 0: no Content-Length line. extraLines each end in CR LF.
QByteArray replyHead(int status, const QByteArray &contentType, qint64 contentLength,
                     const QByteArray &extraLines = {});

// {"code":...,"msg":...}, compact.
QByteArray jsonErrorBody(const QByteArray &word, const QString &message);

// The error answer carries its body for HEAD requests too.
Reply errorReply(int status, const QByteArray &word, const QString &message,
                 const QByteArray &extraLines = {});

// "media: 404 not-found — no such endpoint"
QString errorLogLine(int status, const QByteArray &word, const QString &message);

// rangeValue: the request's Range header, empty when absent. A range past the end is the 416
// error answer; the server logs it with errorLogLine.
Reply bytesReply(const QByteArray &contentType, const QByteArray &body, bool sendBody,
                 const QByteArray &rangeValue);

// Whole seconds, rounded up and at least 1.
qint64 retryAfterSeconds(qint64 waitMs);

// A guest refusal: the caller's lines, then Retry-After when waitMs is 0 or more.
Reply busyReply(int status, const QByteArray &word, const QString &message, qint64 waitMs,
                const QByteArray &extraLines = {});

// What a guest's lines are gated by: the share when known, else the peer's address. Busy answers
// and 404s of one share are counted apart.
QString busyGateKey(const QString &shareId, const QString &peerAddress);
QString notFoundGateKey(const QString &shareId, const QString &peerAddress);

// "media: 503 busy — ... (guest, share 0123abcd…)": only the first 8 characters of the share or
// the peer, never a token; suppressed above 0 adds the count the gate swallowed.
QString guestLogLine(int status, const QByteArray &word, const QString &message,
                     const QString &shareId, const QString &peerAddress, qint64 suppressed);

} // namespace velmora::media
