#include "headsniffer.h"

namespace velmora {

HeadVerdict sniffHead(const QByteArray &peeked)
{
    const int end = peeked.indexOf("\r\n\r\n");
    if (end < 0 || end + 4 > headCap)
        return peeked.size() > headCap ? HeadVerdict::TooLong : HeadVerdict::NeedMore;
    const QByteArray head = peeked.left(end + 4).toLower();
    return head.contains("upgrade: websocket") ? HeadVerdict::Upgrade : HeadVerdict::Other;
}

} // namespace velmora
