#include "remote/queries/trackfields.h"

#include "library/library.h"
#include "library/phoneblocker.h"

#include <QtCore/QStringList>

namespace velmora {

void normaliseTrackTime(QJsonObject &track)
{
    const QJsonValue time = track.value(QLatin1String("time"));
    if (!time.isString())
        return;
    const QStringList parts = time.toString().split(QLatin1Char(':'));
    if (parts.size() != 2 && parts.size() != 3)
        return;
    qint64 seconds = 0;
    for (const QString &part : parts) {
        bool ok = false;
        const qint64 n = part.trimmed().toLongLong(&ok, 10);
        if (!ok || n < 0)
            return;
        // A stored length past any clock is left as stored rather than wrapped.
        if (__builtin_mul_overflow(seconds, qint64(60), &seconds) || __builtin_add_overflow(seconds, n, &seconds))
            return;
    }
    if (seconds <= 3599)
        return;
    track.insert(QLatin1String("time"), Library::clockText(seconds));
}

void trackPlayability(QJsonObject &row, const QVariantMap &entry, bool scoped)
{
    const PhoneBlocker blocker = phoneBlocker(entry);
    const bool blocked = blocker != PhoneBlocker::None;
    const bool converted = !scoped && blocked && blockerConvertible(blocker);
    // The row was copied from the entry: nothing stored there may speak for the phone.
    row.remove(QLatin1String("tx"));
    row.remove(QLatin1String("durMs"));
    row.remove(QLatin1String("paWhy"));
    row.insert(QLatin1String("pa"), !blocked || converted);
    if (converted) {
        row.insert(QLatin1String("tx"), true);
        row.insert(QLatin1String("durMs"), clockToMs(entry.value(QStringLiteral("time")).toString()));
    } else if (blocked) {
        row.insert(QLatin1String("paWhy"), blockerText(blocker));
    }
    // A guest fetches by album and index alone, and the egress guard holds back any "path".
    if (scoped) {
        row.remove(QLatin1String("path"));
        return;
    }
    const QString suffix = fileSuffixOf(entry.value(QStringLiteral("path")).toString());
    row.insert(QLatin1String("path"), suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix);
}

} // namespace velmora
