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

} // namespace velmora::test
