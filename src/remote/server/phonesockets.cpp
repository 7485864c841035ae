/*
 * Watches outgoing writes for pong frames and passes each write on unchanged.
 */
#include "remote/server/phonesockets.h"

namespace velmora {

bool PhoneTlsSocket::isPongFrame(const char *data, qint64 size)
{
    // 0x8a is FIN with opcode 10, pong; a masked frame's length byte exceeds 125.
    if (size < 2 || quint8(data[0]) != 0x8a)
        return false;
    const int length = quint8(data[1]);
    return length <= 125 && (size == 2 || size == 2 + length);
}

qint64 PhoneTlsSocket::writeData(const char *data, qint64 size)
{
    if (pongWritten && isPongFrame(data, size))
        pongWritten();
    return QSslSocket::writeData(data, size);
}

} // namespace velmora
