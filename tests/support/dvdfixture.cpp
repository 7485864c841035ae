/*
 * Builds DVD test data in memory, byte by byte, and writes finished images out as sparse files.
 * Samples or MLP access units go into packs of 2048 bytes, the packs joined in order form an AOB,
 * and the track list is worked out from the same pack counts. That list becomes the information
 * file, and both are then laid out as files in an ISO image. Because a pack is exactly one sector,
 * pack size, frames per pack, timestamps and track sectors depend on each other and must change
 * together. MLP streams come from running the ffmpeg program and are cut into units before
 * packing.
 */
#include "dvdfixture.h"
#include "discfixture.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

#include <algorithm>

namespace velmora::test {

// Sector 0 holds just the signature and the title table starts at byte 2048, so offsets in the
// table count from there. Each title's record is a 16-byte header, then 20 bytes per track, then
// 12 bytes per track for its sectors. The track count is stored in single bytes, so a title can
// have at most 255.
QByteArray atsIfo(const QList<QList<AtsTrack>> &titles)
{
    QByteArray ifo(4096, '\0');
    ifo.replace(0, 12, "DVDAUDIO-ATS");
    ifo.replace(2048, 2, be16(titles.size()));
    qint64 recordAt = 8 + 8 * titles.size(); // from byte 2048
    QByteArray records;
    for (int i = 0; i < titles.size(); ++i) {
        const QList<AtsTrack> &tracks = titles[i];
        // The offset is taken before this title's record is appended. With two titles the first
        // record is at 8 + 16 = 24; if it has 3 tracks it takes 16 + 3 * 32 = 112 bytes, so the
        // second is at 136.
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
    // Replacing past the end makes the array grow, so long track lists are not cut. One title of
    // 64 tracks ends at 2048 + 16 + 2064 = 4128, which the next step rounds up to 6144 to keep
    // whole sectors.
    ifo.replace(2048 + recordAt, records.size(), records);
    ifo.resize((ifo.size() + 2047) / 2048 * 2048, '\0');
    return ifo;
}

// Joins a 14-byte pack header, any leading padding packets and one private-stream-1 packet, whose
// length is taken from the finished body. A full payload of 320 stereo 24-bit frames is 1920 bytes
// and brings the pack to 1960, so up to five leading packets of 16 bytes still fit beside it.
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
    // The 33-bit timestamp is spread over five bytes as 3, 15 and 15 bits, with a marker bit of 1
    // closing each part. A value of 9000 becomes 21 00 01 46 51 in hex. The flag and the header
    // length above must agree with whether these bytes are present.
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
    // The distance runs from the second byte of this field to the first unit. With firstUnit 0 it
    // is 7, which leads from info[1] past the 8-byte header to the first payload byte.
    info.replace(0, 2, be16(quint32(spec.firstUnit + e - 1)));
    info[3] = char(spec.bitsCode << 4 | spec.secondBits);
    info[4] = char(spec.rateCode << 4 | spec.secondRate);
    info[6] = char(spec.assignment);
    const QByteArray body = header + sub + info + payload;
    s += pes + be16(body.size()) + body;
    // Zeros fill the sector, but a longer pack would be cut here while its packet length stayed as
    // written, so callers must keep the payload small enough.
    s.resize(2048, '\0');
    return s;
}

namespace {

// One decimal digit per nibble, so 59 becomes 0x59. It holds for 0 to 99 only.
QByteArray bcdByte(int v)
{
    return QByteArray(1, char((v / 10) << 4 | (v % 10)));
}

// Gives four bytes: hours, minutes, seconds, and frames with the 25-a-second code in the top two
// bits. Part frames are dropped: 61500 ms has 500 * 25 / 1000 = 12 frames and gives 00 01 01 52 in
// hex.
QByteArray bcdTime(qint64 ms)
{
    const qint64 seconds = ms / 1000;
    const int frames = int(ms % 1000 * 25 / 1000);
    return bcdByte(int(seconds / 3600)) + bcdByte(int(seconds / 60 % 60)) + bcdByte(int(seconds % 60))
           + QByteArray(1, char(0x40 | ((frames / 10) << 4 | frames % 10)));
}

} // namespace

// Packs are always full, with silence after the last frame: 500 frames make two packs, the second
// with 180 real frames and 140 silent ones. The codes in format reach the pack headers, but the
// payload stays 24-bit stereo whatever they say.
QByteArray lpcmTitle(qint64 frames, const std::function<quint32(qint64, int)> &sample, qint64 firstPts,
                     const LpcmPackSpec &format)
{
    QByteArray out;
    for (qint64 start = 0; start < frames; start += kLpcmFramesPerPack) {
        QByteArray payload;
        for (qint64 k = start; k < start + kLpcmFramesPerPack; k += 2) {
            // Two frames a group: the high and middle bytes of each sample, then the low bytes.
            QByteArray g(12, '\0');
            for (int q = 0; q < 2; ++q) {
                // The last group or pack can run past the title, so sample is asked only for
                // frames below the count and zero stands in for the rest.
                const quint32 l = k + q < frames ? sample(k + q, 0) : 0;
                const quint32 r = k + q < frames ? sample(k + q, 1) : 0;
                g[4 * q] = char(l >> 16);
                g[4 * q + 1] = char(l >> 8);
                g[4 * q + 2] = char(r >> 16);
                g[4 * q + 3] = char(r >> 8);
                g[8 + 2 * q] = char(l);
                g[9 + 2 * q] = char(r);
            }
            payload += g;
        }
        LpcmPackSpec spec = format;
        // Replaces any pts given in format. 320 frames are exactly 300 ticks, so the division
        // loses nothing from pack to pack.
        spec.pts = firstPts + start * 90000 / 96000;
        out += lpcmPack(payload, spec);
    }
    return out;
}

// Low byte first, and the top byte of each 32-bit value is dropped, just as lpcmTitle drops it.
// Given the same sample function, the two therefore describe the same audio.
QByteArray s24leFrames(qint64 from, qint64 to, const std::function<quint32(qint64, int)> &sample)
{
    QByteArray out;
    for (qint64 k = from; k < to; ++k) {
        for (int c = 0; c < 2; ++c) {
            const quint32 v = sample(k, c);
            out += char(v);
            out += char(v >> 8);
            out += char(v >> 16);
        }
    }
    return out;
}

// Only the first chain gets a program map and cell times; later ones carry a program count and a
// playback time and report no cells. All chains must fit in the 2048 bytes of sector 1, because
// the cell addresses are written over whatever reaches sector 2.
QByteArray vtsIfo(const VtsSpec &spec)
{
    QByteArray d(3 * 2048, '\0');
    d.replace(0, 12, "DVDVIDEO-VTS");
    d.replace(514, 2, be16(quint32(spec.audio.size())));
    for (int k = 0; k < spec.audio.size(); ++k) {
        d[516 + 8 * k] = char(spec.audio[k].first);
        d[517 + 8 * k] = char(spec.audio[k].second);
    }
    // Program chain table in sector 1, cell addresses in sector 2.
    d.replace(204, 4, be32(1));
    // Both table pointers are sector numbers counted from the start of this file, matching P and A
    // below.
    d.replace(224, 4, be32(2));
    const qint64 P = 2048;
    d.replace(P, 2, be16(quint32(spec.chains.size())));
    qint64 at = 8 + 8 * spec.chains.size();
    for (int i = 0; i < spec.chains.size(); ++i) {
        const QList<int> &programs = spec.chains[i];
        const qint64 C = P + at;
        d.replace(P + 8 + 8 * i + 4, 4, be32(quint32(at)));
        d[C + 2] = char(programs.size());
        // A chain without an entry in chainSeconds gets time zero. The frame byte is left out, as
        // the input has whole seconds.
        const QByteArray t = bcdTime(spec.chainSeconds.value(i) * 1000);
        d.replace(C + 4, 3, t.left(3));
        if (i == 0) {
            d[C + 3] = char(spec.cellMs.size());
            d.replace(C + 230, 2, be16(236));
            // The cell table must start on an even offset, so an odd program map gets one byte of
            // padding. Three programs fill 236 to 238 and the cells start at 240. The same sum is
            // used below to place them.
            d.replace(C + 232, 2, be16(quint32(236 + programs.size() + (programs.size() % 2))));
            for (int p = 0; p < programs.size(); ++p)
                d[C + 236 + p] = char(programs[p]);
            const qint64 cells = C + 236 + programs.size() + (programs.size() % 2);
            for (int c = 0; c < spec.cellMs.size(); ++c)
                d.replace(cells + 24 * c + 4, 4, bcdTime(spec.cellMs[c]));
            // Reserves one byte after the map whether or not the padding was needed, so the next
            // chain can never overlap the cells.
            at += 236 + programs.size() + 1 + 24 * spec.cellMs.size();
        } else {
            d[C + 3] = 0;
            at += 236;
        }
    }
    const qint64 A = 4096;
    d.replace(A + 4, 4, be32(quint32(12 * spec.cellSectors.size())));
    // Entries are 12 bytes after an 8-byte header, so 170 of them fill the sector exactly.
    for (int j = 0; j < spec.cellSectors.size(); ++j) {
        d.replace(A + 8 + 12 * j + 4, 4, be32(spec.cellSectors[j].first));
        d.replace(A + 8 + 12 * j + 8, 4, be32(spec.cellSectors[j].second));
    }
    return d;
}

// File positions are fixed first, since the directories have to name them. Every directory is
// declared as one sector.
bool writeDvdImage(const QString &path, const DvdImageSpec &spec)
{
    // Sector 16 the descriptor, 18 the root, 19 AUDIO_TS, 20 VIDEO_TS, files from 24.
    QList<QPair<qint64, QByteArray>> pieces;
    qint64 next = 24;
    // Advances the shared next, so the order of the two calls decides the layout. A 4096-byte file
    // at sector 24 puts the following one at 26, or at 29 with a gap of 3. A file without data
    // still takes up its sectors but adds no piece to write.
    const auto place = [&](const QList<DvdFile> &files) {
        QList<IsoRecord> records{{QByteArray(1, '\0'), 0, 2048, true}, {QByteArray(1, '\1'), 18, 2048, true}};
        for (const DvdFile &f : files) {
            next += f.gapSectors;
            const qint64 size = f.size >= 0 ? f.size : f.data.size();
            records.append({f.name + ";1", quint32(next), quint32(size), false});
            if (!f.data.isEmpty())
                pieces.append({next * 2048, f.data});
            next += (size + 2047) / 2048;
        }
        return records;
    };
    QList<IsoRecord> audio = place(spec.audioTs);
    // The directory's own record was created with sector 0, because place does not know which
    // directory it is filling.
    audio[0].sector = 19;
    QList<IsoRecord> video = place(spec.videoTs);
    video[0].sector = 20;
    QList<IsoRecord> root{{QByteArray(1, '\0'), 18, 2048, true}, {QByteArray(1, '\1'), 18, 2048, true}};
    if (!spec.audioTs.isEmpty())
        root.append({"AUDIO_TS", 19, 2048, true});
    if (!spec.videoTs.isEmpty())
        root.append({"VIDEO_TS", 20, 2048, true});
    pieces.append({16 * 2048, isoVolumeDescriptor(18, 2048)});
    pieces.append({18 * 2048, isoDirectory(root)});
    pieces.append({19 * 2048, isoDirectory(audio)});
    pieces.append({20 * 2048, isoDirectory(video)});
    return writeSparseFile(path, next * 2048, pieces);
}

// The tracks are cut from one continuous title, so a boundary may fall inside a pack. If the first
// track ends at frame 1000, 1000 / 320 = 3: it ends in sector 2, and the second starts in sector
// 3, which also holds the first track's last 40 frames. Every track must therefore reach at least
// one pack further than the one before, and the first needs 320 frames or more.
bool writeLpcmDvdAudio(const QString &path, const QList<qint64> &trackFrames,
                       const std::function<quint32(qint64, int)> &sample, bool keyBlock)
{
    qint64 total = 0;
    for (qint64 f : trackFrames)
        total += f;
    const QByteArray aob = lpcmTitle(total, sample);
    QList<AtsTrack> tracks;
    qint64 startFrame = 0;
    const qint64 lastSector = aob.size() / 2048 - 1;
    for (int i = 0; i < trackFrames.size(); ++i) {
        AtsTrack t;
        t.firstSector = quint32(i == 0 ? 0 : tracks.last().lastSector + 1);
        const qint64 endFrame = startFrame + trackFrames[i];
        // A track ends in the sector before the one that holds its successor's first frame.
        t.lastSector = quint32(i + 1 < trackFrames.size() ? endFrame / kLpcmFramesPerPack - 1 : lastSector);
        // A tick is 16/15 of a frame, so lengths in multiples of 16 convert exactly: 96000 frames
        // are 90000 ticks.
        t.lengthPts = quint32(trackFrames[i] * 90000 / 96000);
        tracks.append(t);
        startFrame = endFrame;
    }
    DvdImageSpec spec;
    spec.audioTs.append({"ATS_01_0.IFO", atsIfo({tracks})});
    spec.audioTs.append({"ATS_01_1.AOB", aob});
    if (keyBlock)
        spec.audioTs.append({"DVDAUDIO.MKB", QByteArray(2048, '\x5A')});
    return writeDvdImage(path, spec);
}

// Channel c gets a sine of 220 + 110 * c Hz, so swapped channels can be told apart. An existing
// file at path is overwritten.
bool makeMlp(const QString &path, int channels, int sampleRate, double seconds, QString *error)
{
    QStringList tones;
    for (int c = 0; c < channels; ++c)
        tones << QStringLiteral("0.5*sin(%1*2*PI*t)").arg(220 + 110 * c);
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y"),
                  QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                  QStringLiteral("aevalsrc=exprs=%1:s=%2:d=%3").arg(tones.join(QLatin1Char('|'))).arg(sampleRate).arg(seconds),
                  QStringLiteral("-c:a"), QStringLiteral("mlp"), QStringLiteral("-strict"), QStringLiteral("-2"),
                  QStringLiteral("-sample_fmt"), QStringLiteral("s32"), QStringLiteral("-f"), QStringLiteral("mlp"), path});
    // Waits up to two minutes. A program that cannot be started also fails here, and the exit code
    // means something only after a normal exit.
    const bool ok = ffmpeg.waitForFinished(120000) && ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
    if (!ok && error)
        *error = ffmpeg.errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(ffmpeg.readAll());
    return ok;
}

