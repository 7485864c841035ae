/*
 * Sums the send queues of matching sockets over the kernel's IPv4 and IPv6 tables, skipping a
 * table that cannot be opened.
 */
#include "tcpqueues.h"

#include <QtCore/QFile>
#include <QtCore/QList>

namespace velmora::test {

qint64 queuedToSendFromPort(quint16 port)
{
    qint64 queued = 0;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the column names
        while (!file.atEnd()) {
            // "sl local_address rem_address st tx_queue:rx_queue ...", addresses as HEX:PORT.
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 5)
                continue;
            const QByteArray local = fields.at(1);
            bool ok = false;
            // Ports are in hex: 2722 stands as 0AA2. The last colon ends the address.
            if (local.mid(local.lastIndexOf(':') + 1).toUInt(&ok, 16) != port || !ok)
                continue;
            const QByteArray queues = fields.at(4);
            // "00000010:00000000" adds 16; the receive half is left out.
            queued += queues.left(queues.indexOf(':')).toLongLong(&ok, 16);
        }
    }
    return queued;
}

} // namespace velmora::test
