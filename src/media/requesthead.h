// The one request head a media connection carries: found in the peeked bytes, then read into its
// method, target, headers and media token. Pure functions over bytes; the server owns the socket.
#pragma once
#include "replyheads.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>

namespace velmora::media {

// The head and the blank line that ends it must lie within this many bytes.
inline constexpr int requestHeadLimit = 8193;

enum class HeadState {
    NeedMore, // no blank line yet, still under the limit
    Refused,  // answer status, word and message, then close
    Ready,    // a request to dispatch
};

struct RequestHead
{
    HeadState state = HeadState::NeedMore;
    qsizetype consumed = 0; // bytes of the head and its blank line to discard
    int status = 0;
    QByteArray word;
    QString message;
    bool sendBody = false;                  // GET; HEAD answers without a body
    QByteArray method;                      // upper case
    QByteArray target;                      // as sent
    QHash<QByteArray, QByteArray> headers;  // name in lower case -> trimmed value; the last wins
    QString token;                          // after "Bearer " or "bearer ", empty otherwise
};

// peeked: what waits on the connection. Only the first head is ever read; bytes after its blank
// line (a pipelined request) are left alone.
RequestHead readRequestHead(const QByteArray &peeked);

// head: the bytes before the blank line.
RequestHead parseRequestHead(const QByteArray &head);

// True when the token is a media token of an open session; told whether the peer is a loopback
// address and whether the connection is TLS.
using MediaTokenCheck = std::function<bool(const QString &token, bool loopback, bool tls)>;

// A request goes on only with a token the check accepts; without a check nothing is accepted.
// Refuses a ready head 401 otherwise; a head refused already keeps its answer.
void authorise(RequestHead &head, const MediaTokenCheck &isMediaToken, bool loopback, bool tls);

// The JSON error answer of a refused head.
Reply refusalReply(const RequestHead &head);

} // namespace velmora::media
