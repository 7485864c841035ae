/*
 * Decodes DVD-Audio structures: a title's track table, the headers of one LPCM pack, and the
 * substream count in an MLP sync. The parsers share no state and can be called in any order.
 * Malformed input gives an empty list, false or 0 rather than a partial result, while an unknown
 * rate, depth or channel code in an otherwise good pack becomes 0.
 */
#include "audio/discs/dvdaudio.h"
#include "audio/discs/discbytes.h"

#include <QtCore/QIODevice>

#include <algorithm>

namespace dvdaudio {

namespace {

constexpr int kMaxTracks = 99;
constexpr qint64 kMlpSearchBytes = 12582912;

int byteAt(const uint8_t *s, int at) { return s[at]; }

} // namespace

int lpcmRateOf(int code)
{
    switch (code) {
    case 0: return 48000;
    case 1: return 96000;
    case 2: return 192000;
    case 8: return 44100;
    case 9: return 88200;
    case 10: return 176400;
    default: return 0;
    }
}

QList<Track> parseTitle(const QByteArray &ifo, qint64 offset)
{
    // Only the low 32 bits count, read as signed, so an offset of 0x80000000 turns negative and is
    // refused.
    const qint64 o = int32_t(quint32(offset));
    if (o < 0 || ifo.size() < o + 2060)
        return {};
    const qint64 t0 = 2048 + o;
    const int trackCount = quint8(ifo.at(t0 + 2));
    const int pointers = quint8(ifo.at(t0 + 3));
    if (trackCount < 1 || trackCount > kMaxTracks || pointers < trackCount)
        return {};
    const qint64 k = t0 + 11 < ifo.size() ? t0 + discbytes::be16Or0(ifo, t0 + 10) : t0;
    const qint64 p = k + 20 * trackCount;
    // The 12-byte pointers follow the 20-byte track entries, so one bound covers both tables: 2
    // tracks and 3 pointers need 76 bytes from k.
    if (ifo.size() < p + 12 * qint64(pointers))
        return {};
    QList<int> first;
    for (int i = 0; i < trackCount; ++i) {
        const int a = quint8(ifo.at(k + 20 * i + 4));
        // Strictly rising first pointers leave every track at least one: firsts 1 and 4 of 6
        // pointers make 1 to 3 and 4 to 6.
        if (a < 1 || a > pointers || (i > 0 && a <= first.last()))
            return {};
        first.append(a);
    }
    QList<Track> tracks;
    for (int i = 0; i < trackCount; ++i) {
        const int last = i + 1 < trackCount ? first[i + 1] - 1 : pointers;
        Track t;
        t.number = i + 1;
        t.firstSector = discbytes::be32Or0(ifo, p + 12 * (first[i] - 1) + 4);
        t.lastSector = discbytes::be32Or0(ifo, p + 12 * (last - 1) + 8);
        t.lengthPts = discbytes::be32Or0(ifo, k + 20 * i + 10);
        t.lengthMs = t.lengthPts / 90;
        // Tracks must follow each other without a gap; one bad track rejects the whole title.
        if (t.lastSector < t.firstSector || t.lengthMs == 0
            || (i > 0 && t.firstSector != tracks.last().lastSector + 1))
            return {};
        tracks.append(t);
    }
    return tracks;
}

// The caller must supply 2048 readable bytes. Packets are walked until the first private stream
// packet (0xBD), which must carry LPCM.
bool parseLpcmPack(const uint8_t *s, LpcmPack &pack)
{
    pack = LpcmPack();
    if (s[0] != 0 || s[1] != 0 || s[2] != 1 || s[3] != 0xBA || (s[4] & 0xC0) != 0x40)
        return false;
    int a = 14 + (s[13] & 7);
    int c = 0;
    for (;;) {
        if (a + 9 > 2048 || s[a] != 0 || s[a + 1] != 0 || s[a + 2] != 1)
            return false;
        c = a + 6 + (s[a + 4] << 8 | s[a + 5]);
        if (c > 2048)
            return false;
        if (s[a + 3] == 0xBD)
            break;
        if (c > 2039)
            return false;
        a = c;
    }
    const int d = byteAt(s, a + 8);
    const int h = a + 9 + d;
    if (c <= h + 3 || s[h] != 0xA0)
        return false;
    const int e = s[h + 2] << 8 | s[h + 3];
    const int p = h + 4 + e;
    // With e at least 8, p is h + 12 or more, so the reads up to h + 10 stay inside the packet.
    if (e < 8 || p > c)
        return false;
    pack.payload = p;
    pack.payloadBytes = c - p;
    pack.firstUnitOffset = (s[h + 4] << 8 | s[h + 5]) - e + 1;
    const int depth = s[h + 7];
    pack.bits = depth <= 0x2F ? 16 + 4 * (depth >> 4) : 0;
    const int rate = s[h + 8];
    pack.sampleRate = (rate >> 4) <= 10 ? lpcmRateOf(rate >> 4) : 0;
    pack.secondGroup = (depth & 0x0F) != 0x0F || (rate & 0x0F) != 0x0F;
    pack.channels = s[h + 10] == 1 ? 2 : 0;
    // The 33-bit time stamp fills five bytes, hence more than 4 bytes of header data.
    if ((s[a + 7] & 0x80) != 0 && d > 4) {
        pack.pts = qint64((s[a + 9] >> 1) & 7) << 30 | qint64(s[a + 10]) << 22 | qint64(s[a + 11] >> 1) << 15
                   | qint64(s[a + 12]) << 7 | qint64(s[a + 13] >> 1);
        pack.hasPts = true;
    }
    return true;
}

int mlpSubstreams(QIODevice &device, qint64 offset, qint64 length)
{
    if (offset < 0 || !device.seek(offset))
        return 0;
    const QByteArray data = device.read(std::min(length, kMlpSearchBytes));
    // The first sync is sought through the whole window before the second is tried.
    for (const char *sync : {"\xF8\x72\x6F\xBA", "\xF8\x72\x6F\xBB"}) {
        const qsizetype i = data.indexOf(QByteArray(sync, 4));
        if (i >= 0 && data.size() >= i + 17)
            return quint8(data.at(i + 16)) >> 4;
    }
    return 0;
}

} // namespace dvdaudio
