/*
 * Tells from peeked bytes alone where a fresh connection belongs, and checks the key of an upgrade
 * head separately.
 */
#include "headsniffer.h"

#include <QtCore/QList>

namespace velmora {

HeadVerdict sniffHead(const QByteArray &peeked)
{
    // A head may fill headCap + 1 bytes, blank line included; with 8193 bytes waiting and none
    // found, waiting longer cannot help.
    const int end = peeked.indexOf("\r\n\r\n");
    // The blank line may end on the last byte peeked: a head of headCap bytes and its blank line.
    if (end < 0 || end + 4 > headCap + 1)
        return peeked.size() > headCap ? HeadVerdict::TooLong : HeadVerdict::NeedMore;
    // Lower-cased since HTTP header names ignore case; what follows the blank line is left out.
    const QByteArray head = peeked.left(end + 4).toLower();
    return head.contains("upgrade: websocket") ? HeadVerdict::Upgrade : HeadVerdict::Other;
}

bool hasSoundWebSocketKey(const QByteArray &head)
{
    const int end = head.indexOf("\r\n\r\n");
    const QList<QByteArray> lines = head.left(end < 0 ? head.size() : end).split('\n');
    QByteArray key;
    int keys = 0;
    for (const QByteArray &line : lines) {
        const int colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "sec-websocket-key")
            continue;
        key = line.mid(colon + 1).trimmed();
        ++keys;
    }
    if (keys != 1 || key.size() != 24)
        return false;
    // 16 bytes make 22 Base64 characters and "==", hence the 24 above.
    const auto decoded = QByteArray::fromBase64Encoding(key, QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == 16;
}

} // namespace velmora
