/*
 * Reads a report without ever refusing it: a field that is missing or of the wrong JSON type
 * becomes a default, so phoneStateFrom always returns the same set of keys. The small readers
 * below do the type checks, one for each kind of field.
 */
#include "remote/server/phonereport.h"

#include <QtCore/QJsonValue>

#include <cmath>
#include <limits>

namespace velmora {

namespace {

// Strict: the number 1 and the text "true" both count as false.
bool flag(const QJsonObject &m, const char *key)
{
    const QJsonValue v = m.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}

double number(const QJsonObject &m, const char *key)
{
    const QJsonValue v = m.value(QLatin1String(key));
    return v.isDouble() ? v.toDouble() : 0.0;
}

// A whole number that fits an int; -1 for anything else.
int index(const QJsonObject &m, const char *key)
{
    const QJsonValue v = m.value(QLatin1String(key));
    if (!v.isDouble())
        return -1;
    const double d = v.toDouble();
    // Checked before the cast, because converting a double outside int's range is undefined. 7.0
    // gives 7, while 2.5 and 3000000000 give -1.
    if (!std::isfinite(d) || std::floor(d) != d || d < double(std::numeric_limits<int>::min())
        || d > double(std::numeric_limits<int>::max()))
        return -1;
    return int(d);
}

QString text(const QJsonObject &m, const char *key)
{
    const QJsonValue v = m.value(QLatin1String(key));
    return v.isString() ? v.toString() : QString();
}

} // namespace

QString withoutMarkup(const QString &text)
{
    QString kept = text;
    kept.remove(QLatin1Char('<'));
    kept.remove(QLatin1Char('>'));
    return kept;
}

QVariantMap phoneStateFrom(const QJsonObject &m, const QString &device)
{
    // Only title, artist and trackTitle lose their angle brackets; the other texts stay exactly as
    // sent, and "device" is taken as the caller gives it.
    return QVariantMap{
            {QStringLiteral("playing"), flag(m, "playing")},
            {QStringLiteral("active"), flag(m, "active")},
            {QStringLiteral("posMs"), number(m, "posMs")},
            {QStringLiteral("durMs"), number(m, "durMs")},
            {QStringLiteral("dir"), text(m, "dir")},
            {QStringLiteral("index"), index(m, "index")},
            {QStringLiteral("queue"), text(m, "queue")},
            {QStringLiteral("srcDir"), text(m, "srcDir")},
            {QStringLiteral("srcPl"), text(m, "srcPl")},
            {QStringLiteral("srcIndex"), index(m, "srcIndex")},
            {QStringLiteral("title"), withoutMarkup(text(m, "title"))},
            {QStringLiteral("artist"), withoutMarkup(text(m, "artist"))},
            {QStringLiteral("trackTitle"), withoutMarkup(text(m, "trackTitle"))},
            {QStringLiteral("device"), device},
    };
}

} // namespace velmora
