// The first request on the remote port, looked at before anyone reads it: a WebSocket upgrade
// goes to the phone sessions, any other HTTP request to the media server.
#pragma once
#include <QtCore/QByteArray>

namespace velmora {

enum class HeadVerdict {
    NeedMore, // no blank line yet, still under the cap
    Upgrade,  // a whole head asking for "upgrade: websocket"
    Other,    // a whole head of any other request
    TooLong,  // more than headCap bytes without a blank line
};

inline constexpr int headCap = 8192;

// peeked: the bytes waiting on the connection, at most headCap + 1 of them.
HeadVerdict sniffHead(const QByteArray &peeked);

// An upgrade head carries exactly one Sec-WebSocket-Key, the Base64 of 16 bytes; the WebSocket
// server would upgrade without looking.
bool hasSoundWebSocketKey(const QByteArray &head);

} // namespace velmora
