#include "share/sharewords.h"

namespace velmora::sharewords {

QString humanBytes(qint64 bytes)
{
    static const char *const units[] = {"B", "KB", "MB", "GB", "TB"};
    double x = double(bytes);
    int unit = 0;
    while (x >= 1024.0 && unit < 4) {
        x /= 1024.0;
        ++unit;
    }
    const int decimals = (unit > 0 && x < 10.0) ? 1 : 0;
    // QString::number writes with the C locale whatever the listener's locale is.
    return QStringLiteral("%1 %2").arg(QString::number(x, 'f', decimals), QLatin1String(units[unit]));
}

QString ageText(qint64 ageSeconds)
{
    if (ageSeconds <= 89)
        return QStringLiteral("μόλις τώρα");
    if (ageSeconds < 5400)
        return QStringLiteral("πριν %1 λεπτά").arg(ageSeconds / 60);
    if (ageSeconds < 129600)
        return QStringLiteral("πριν %1 ώρες").arg(ageSeconds / 3600);
    return QStringLiteral("πριν %1 μέρες").arg(ageSeconds / 86400);
}

} // namespace velmora::sharewords
