#include "byterange.h"

#include <limits>

namespace velmora::media {

namespace {

// Plain decimal digits only: no sign, no blanks, nothing past the signed 64-bit range.
bool readCount(const QByteArray &text, qint64 *value)
{
    if (text.isEmpty())
        return false;
    qint64 n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        if (n > (std::numeric_limits<qint64>::max() - digit) / 10)
            return false;
        n = n * 10 + digit;
    }
    *value = n;
    return true;
}

} // namespace

ByteRange parseByteRange(const QByteArray &headerValue, qint64 total)
{
    total = qMax<qint64>(0, total);
    ByteRange whole;
    whole.last = total - 1;

    const QByteArray value = headerValue.trimmed();
    if (!value.startsWith("bytes=") || value.contains(','))
        return whole;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (spec.isEmpty() || dash < 0)
        return whole;
    const QByteArray startPart = spec.left(dash).trimmed();
    const QByteArray endPart = spec.mid(dash + 1).trimmed();

    ByteRange range = whole;
    if (!startPart.isEmpty()) {
        qint64 start = 0;
        if (!readCount(startPart, &start))
            return whole;
        range.first = start;
        if (!endPart.isEmpty()) {
            qint64 end = 0;
            if (!readCount(endPart, &end) || end < start)
                return whole;
            range.last = qMin(end, total - 1);
        }
    } else {
        qint64 suffix = 0;
        if (!readCount(endPart, &suffix) || suffix <= 0)
            return whole;
        range.first = qMax<qint64>(0, total - suffix);
    }
    range.partial = true;
    range.unsatisfiable = range.first >= total;
    return range;
}

} // namespace velmora::media
