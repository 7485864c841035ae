/*
 * Reads a playlist line by line, where a tag describes the URI line that comes after it.
 * parseHlsPlaylist() therefore carries a pending duration or pending variant from the tag to that
 * URI, and hlsAttributes() splits the tags that hold KEY=VALUE lists. uris() and totalDuration()
 * then work on the parsed result.
 */
#include "hlsplaylist.h"

namespace velmora::test {

QStringList HlsPlaylist::uris() const
{
    QStringList out;
    if (!mapUri.isEmpty())
        out << mapUri;
    for (const HlsSegment &s : segments)
        out << s.uri;
    for (const HlsVariant &v : variants)
        out << v.uri;
    return out;
}

double HlsPlaylist::totalDuration() const
{
    double d = 0;
    for (const HlsSegment &s : segments)
        d += s.duration;
    return d;
}

// For BANDWIDTH=128000,CODECS="a,b" the first value ends at the comma, while the second runs to
// its closing quote and comes out as a,b with its comma kept. A repeated key keeps its last value.
QMap<QString, QString> hlsAttributes(const QString &list)
{
    QMap<QString, QString> out;
    int at = 0;
    while (at < list.size()) {
        const int eq = list.indexOf(QLatin1Char('='), at);
        // Text left over without an equals sign is dropped.
        if (eq < 0)
            break;
        const QString key = list.mid(at, eq - at).trimmed();
        int end;
        QString value;
        if (eq + 1 < list.size() && list.at(eq + 1) == QLatin1Char('"')) {
            // The value starts at eq + 2, behind the equals sign and the quote. Without a closing
            // quote it takes the rest of the list.
            const int close = list.indexOf(QLatin1Char('"'), eq + 2);
            end = close < 0 ? list.size() : close + 1;
            value = list.mid(eq + 2, (close < 0 ? list.size() : close) - eq - 2);
        } else {
            end = list.indexOf(QLatin1Char(','), eq + 1);
            if (end < 0)
                end = list.size();
            value = list.mid(eq + 1, end - eq - 1).trimmed();
        }
        out.insert(key, value);
        at = end;
        if (at < list.size() && list.at(at) == QLatin1Char(','))
            ++at;
    }
    return out;
}

HlsPlaylist parseHlsPlaylist(const QByteArray &text)
{
    HlsPlaylist p;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    // A wrong first line only clears valid; the lines after it are still parsed.
    p.valid = !lines.isEmpty() && lines.first().trimmed() == QLatin1String("#EXTM3U");
    // -1 means that no #EXTINF is waiting for its URI, which a real duration of 0 could not
    // express.
    double pendingDuration = -1;
    bool pendingVariant = false;
    QMap<QString, QString> variantAttributes;
    for (int k = 1; k < lines.size(); ++k) {
        // Trimming also takes off the CR of lines that end in CR LF.
        const QString line = lines.at(k).trimmed();
        if (line.isEmpty())
            continue;
        const auto value = [&line](const char *tag) { return line.mid(int(qstrlen(tag))); };
        if (line.startsWith(QLatin1String("#EXTINF:"))) {
            // "#EXTINF:6.006,title" gives 6.006; the title after the comma is not kept.
            pendingDuration = value("#EXTINF:").section(QLatin1Char(','), 0, 0).toDouble();
        } else if (line.startsWith(QLatin1String("#EXT-X-STREAM-INF:"))) {
            variantAttributes = hlsAttributes(value("#EXT-X-STREAM-INF:"));
            pendingVariant = true;
        } else if (line.startsWith(QLatin1String("#EXT-X-MAP:"))) {
            p.mapUri = hlsAttributes(value("#EXT-X-MAP:")).value(QStringLiteral("URI"));
        } else if (line.startsWith(QLatin1String("#EXT-X-VERSION:"))) {
            p.version = value("#EXT-X-VERSION:").toInt();
        } else if (line.startsWith(QLatin1String("#EXT-X-TARGETDURATION:"))) {
            p.targetDuration = value("#EXT-X-TARGETDURATION:").toInt();
        } else if (line.startsWith(QLatin1String("#EXT-X-MEDIA-SEQUENCE:"))) {
            p.mediaSequence = value("#EXT-X-MEDIA-SEQUENCE:").toLongLong();
        } else if (line.startsWith(QLatin1String("#EXT-X-PLAYLIST-TYPE:"))) {
            p.playlistType = value("#EXT-X-PLAYLIST-TYPE:");
        } else if (line == QLatin1String("#EXT-X-ENDLIST")) {
            p.ended = true;
        } else if (line.startsWith(QLatin1Char('#'))) {
            // Must follow the known tags, as it would take them too. It leaves the pending state
            // alone, so a comment between a tag and its URI does no harm.
            p.otherTags << line;
        } else if (pendingVariant) {
            // Any line that reaches this point is a URI; one that follows #EXT-X-STREAM-INF is a
            // variant, otherwise it is a segment.
            p.variants.append({variantAttributes, line});
            pendingVariant = false;
        } else {
            p.segments.append({pendingDuration < 0 ? 0 : pendingDuration, line});
            // Reset so that the next URI cannot inherit this duration; a URI with no #EXTINF of
            // its own gets 0.
            pendingDuration = -1;
        }
    }
    return p;
}

} // namespace velmora::test
