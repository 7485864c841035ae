// The machine's load over the last minute, as uptime shows it: a figure is only as steady as the
// machine was while it was measured.
#pragma once
#include <QtCore/QFile>
#include <QtCore/QString>

namespace velmora::bench {

inline QString machineLoad()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll().split(' ').value(0));
}

} // namespace velmora::bench
