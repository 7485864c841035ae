#include "sacdfixture.h"
#include "discfixture.h"

namespace velmora::test {

namespace {
QByteArray sector(const QByteArray &magic)
{
    QByteArray s(2048, '\0');
    s.replace(0, magic.size(), magic);
    return s;
}
void put(QByteArray &b, int at, const QByteArray &v) { b.replace(at, v.size(), v); }
} // namespace

QByteArray sacdMaster(quint32 firstArea, quint32 secondArea, const QByteArray &albumCatalogue, int genreTable,
                      int genreCode, const QByteArray &discCatalogue)
{
    QByteArray s = sector("SACDMTOC");
    put(s, 24, albumCatalogue.left(16));
    s[40] = char(genreTable);
    put(s, 42, be16(genreCode));
    put(s, 64, be32(firstArea));
    put(s, 72, be32(secondArea));
    put(s, 88, discCatalogue.left(16));
    return s;
}

QByteArray sacdText(const QByteArray &title, const QByteArray &artist)
{
    QByteArray s = sector("SACDText");
    if (!title.isNull()) {
        put(s, 16, be16(64));
        put(s, 64, title.left(2048 - 64));
    }
    if (!artist.isNull()) {
        put(s, 18, be16(1024));
        put(s, 1024, artist.left(1024));
    }
    return s;
}

QByteArray sacdTextBlock(const QList<QPair<int, QByteArray>> &items)
{
    QByteArray b(4, '\0');
    b[0] = char(items.size());
    for (const auto &item : items)
        b += QByteArray(1, char(item.first)) + QByteArray(1, '\0') + item.second + QByteArray(2, '\0');
    return b;
}

void addSacdArea(SacdSectors &sectors, quint32 at, const SacdAreaSpec &area)
{
    const int written = area.texts ? 4 : 3;
    QByteArray head = sector(area.id);
    put(head, 10, be16(area.tocSectors < 0 ? written : area.tocSectors));
    head[20] = char(area.frequencyCode);
    head[21] = char(area.frameFormat);
    head[32] = char(area.channels);
    head[69] = char(area.tracks.size());
    put(head, 72, be32(area.trackAreaStart));
    put(head, 76, be32(area.trackAreaEnd));
    QByteArray list1 = sector("SACDTRL1");
    QByteArray list2 = sector("SACDTRL2");
    QByteArray texts = sector("SACDTTxt");
    int textAt = 8 + 2 * 255 + 2;
    for (int t = 0; t < area.tracks.size(); ++t) {
        const SacdTrackSpec &tr = area.tracks[t];
        put(list1, 8 + 4 * t, be32(tr.startSector));
        put(list1, 1028 + 4 * t, be32(tr.sectorCount));
        for (int k = 0; k < 3; ++k) {
            list2[8 + 4 * t + k] = char(tr.start[k]);
            list2[1028 + 4 * t + k] = char(tr.length[k]);
        }
        QList<QPair<int, QByteArray>> items;
        if (!tr.title.isEmpty())
            items.append({1, tr.title});
        if (!tr.performer.isEmpty())
            items.append({2, tr.performer});
        if (items.isEmpty())
            continue;
        const QByteArray block = sacdTextBlock(items);
        if (textAt + block.size() > 2048)
            continue;
        put(texts, 8 + 2 * t, be16(textAt));
        put(texts, textAt, block);
        textAt += block.size();
    }
    sectors[at] = head;
    sectors[at + 1] = list1;
    sectors[at + 2] = list2;
    if (area.texts)
        sectors[at + 3] = texts;
}

quint32 addSacdAudio(SacdSectors &sectors, quint32 firstSector, const QList<SacdFrameSpec> &frames, bool dst)
{
    struct Packet
    {
        int frame;
        bool starts;
        QByteArray bytes;
    };
    QList<QList<Packet>> layout;
    QList<int> packetsOf(frames.size(), 0);
    int frame = 0;
    int done = 0; // bytes of the current frame already packed
    while (frame < frames.size()) {
        QList<Packet> packets;
        int used = 1;
        while (packets.size() < 7 && frame < frames.size()) {
            const bool starts = done == 0;
            const int overhead = 2 + (starts ? (dst ? 4 : 3) : 0);
            const int take = std::min({int(frames[frame].bytes.size()) - done, 2045, 2048 - used - overhead});
            if (take <= 0)
                break;
            packets.append({frame, starts, frames[frame].bytes.mid(done, take)});
            ++packetsOf[frame];
            used += overhead + take;
            done += take;
            if (done >= frames[frame].bytes.size()) {
                ++frame;
                done = 0;
            }
        }
        layout.append(packets);
    }
    quint32 sectorNumber = firstSector;
    for (const QList<Packet> &packets : layout) {
        int starting = 0;
        for (const Packet &p : packets)
            starting += p.starts ? 1 : 0;
        QByteArray s(1, char((dst ? 1 : 0) | (starting << 2) | (packets.size() << 5)));
        for (const Packet &p : packets)
            s += be16(quint32(p.starts ? 1 : 0) << 15 | 2u << 11 | quint32(p.bytes.size()));
        for (const Packet &p : packets) {
            if (!p.starts)
                continue;
            const quint32 t = frames[p.frame].timeCode;
            s += QByteArray(1, char(t / 4500)) + QByteArray(1, char(t / 75 % 60)) + QByteArray(1, char(t % 75));
            if (dst)
                s += QByteArray(1, char(std::min(packetsOf[p.frame], 31) << 2)); // the reader counts packets down
        }
        for (const Packet &p : packets)
            s += p.bytes;
        s.resize(2048, '\0');
        sectors[sectorNumber++] = s;
    }
    return sectorNumber;
}

bool writeSacdImage(const QString &path, const SacdSectors &sectors, int sectorSize, qint64 headerOffset,
                    qint64 minBytes)
{
    QList<QPair<qint64, QByteArray>> pieces;
    qint64 end = minBytes;
    for (auto it = sectors.cbegin(); it != sectors.cend(); ++it) {
        const qint64 at = headerOffset + qint64(it.key()) * sectorSize;
        pieces.append({at, it.value()});
        end = std::max(end, headerOffset + (qint64(it.key()) + 1) * sectorSize);
    }
    return writeSparseFile(path, end, pieces);
}

namespace {

// The area's audio from sector first on; its table of contents at tocSector.
quint32 addDiscArea(SacdSectors &sectors, quint32 tocSector, quint32 first, const SacdDiscArea &area,
                    const QByteArray &id)
{
    QList<quint32> startOf;
    quint32 next = first;
    for (int f = 0; f < area.frames.size(); ++f) {
        startOf.append(next);
        next = addSacdAudio(sectors, next, {{area.frames[f], quint32(f)}}, area.dst);
    }
    SacdAreaSpec spec;
    spec.id = id;
    spec.channels = area.channels;
    spec.frameFormat = area.dst ? 0 : 2;
    spec.trackAreaStart = first;
    spec.trackAreaEnd = next - 1;
    int frame = 0;
    for (int t = 0; t < area.trackFrames.size(); ++t) {
        const int count = area.trackFrames[t];
        SacdTrackSpec tr;
        tr.startSector = startOf.value(frame, next);
        const quint32 end = frame + count < area.frames.size() ? startOf[frame + count] : next;
        tr.sectorCount = end - tr.startSector;
        tr.start[0] = frame / 4500;
        tr.start[1] = frame / 75 % 60;
        tr.start[2] = frame % 75;
        tr.length[0] = count / 4500;
        tr.length[1] = count / 75 % 60;
        tr.length[2] = count % 75;
        tr.title = QByteArray("Track ") + QByteArray::number(t + 1);
        spec.tracks.append(tr);
        frame += count;
    }
    addSacdArea(sectors, tocSector, spec);
    return next;
}

} // namespace

bool writeSacdDisc(const QString &path, const SacdDiscArea &two, const SacdDiscArea *multi)
{
    SacdSectors sectors;
    sectors[510] = sacdMaster(540, multi ? 560 : 0);
    sectors[511] = sacdText("Disc Album", "Disc Artist");
    const quint32 end = addDiscArea(sectors, 540, 1000, two, "TWOCHTOC");
    if (multi)
        addDiscArea(sectors, 560, end + 16, *multi, "MULCHTOC");
    return writeSacdImage(path, sectors);
}

QList<QByteArray> sacdPatternFrames(int channels, int count, int seed)
{
    QList<QByteArray> frames;
    uint32_t x = 0x9E3779B9u ^ uint32_t(seed * 7919 + channels);
    for (int f = 0; f < count; ++f) {
        QByteArray b(channels * 4704, '\0');
        for (int i = 0; i < b.size(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            b[i] = char(x & 0xFF);
        }
        frames.append(b);
    }
    return frames;
}

} // namespace velmora::test
