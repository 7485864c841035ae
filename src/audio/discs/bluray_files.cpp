/*
 * Decodes the bytes of playlists and clip information files. Offsets and lengths come from the
 * data itself, so each table and record is checked with fits before it is read. The two parsers
 * differ in strictness: parseMpls drops the playlist when one item is bad but tolerates bad marks,
 * while parseClpi returns the streams it found before the damage.
 */
#include "audio/discs/bluray.h"
#include "audio/discs/discbytes.h"

#include <algorithm>

namespace bluray {

using discbytes::be16;
using discbytes::be32;

namespace {

// Ticks run at 45 kHz, so 90000 of them make 2000 ms; the division drops any remainder.
constexpr qint64 kTicksPerMs = 45;

quint8 byteAt(const QByteArray &b, qint64 at) { return quint8(b.at(at)); }

// At least count bytes lie from at on.
bool fits(const QByteArray &b, qint64 at, qint64 count)
{
    // Subtracting from the size, after at has been bounded, avoids a sum that could overflow.
    return at >= 0 && at <= b.size() && b.size() - at >= count;
}

struct Coding
{
    int code;
    const char *name;
    bool lossless;
};

// ffmpegDecoderFor compares these names literally, so they must change together. The two secondary
// codings have no decoder there.
constexpr Coding kCodings[] = {
    {0x80, "LPCM", true},          {0x81, "AC3", false},       {0x82, "DTS", false},
    {0x83, "TrueHD", true},        {0x84, "AC3+", false},      {0x85, "DTS-HD", false},
    {0x86, "DTS-HD MA", true},     {0xA1, "AC3+ (secondary)", false},
    {0xA2, "DTS-HD (secondary)", false},
};

// 0 makes parseClpi skip the stream, whereas an unknown rate from rateOf leaves it in.
int channelsOf(int presentation)
{
    switch (presentation) {
    case 1: return 1;
    case 3: return 2;
    case 6:
    case 12: return 6;
    default: return 0;
    }
}

int rateOf(int code)
{
    switch (code) {
    case 1: return 48000;
    case 4:
    case 14: return 96000;
    case 5:
    case 12: return 192000;
    default: return 0;
    }
}

} // namespace

bool parseMpls(const QByteArray &bytes, Playlist &playlist)
{
    playlist.items.clear();
    playlist.marks.clear();
    playlist.durationMs = 0;
    const auto fail = [&] {
        playlist.items.clear();
        return false;
    };
    if (bytes.size() < 40 || !bytes.startsWith("MPLS"))
        return false;
    // The signed cast turns an offset with its top bit set negative, which fits then refuses.
    const qint64 p = int32_t(be32(bytes, 8));
    if (!fits(bytes, p, 10))
        return false;
    const int count = int(be16(bytes, p + 6));
    if (count == 0)
        return false;
    qint64 q = p + 10;
    for (int i = 0; i < count; ++i) {
        if (!fits(bytes, q, 22))
            return fail();
        const qint64 length = be16(bytes, q);
        if (length < 18)
            return fail();
        PlayItem item{QString::fromLatin1(bytes.constData() + q + 2, 5), qint64(be32(bytes, q + 14)) / kTicksPerMs,
                      qint64(be32(bytes, q + 18)) / kTicksPerMs};
        if (item.outMs < item.inMs)
            return fail();
        playlist.items.append(item);
        // The length leaves out its own two bytes: a length of 80 moves on by 82, past the item
        // data that is not read here.
        q += 2 + length;
    }
    QList<qint64> starts;
    for (const PlayItem &item : std::as_const(playlist.items)) {
        starts.append(playlist.durationMs);
        playlist.durationMs += item.outMs - item.inMs;
    }

    const qint64 m = int32_t(be32(bytes, 12));
    // A missing mark table is no failure; the playlist is returned without marks.
    if (fits(bytes, m, 6)) {
        const int marks = int(be16(bytes, m + 4));
        for (qint64 r = m + 6, k = 0; k < marks && fits(bytes, r, 14); r += 14, ++k) {
            if (byteAt(bytes, r + 1) != 1)
                continue;
            const int item = int(be16(bytes, r + 2));
            if (item >= playlist.items.size())
                continue;
            // With item 1 starting at 60000 and an in time of 10000, a mark at clip time 15000
            // lands at 65000.
            const qint64 position = qint64(be32(bytes, r + 4)) / kTicksPerMs - playlist.items[item].inMs + starts[item];
            if (position >= 0 && position <= playlist.durationMs)
                playlist.marks.append(position);
        }
    }
    // chaptersOf takes the differences of neighbours, so the marks must ascend.
    std::sort(playlist.marks.begin(), playlist.marks.end());
    return true;
}

QList<ClipStream> parseClpi(const QByteArray &bytes)
{
    QList<ClipStream> out;
    if (bytes.size() < 40 || !bytes.startsWith("HDMV"))
        return out;
    const qint64 r = int32_t(be32(bytes, 12));
    if (!fits(bytes, r, 6))
        return out;
    const int sequences = byteAt(bytes, r + 5);
    qint64 t = r + 6;
    for (int s = 0; s < sequences; ++s) {
        if (!fits(bytes, t, 8))
            return out;
        const int streams = byteAt(bytes, t + 6);
        t += 8;
        for (int n = 0; n < streams; ++n) {
            if (!fits(bytes, t, 3))
                return out;
            const qint64 length = byteAt(bytes, t + 2);
            if (length < 2 || !fits(bytes, t + 3, length))
                return out;
            const int code = byteAt(bytes, t + 3);
            const int attributes = byteAt(bytes, t + 4);
            // The high four bits give the layout and the low four the rate: 0x61 means six
            // channels at 48000.
            const int channels = channelsOf(attributes >> 4);
            const auto coding = std::find_if(std::begin(kCodings), std::end(kCodings),
                                             [&](const Coding &c) { return c.code == code; });
            if (coding != std::end(kCodings) && channels > 0)
                out.append({QString::fromLatin1(coding->name), channels, rateOf(attributes & 0x0F), 0,
                             int32_t(be16(bytes, t)), coding->lossless});
            t += 3 + length;
        }
    }
    return out;
}

} // namespace bluray
