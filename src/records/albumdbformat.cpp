/*
 * Converts between the packed columns of the album database and the values its readers use. The
 * functions are independent of each other and keep no changing state; only decodeCompositions
 * leans on a helper, readVarint, for its byte stream. The list decoders differ in what they do
 * with empty or unreadable parts, which decides whether positions in the result still match media
 * or tracks.
 */
#include "records/albumdbformat.h"

#include <QtCore/QLocale>

namespace velmora::mb {

QByteArray mbidBlob(const QString &mbid)
{
    QByteArray digits;
    digits.reserve(32);
    for (const QChar c : mbid) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || (u >= 'a' && u <= 'f') || (u >= 'A' && u <= 'F'))
            digits.append(char(u));
    }
    // The length is not checked: 32 digits give the 16 bytes of an identifier, fewer digits a
    // shorter value.
    return QByteArray::fromHex(digits);
}

QString mbidText(const QByteArray &bytes)
{
    // An MBID is 16 bytes; any other value names no release, however it looks.
    if (bytes.size() != 16)
        return {};
    const QString hex = QString::fromLatin1(bytes.toHex());
    return hex.left(8) + QLatin1Char('-') + hex.mid(8, 4) + QLatin1Char('-') + hex.mid(12, 4) + QLatin1Char('-')
           + hex.mid(16, 4) + QLatin1Char('-') + hex.mid(20);
}

QString yearOf(const QString &date)
{
    return date.left(4);
}

QString releaseStatusName(int status)
{
    switch (status) {
    case 2: return QStringLiteral("Promotion");
    case 3: return QStringLiteral("Bootleg");
    case 4: return QStringLiteral("Pseudo-Release");
    case 5: return QStringLiteral("Withdrawn");
    case 6: return QStringLiteral("Cancelled");
    default: return {};
    }
}

QString releaseCountryName(const QString &code)
{
    // Compared in upper case, so " xe " finds "Europe"; a code that stays unresolved is returned
    // in its own case.
    const QString c = code.trimmed().toUpper();
    if (c.isEmpty() || c == QLatin1String("XU"))
        return {};
    // The database's own codes and those of countries gone, which the locale tables no longer hold.
    static const struct
    {
        const char *code;
        const char *name;
    } own[] = {{"XW", "Worldwide"},    {"XE", "Europe"},         {"SU", "Soviet Union"},
               {"YU", "Yugoslavia"},   {"XG", "East Germany"},   {"XC", "Czechoslovakia"},
               {"CS", "Serbia and Montenegro"}};
    for (const auto &o : own) {
        if (c == QLatin1String(o.code))
            return QString::fromLatin1(o.name);
    }
    // Only codes of two characters go to QLocale; anything longer or shorter stays as given.
    if (c.size() != 2)
        return code.trimmed();
    const QLocale::Territory t = QLocale::codeToTerritory(c);
    return t == QLocale::AnyTerritory ? code.trimmed() : QLocale::territoryToString(t);
}

QStringList decodeTitles(const QString &titles)
{
    return titles.split(QChar(0x1f), Qt::KeepEmptyParts);
}

QList<int> decodeSeconds(const QByteArray &secs)
{
    QList<int> seconds;
    seconds.reserve(secs.size() / 2);
    // Starting at the second byte of each pair leaves out a lone last byte. The bytes 0x2C 0x01
    // give 44 + 256 * 1 = 300 seconds; the cast to quint8 keeps bytes from 0x80 up from turning
    // negative.
    for (qsizetype i = 1; i < secs.size(); i += 2)
        seconds.append(int(quint8(secs.at(i - 1))) + 256 * int(quint8(secs.at(i))));
    return seconds;
}

QList<int> decodeDiscEnds(const QString &discs)
{
    QList<int> ends;
    qint64 total = 0;
    for (const QString &part : discs.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int count = part.toInt(&ok);
        if (ok)
            total += count;
        // A part that is no number adds nothing but still gets an entry: "12,x,10" gives 12, 12,
        // 22.
        ends.append(int(total));
    }
    return ends;
}

QList<int> decodeDiscCounts(const QString &discs)
{
    QList<int> counts;
    // Splitting an empty text with empty parts kept would give one part, and so a medium of 0
    // tracks.
    if (discs.isEmpty())
        return counts;
    for (const QString &part : discs.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        bool ok = false;
        const int count = part.toInt(&ok);
        counts.append(ok ? count : 0);
    }
    return counts;
}

namespace {

// One unsigned varint of at most nine bytes; false when cut off or the ninth byte goes on.
bool readVarint(const QByteArray &value, qsizetype &at, quint64 &out)
{
    out = 0;
    for (int i = 0; i < 9; ++i) {
        if (at >= value.size())
            return false;
        const quint8 byte = quint8(value.at(at++));
        // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + 2 * 128 = 300. Nine bytes
        // hold 63 bits, so the value also fits a qint64.
        out |= quint64(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

} // namespace

QList<qint64> decodeCompositions(const QByteArray &value, int trackCount)
{
    if (value.isEmpty() || trackCount <= 0)
        return {};
    QList<qint64> works(trackCount, 0);
    quint64 cursor = 0;
    qsizetype at = 0;
    while (at < value.size()) {
        quint64 gap = 0;
        quint64 work = 0;
        // One bad pair discards the whole value, as every later position depends on the gaps
        // before it.
        if (!readVarint(value, at, gap) || !readVarint(value, at, work))
            return {};
        // A gap near 2^64 must not wrap round to a valid track.
        if (gap >= quint64(trackCount) || cursor + gap >= quint64(trackCount))
            return {};
        const quint64 track = cursor + gap;
        works[qsizetype(track)] = qint64(work);
        // Gaps count from the track after the last one written, so no track is set twice. With
        // five tracks, the pairs (1, 300) and (2, 7) set index 1 to 300 and index 2 + 2 = 4 to 7.
        cursor = track + 1;
    }
    return works;
}

QList<int> decodeFormatIds(const QString &formats)
{
    QList<int> ids;
    // Dropped empty parts shift the later ids, so "1,,2" gives two ids where decodeDiscCounts
    // would give three entries.
    for (const QString &part : formats.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = part.toInt(&ok);
        ids.append(ok ? id : 0);
    }
    return ids;
}

} // namespace velmora::mb
