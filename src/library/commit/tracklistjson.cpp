/*
 * Writes the list as JSON bytes into one buffer and turns them into text at the end.
 * compactTracklistJson tries writeDirect first, which checks keys with asciiKey and hands values
 * to appendValue. A false from any of these helpers gives up the whole attempt, so one odd value
 * sends the complete list through QJsonDocument.
 */
#include "tracklistjson.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

namespace velmora {
namespace {

// A string Qt's writer escapes only by its quote and backslash: no control character and no
// UTF-16 half without its other half.
bool plainText(const QString &text)
{
    const qsizetype n = text.size();
    const QChar *c = text.constData();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i].unicode();
        if (u < 0x20)
            return false;
        if (QChar::isHighSurrogate(u)) {
            // A high half as the last unit has no partner, so the bound is tested before the next
            // unit is read.
            if (i + 1 >= n || !QChar::isLowSurrogate(c[i + 1].unicode()))
                return false;
            // Steps over the low half just checked, or the next round would take it for a lone
            // one.
            ++i;
        } else if (QChar::isLowSurrogate(u)) {
            return false;
        }
    }
    return true;
}

bool asciiKey(const QString &key)
{
    for (const QChar c : key) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return false;
    }
    return true;
}

void appendString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    // In UTF-8 the bytes of a non-ASCII character are all 0x80 or above, so none can match the
    // quote or backslash; a"b becomes "a\"b".
    for (const char ch : utf8) {
        if (ch == '"' || ch == '\\')
            out += '\\';
        out += ch;
    }
    out += '"';
}

bool appendValue(QByteArray &out, const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        if (!plainText(text))
            return false;
        appendString(out, text);
        return true;
    }
    // These three types fit a signed 64-bit number without loss; doubles and unsigned 64-bit
    // values end in the default.
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        out += QByteArray::number(value.toLongLong());
        return true;
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return true;
    default:
        return false;
    }
}

bool writeDirect(QByteArray &out, const QVariantList &list)
{
    out += '[';
    bool firstEntry = true;
    for (const QVariant &entry : list) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return false;
        if (!firstEntry)
            out += ',';
        firstEntry = false;
        out += '{';
        const QVariantMap map = entry.toMap();
        bool firstKey = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!asciiKey(it.key()))
                return false;
            if (!firstKey)
                out += ',';
            firstKey = false;
            appendString(out, it.key());
            out += ':';
            if (!appendValue(out, it.value()))
                return false;
        }
        out += '}';
    }
    out += ']';
    return true;
}

} // namespace

QString compactTracklistJson(const QVariantList &list)
{
    QByteArray out;
    out.reserve(128 * (list.size() + 1));
    if (writeDirect(out, list))
        return QString::fromUtf8(out);
    // The half-written buffer is left behind here and nothing of it reaches the result.
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(list)).toJson(QJsonDocument::Compact));
}

} // namespace velmora
