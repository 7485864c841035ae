#include "platform.h"

#include <QtCore/QFile>

namespace velmora::platform {

QStringList defaultGatewaysIn(const QByteArray &routeTable)
{
    QStringList gateways;
    const QList<QByteArray> lines = routeTable.split('\n');
    for (const QByteArray &line : lines) {
        // Iface Destination Gateway Flags ...; the header line's destination never matches.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() <= 2 || fields[1] != "00000000")
            continue;
        bool ok = false;
        const quint32 gateway = fields[2].toUInt(&ok, 16);
        if (!ok || gateway == 0)
            continue;
        // The kernel writes the address as a little-endian number: 0101A8C0 is 192.168.1.1.
        gateways << QStringLiteral("%1.%2.%3.%4")
                        .arg(gateway & 0xff)
                        .arg((gateway >> 8) & 0xff)
                        .arg((gateway >> 16) & 0xff)
                        .arg((gateway >> 24) & 0xff);
    }
    return gateways;
}

QStringList defaultGateway()
{
    return defaultGatewayFrom(QStringLiteral("/proc/net/route"));
}

QStringList defaultGatewayFrom(const QString &routeTablePath)
{
    QFile table(routeTablePath);
    if (!table.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // The kernel's table is a few lines per route; a file that is not one is not read whole.
    return defaultGatewaysIn(table.read(1 << 20));
}

} // namespace velmora::platform
