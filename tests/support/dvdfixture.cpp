#include "dvdfixture.h"
#include "discfixture.h"

namespace velmora::test {

QByteArray atsIfo(const QList<QList<AtsTrack>> &titles)
{
    QByteArray ifo(4096, '\0');
    ifo.replace(0, 12, "DVDAUDIO-ATS");
    ifo.replace(2048, 2, be16(titles.size()));
    qint64 recordAt = 8 + 8 * titles.size(); // from byte 2048
    QByteArray records;
    for (int i = 0; i < titles.size(); ++i) {
        const QList<AtsTrack> &tracks = titles[i];
        ifo.replace(2056 + 8 * i + 4, 4, be32(quint32(recordAt + records.size())));
        QByteArray r(16, '\0');
        r[2] = char(tracks.size());
        r[3] = char(tracks.size());
        r.replace(10, 2, be16(16));
        for (int t = 0; t < tracks.size(); ++t) {
            QByteArray tr(20, '\0');
            tr[4] = char(t + 1);
            tr.replace(10, 4, be32(tracks[t].lengthPts));
            r += tr;
        }
        for (const AtsTrack &t : tracks) {
            QByteArray ptr(12, '\0');
            ptr.replace(4, 4, be32(t.firstSector));
            ptr.replace(8, 4, be32(t.lastSector));
            r += ptr;
        }
        records += r;
    }
    ifo.replace(2048 + recordAt, records.size(), records);
    ifo.resize((ifo.size() + 2047) / 2048 * 2048, '\0');
    return ifo;
}

QByteArray lpcmPack(const QByteArray &payload, const LpcmPackSpec &spec)
{
    QByteArray s(14, '\0');
    s[2] = 1;
    s[3] = char(0xBA);
    s[4] = 0x44;
    s[13] = char(0xF8); // no stuffing
    for (int i = 0; i < spec.leadingPackets; ++i)
        s += QByteArray("\x00\x00\x01\xBE", 4) + be16(10) + QByteArray(10, '\xFF');
    const bool pts = spec.pts >= 0;
    QByteArray pes = QByteArray("\x00\x00\x01\xBD", 4);
    QByteArray header(3, '\0');
    header[0] = char(0x81);
    header[1] = char(pts ? 0x80 : 0);
    header[2] = char(pts ? 5 : 0);
    if (pts) {
        const quint64 v = quint64(spec.pts);
        header += char(0x21 | ((v >> 29) & 0x0E));
        header += char((v >> 22) & 0xFF);
        header += char(((v >> 14) & 0xFE) | 1);
        header += char((v >> 7) & 0xFF);
        header += char(((v << 1) & 0xFE) | 1);
    }
    QByteArray sub(4, '\0');
    sub[0] = char(0xA0);
    const int e = 8;
    sub.replace(2, 2, be16(e));
    QByteArray info(e, '\0');
    info.replace(0, 2, be16(quint32(spec.firstUnit + e - 1)));
    info[3] = char(spec.bitsCode << 4 | spec.secondBits);
    info[4] = char(spec.rateCode << 4 | spec.secondRate);
    info[6] = char(spec.assignment);
    const QByteArray body = header + sub + info + payload;
    s += pes + be16(body.size()) + body;
    s.resize(2048, '\0');
    return s;
}

} // namespace velmora::test
