/*
 * Turns loosely typed JSON from a phone into plain values, and merges two lists of outputs into
 * one JSON array. The two number readers treat bad input differently: seekMs bends it into range,
 * while intArgument refuses it and leaves the caller to answer. Nothing is kept between calls.
 */
#include "remote/server/commandrules.h"

#include <QtCore/QJsonObject>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::commandrules {

qint64 seekMs(const QJsonValue &ms)
{
    const double v = ms.toDouble(0);
    if (v > seekCeilingMs)
        return qint64(seekCeilingMs);
    // Written so that NaN lands on 0 too.
    if (!(v > 0))
        return 0;
    // The cast drops the fraction, so 1500.9 gives 1500. Both bounds are checked first, because
    // casting a double that does not fit qint64 is undefined.
    return qint64(v);
}

bool intArgument(const QJsonObject &args, const char *key, int fallback, int *out)
{
    const QJsonValue v = args.value(QLatin1String(key));
    if (v.isUndefined()) {
        *out = fallback;
        return true;
    }
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    if (d != std::floor(d))
        return false;
    *out = int(std::clamp(d, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    // Clamping came before the cast for the same reason: 1e12 ends as 2147483647, while 2.5 was
    // already refused by the floor test.
    return true;
}

QJsonArray deviceRows(const QVariantList &remoteOutputs, const QString &askerDeviceId, bool showAll,
                      const QVariantList &engineDevices)
{
    QJsonArray rows;
    for (const QVariant &v : remoteOutputs) {
        const QVariantMap out = v.toMap();
        const QString id = out.value(QStringLiteral("id")).toString();
        // A phone is never offered its own output.
        if (id == askerDeviceId)
            continue;
        rows.append(QJsonObject{{QStringLiteral("id"), QStringLiteral("velmora:remote:") + id},
                                {QStringLiteral("name"), out.value(QStringLiteral("name")).toString()},
                                {QStringLiteral("category"), QStringLiteral("primary")},
                                {QStringLiteral("note"), QStringLiteral("another Velmora Remote · not bit-perfect")}});
    }
    for (const QVariant &v : engineDevices) {
        const QVariantMap device = v.toMap();
        if (!showAll && device.value(QStringLiteral("category")).toString() != QLatin1String("primary"))
            continue;
        // An engine row is passed on with all its keys, unlike the rows above, which are built
        // from "id" and "name" alone.
        rows.append(QJsonObject::fromVariantMap(device));
    }
    return rows;
}

} // namespace velmora::commandrules
