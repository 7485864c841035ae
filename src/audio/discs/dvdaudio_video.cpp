// The DVD-Video zone of a DVD image: each video title set's audio streams as ways, with the set's
// length, its tracks (programs) and, where the tables place them, one byte range per track. Only
// the information files are read, never the video objects.
#include "audio/discs/dvdaudio.h"
#include "audio/discs/discbytes.h"

#include <QtCore/QFile>

namespace dvdaudio {

namespace {

using discbytes::be16;
using discbytes::be32;
using discbytes::inside;

constexpr qint64 kSector = 2048;
constexpr qint64 kMaxIfoBytes = 16777216;
constexpr int kMaxChains = 64;
constexpr int kMaxStreams = 8;

// Two decimal digits, one per nibble: 0x59 gives 59.
int bcd(quint8 b)
{
    return (b >> 4) * 10 + (b & 0x0F);
}

// Hours, minutes and seconds only; the caller must have checked that at to at + 2 lie inside d.
qint64 bcdSeconds(const QByteArray &d, qint64 at)
{
    return qint64(bcd(quint8(d.at(at)))) * 3600 + bcd(quint8(d.at(at + 1))) * 60 + bcd(quint8(d.at(at + 2)));
}

struct Program
{
    int firstCell = 0;
    qint64 startMs = 0;
};

// Builds the set's ways in stages: totals over the chains, program start times, cell addresses,
// byte ranges per track, then one way per usable audio stream. All ways of a set share the same
// length, track count and ranges.
QList<Way> waysOfSet(const QByteArray &d, int setNumber, const QList<Extent> &vobs)
{
    const qint64 L = d.size();
    const qint64 pgcSector = L > 207 ? be32(d, 204) : 0;
    const qint64 P = pgcSector * kSector;

    // Totals over every program chain.
    int programTotal = 0;
    qint64 lengthMs = 0;
    if (pgcSector != 0 && P + 16 < L) {
        const qint64 chains = be16(d, P);
        for (qint64 i = 0; i < chains && i < kMaxChains; ++i) {
            const qint64 field = P + 12 + 8 * i;
            if (i > 0 && !inside(d, field, 4))
                break;
            const qint64 start = inside(d, field, 4) ? P + be32(d, field) : P;
            // A chain that starts in the first 768 bytes or runs past the data ends the count; the
            // totals gathered so far are kept.
            if (start <= 767 || start + 7 >= L)
                break;
            programTotal += quint8(d.at(start + 2));
            // The frame part of the chain's time is left out, so this total is in whole seconds
            // while the cell times below are finer.
            lengthMs += bcdSeconds(d, start + 4) * 1000;
        }
    }

    // The programs of the first chain, with the times they start at.
    QList<Program> programs;
    if (pgcSector != 0 && P + 16 < L) {
        const qint64 C = inside(d, P + 12, 4) ? P + be32(d, P + 12) : P;
        if (C > 767 && C + 234 < L) {
            const int programCount = quint8(d.at(C + 2));
            const int cellCount = quint8(d.at(C + 3));
            const qint64 cellTable = C + be16(d, C + 232);
            const qint64 programMap = C + be16(d, C + 230);
            QList<qint64> cells;
            for (int i = 0; i < cellCount && inside(d, cellTable + 24 * qint64(i), 8); ++i) {
                const qint64 e = cellTable + 24 * qint64(i) + 4;
                const quint8 f = quint8(d.at(e + 3));
                // The top two bits choose the frame rate and the low six hold the frames in BCD:
                // 0xD5 is 15 frames at 30 a second, 500 ms.
                const int rate = (f >> 6) == 3 ? 30 : 25;
                cells.append(bcdSeconds(d, e) * 1000 + bcd(f & 0x3F) * 1000 / rate);
            }
            // The map gives each program's first cell, counted from 1, and its start is the sum of
            // the cells before it: with cells of 60000 and 90000 ms, a program at cell 3 starts at
            // 150000.
            for (int p = 0; p < programCount && inside(d, programMap + p, 1); ++p) {
                const int first = quint8(d.at(programMap + p));
                qint64 start = 0;
                for (int c = 0; c < first - 1 && c < cells.size(); ++c)
                    start += cells.at(c);
                programs.append({first, start});
            }
        }
    }
    // Trailing programs that start within the last 1999 ms are dropped: at a length of 600000, one
    // starting at 599000 goes. The total falls with them, so the count check on the ranges still
    // agrees, and the first program always stays.
    while (programs.size() > 1 && lengthMs - programs.last().startMs <= 1999) {
        programs.removeLast();
        --programTotal;
    }

    // Cell addresses, in the title VOB files' sector space.
    QList<QPair<qint64, qint64>> addresses;
    const qint64 cadSector = L > 227 ? be32(d, 224) : 0;
    const qint64 A = cadSector * kSector;
    if (cadSector != 0 && A + 7 < L) {
        const qint64 E = inside(d, A + 4, 4) ? A + 8 + be32(d, A + 4) : A + 8;
        // Capping at the data's end means a cut table yields only its whole 12-byte entries.
        const qint64 limit = std::min(E, L);
        for (qint64 j = 0; A + 8 + 12 * j + 11 < limit; ++j) {
            const qint64 e = A + 8 + 12 * j;
            addresses.append({be32(d, e + 4), be32(d, e + 8)});
        }
    }

    QList<Extent> trackRanges;
    for (int p = 0; p < programs.size(); ++p) {
        const qint64 a = programs.at(p).firstCell - 1;
        // The address table is indexed by cell number less one. First cells 1 and 4 with 6
        // addresses give entries 0 to 2 and 3 to 5. The last program runs to the table's end, so
        // it takes in the cells of programs dropped above.
        const qint64 b = p + 1 < programs.size() ? programs.at(p + 1).firstCell - 2 : addresses.size() - 1;
        // Ranges are all or nothing: one program that cannot be placed clears the list, so an
        // index into it always matches a track number.
        if (a < 0 || b < a || b >= addresses.size()) {
            trackRanges.clear();
            break;
        }
        const qint64 s = addresses.at(a).first;
        const qint64 e = addresses.at(b).second;
        qint64 before = 0;
        qint64 offset = -1;
        // Sector s counts through the VOB extents laid end to end. With extents of 1000 and 500
        // sectors, sector 1200 lies 200 sectors into the second.
        for (const Extent &vob : vobs) {
            const qint64 sectors = vob.length / kSector;
            if (s >= before && s < before + sectors) {
                offset = vob.offset + (s - before) * kSector;
                break;
            }
            before += sectors;
        }
        if (offset < 0) {
            trackRanges.clear();
            break;
        }
        trackRanges.append({offset, (e - s + 1) * kSector});
    }
    // The ranges cover the first chain only, while the total counts every chain; when the two
    // differ, the ranges would not match the track count and are dropped.
    if (!trackRanges.isEmpty() && trackRanges.size() != programTotal)
        trackRanges.clear();

    QList<Way> ways;
    const qint64 streams = L > 515 ? be16(d, 514) : 0;
    for (qint64 k = 0; k < streams && k < kMaxStreams && 516 + 8 * k + 8 <= L; ++k) {
        const quint8 b0 = quint8(d.at(516 + 8 * k));
        const quint8 b1 = quint8(d.at(517 + 8 * k));
        const int mode = b0 >> 5;
        Way way;
        if (mode == 4)
            way.codec = QStringLiteral("LPCM");
        else if (mode == 6)
            way.codec = QStringLiteral("DTS");
        else if (mode == 0)
            way.codec = QStringLiteral("AC-3");
        else
            continue;
        way.kind = 1;
        // Stored as the count less one, so 5 means six channels.
        way.channels = (b1 & 7) + 1;
        const int rate = (b1 >> 4) & 3;
        way.sampleRate = rate == 0 ? 48000 : rate == 1 ? 96000 : 0;
        const int quant = b1 >> 6;
        way.bits = mode == 4 ? (quant == 0 ? 16 : quant == 1 ? 20 : quant == 2 ? 24 : 0) : 0;
        way.lossless = mode == 4;
        way.title = setNumber;
        // The stream's index in the table, which counts the entries skipped for an unknown coding
        // mode too.
        way.downmix = int(k);
        way.lengthMs = lengthMs;
        way.trackCount = programTotal;
        way.trackRanges = trackRanges;
        way.setRanges = vobs;
        if (way.channels > 0 && way.lengthMs > 0)
            ways.append(way);
    }
    return ways;
}

} // namespace

// The image must already be open for reading. A set whose information file fails a check is
// skipped and the others are still returned.
QList<Way> readVideoTs(QFile &image)
{
    const QList<IsoEntry> listing = listIsoFolder(image, QStringLiteral("VIDEO_TS"));
    QList<Way> ways;
    for (const IsoEntry &ifo : listing) {
        if (!ifo.name.startsWith(QLatin1String("VTS_"), Qt::CaseInsensitive)
            || !ifo.name.endsWith(QLatin1String("_0.IFO"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int nn = ifo.name.mid(4, 2).toInt(&ok);
        if (!ok || nn < 1 || ifo.size <= 0 || ifo.size > kMaxIfoBytes || !image.seek(ifo.sector * kSector))
            continue;
        // Rounded up to whole sectors: a size of 5000 reads 6144 bytes.
        const QByteArray data = image.read((ifo.size + kSector - 1) / kSector * kSector);
        if (data.size() < 768 || !data.startsWith("DVDVIDEO-VTS"))
            continue;

        const QString prefix = QStringLiteral("VTS_%1_").arg(nn, 2, 10, QLatin1Char('0'));
        QList<Extent> vobs;
        for (const IsoEntry &e : listing) {
            // The _0.VOB file holds menus; counting it would shift every title sector that
            // waysOfSet looks up.
            if (!e.name.startsWith(prefix, Qt::CaseInsensitive) || !e.name.endsWith(QLatin1String(".VOB"), Qt::CaseInsensitive)
                || e.name.endsWith(QLatin1String("_0.VOB"), Qt::CaseInsensitive) || e.size <= 0)
                continue;
            const qint64 offset = e.sector * kSector;
            // Files that lie back to back in the image become one extent. The listing's order sets
            // the sector numbering, so it must follow the VOB numbers.
            if (!vobs.isEmpty() && vobs.last().offset + vobs.last().length == offset)
                vobs.last().length += e.size;
            else
                vobs.append({offset, e.size});
        }
        ways += waysOfSet(data, nn, vobs);
    }
    return ways;
}

} // namespace dvdaudio
