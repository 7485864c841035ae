#include "blurayfixture.h"
#include "discfixture.h"

namespace velmora::test {

QByteArray mplsFile(const QList<MplsItem> &items, const QList<MplsMark> &marks, int itemCount, bool negativeMarks)
{
    QByteArray playlist = be32(0) + be16(0) + be16(itemCount < 0 ? items.size() : itemCount) + be16(0);
    for (const MplsItem &item : items) {
        QByteArray body = item.clip.left(5).leftJustified(5, '0') + "M2TS" + be16(0) + QByteArray(1, '\0')
                          + be32(item.inTicks) + be32(item.outTicks);
        playlist += be16(item.length < 0 ? body.size() : item.length) + body;
    }
    QByteArray markList = be32(0) + be16(marks.size());
    for (const MplsMark &m : marks)
        markList += QByteArray(1, '\0') + QByteArray(1, char(m.type)) + be16(m.item) + be32(m.ticks) + be16(0xFFFF)
                    + be32(0);
    const int playlistAt = 40;
    const int marksAt = playlistAt + playlist.size();
    QByteArray out = "MPLS0200" + be32(playlistAt) + be32(negativeMarks ? 0xFFFFFFF0 : marksAt);
    out.resize(playlistAt, '\0');
    return out + playlist + markList;
}

QByteArray clpiFile(const QList<QList<ClpiStream>> &sequences)
{
    QByteArray program = be32(0) + QByteArray(1, '\0') + QByteArray(1, char(sequences.size()));
    for (const auto &streams : sequences) {
        program += be32(0) + be16(0x100) + QByteArray(1, char(streams.size())) + QByteArray(1, '\0');
        for (const ClpiStream &s : streams) {
            QByteArray info(1, char(s.coding));
            if (s.length >= 2)
                info += QByteArray(1, char(s.attributes)) + QByteArray(s.length - 2, 'e');
            else
                info = info.left(s.length);
            program += be16(s.pid) + QByteArray(1, char(s.length)) + info;
        }
    }
    QByteArray out = "HDMV0200" + be32(40) + be32(40);
    out.resize(40, '\0');
    return out + program;
}

} // namespace velmora::test