QList<QByteArray> mlpAccessUnits(const QByteArray &stream)
{
    QList<QByteArray> units;
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        // The unit's length in 16-bit words: the low 12 bits of its first two bytes.
        const qsizetype length = ((uchar(stream[at]) & 0x0F) << 8 | uchar(stream[at + 1])) * 2;
        // A length below the 4-byte header would stall or misplace the loop, and one past the end
        // is a cut-off unit. Either ends the scan, keeping the units found so far.
        if (length < 4 || at + length > stream.size())
            break;
        units.append(stream.mid(at, length));
        at += length;
    }
    return units;
}

// The sync word follows the 4 bytes at the start of the unit. Masking the lowest bit accepts both
// 0xBA (TrueHD) and 0xBB (MLP).
bool mlpMajorSync(const QByteArray &unit)
{
    return unit.size() >= 8 && unit.mid(4, 3) == QByteArray("\xF8\x72\x6F", 3) && (uchar(unit[7]) & 0xFE) == 0xBA;
}

namespace {

// One pack of MLP access units: a private-stream-1 packet of substream 0xA1 with its six-byte
// header, then a padding packet to the end of the sector.
QByteArray mlpPack(const QByteArray &units, qint64 pts)
{
    QByteArray s(14, '\0');
    s[2] = 1;
    s[3] = char(0xBA);
    s[4] = 0x44;
    s[13] = char(0xF8);
    QByteArray body(3, '\0');
    body[0] = char(0x81);
    body[1] = char(0x80);
    body[2] = 5;
    const quint64 v = quint64(pts);
    body += char(0x21 | ((v >> 29) & 0x0E));
    body += char((v >> 22) & 0xFF);
    body += char(((v >> 14) & 0xFE) | 1);
    body += char((v >> 7) & 0xFF);
    body += char(((v << 1) & 0xFE) | 1);
    body += QByteArray("\xA1\x00", 2) + be16(6) + QByteArray(6, '\0') + units;
    s += QByteArray("\x00\x00\x01\xBD", 4) + be16(quint32(body.size())) + body;
    // A padding packet needs 6 bytes for its own header; a smaller rest is filled with zeros by
    // the resize.
    const qsizetype left = 2048 - s.size();
    if (left >= 6)
        s += QByteArray("\x00\x00\x01\xBE", 4) + be16(quint32(left - 6)) + QByteArray(left - 6, '\xFF');
    s.resize(2048, '\0');
    return s;
}

} // namespace

