// What the kernel still holds to send on this machine's TCP sockets, read from /proc/net/tcp and
// /proc/net/tcp6: a connection that was only closed gently keeps sending its queue to a peer.
#pragma once
#include <QtCore/QtGlobal>

namespace velmora::test {

// The bytes queued for sending, summed over every socket whose local port is this one (a
// server's accepted connections; the listener itself queues nothing).
qint64 queuedToSendFromPort(quint16 port);

} // namespace velmora::test
