// The playlists come from the listed length alone: the player sees the whole timeline before any
// audio has been encoded.
#include "media/hlssession.h"

#include <algorithm>

namespace velmora::hls {

QByteArray Session::mediaPlaylist(int64_t lengthMs, const QString &query, Kind kind)
{
    // A zero or negative length counts as 1 ms, so that the segment count and the last duration
    // are worked out from a positive number.
    const int64_t length = std::max<int64_t>(lengthMs, 1);
    const int count = hls::segmentCount(length);
    // A relative URI does not inherit the query of the playlist it stands in, so the query is
    // repeated on the map and on every segment.
    const QByteArray tail = query.toUtf8();
    const bool aac = kind == Aac;
    QByteArray out;
    out.reserve(200 + count * (40 + tail.size()));
    out += "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:7\n#EXT-X-PLAYLIST-TYPE:VOD\n"
           "#EXT-X-INDEPENDENT-SEGMENTS\n#EXT-X-MEDIA-SEQUENCE:0\n";
    out += "#EXT-X-MAP:URI=\"";
    out += aac ? "init-aac.mp4?" : "init.mp4?";
    out += tail;
    out += "\"\n";
    for (int i = 0; i < count; ++i) {
        // Each segment but the last is 6000 ms and the last takes the rest: 13500 ms in three
        // segments gives 6000, 6000 and 1500.
        const int64_t ms = i + 1 < count ? 6000 : length - 6000 * int64_t(i);
        out += "#EXTINF:";
        // The milliseconds are padded to three digits: 1050 ms must read 1.050, since 1.50 would
        // mean 1500 ms.
        out += QByteArray::number(ms / 1000) + '.' + QByteArray::number(ms % 1000).rightJustified(3, '0');
        out += ",\n";
        out += aac ? "aseg" : "seg";
        out += QByteArray::number(i);
        out += ".m4s?";
        out += tail;
        out += '\n';
    }
    out += "#EXT-X-ENDLIST\n";
    return out;
}

QByteArray Session::masterPlaylist(const QString &query, bool withAlac, bool withAac)
{
    const QByteArray tail = query.toUtf8();
    QByteArray out = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-INDEPENDENT-SEGMENTS\n";
    if (withAlac)
        out += "#EXT-X-STREAM-INF:BANDWIDTH=2304000,AVERAGE-BANDWIDTH=1600000\nalac.m3u8?" + tail + '\n';
    if (withAac)
        out += "#EXT-X-STREAM-INF:BANDWIDTH=296000,AVERAGE-BANDWIDTH=266000,CODECS=\"mp4a.40.2\"\naac.m3u8?" + tail
               + '\n';
    return out;
}

} // namespace velmora::hls