// Returns false before writing any file if a unit does not fit in a pack. Every track needs at
// least one unit, because its last sector is taken from the packs it added.
bool writeMlpDvdAudio(const QString &path, const QList<QByteArray> &units, const QList<int> &trackUnits)
{
    constexpr qint64 unitTicks = 75; // 1/1200 s at 90 kHz
    constexpr qint64 firstPts = 9000;
    // Comes to 2004 bytes, which leaves exactly 6 for an empty padding packet, so the resize in
    // mlpPack never cuts a unit.
    constexpr qsizetype room = 2048 - 14 - 6 - 8 - 4 - 6 - 6; // headers and a padding packet
    QByteArray aob;
    QList<AtsTrack> tracks;
    qsizetype next = 0;
    for (int t = 0; t < trackUnits.size(); ++t) {
        // The clamp keeps counts larger than the stream from reading past the units.
        const qsizetype end = t + 1 < trackUnits.size() ? std::min<qsizetype>(next + trackUnits[t], units.size()) : units.size();
        AtsTrack track;
        track.firstSector = quint32(aob.size() / 2048);
        track.lengthPts = quint32((end - next) * unitTicks);
        while (next < end) {
            const qsizetype first = next;
            QByteArray payload;
            while (next < end && payload.size() + units[next].size() <= room)
                payload += units[next++];
            if (next == first)
                return false; // a unit larger than a pack
            // The time comes from the unit's place in the whole title, not in its track: a pack
            // starting with unit 40 is stamped 9000 + 3000 = 12000.
            aob += mlpPack(payload, firstPts + first * unitTicks);
        }
        track.lastSector = quint32(aob.size() / 2048 - 1);
        tracks.append(track);
    }
    DvdImageSpec spec;
    spec.audioTs.append({"ATS_01_0.IFO", atsIfo({tracks})});
    spec.audioTs.append({"ATS_01_1.AOB", aob});
    return writeDvdImage(path, spec);
}

} // namespace velmora::test
