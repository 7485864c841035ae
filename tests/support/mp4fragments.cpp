/*
 * Walks the box tree of an MP4 held in memory and sums up each moof as one fragment. mp4Boxes()
 * lists the siblings in a byte range, mp4Child() picks the first of a type inside a box, and
 * mp4Fragments() uses both to go from moof through traf to its headers and runs. Offsets count
 * from the start of the whole buffer, and times stay in the units the file stores.
 */
#include "mp4fragments.h"

#include <QtCore/QtEndian>

namespace velmora::test {

namespace {

quint32 readBe32(const QByteArray &b, qint64 at)
{
    // Reading past the end gives 0, so a cut-off field counts as zero.
    return at + 4 <= b.size() ? qFromBigEndian<quint32>(b.constData() + at) : 0;
}

quint64 readBe64(const QByteArray &b, qint64 at)
{
    return at + 8 <= b.size() ? qFromBigEndian<quint64>(b.constData() + at) : 0;
}

} // namespace

QList<Mp4Box> mp4Boxes(const QByteArray &bytes, qint64 from, qint64 to)
{
    const qint64 end = to < 0 ? bytes.size() : qMin<qint64>(to, bytes.size());
    QList<Mp4Box> out;
    qint64 at = from;
    while (at + 8 <= end) {
        Mp4Box box;
        box.offset = at;
        box.type = bytes.mid(at + 4, 4);
        box.size = readBe32(bytes, at);
        // Size 1 means that a 64-bit size follows the type, which makes the header 16 bytes long.
        if (box.size == 1) {
            box.size = qint64(readBe64(bytes, at + 8));
            box.headerSize = 16;
        } else if (box.size == 0) {
            box.size = end - at; // to the end of its container
        }
        // A size smaller than the header could keep the loop from advancing, and one past the end
        // cannot be read whole. Either ends the list, keeping the boxes found so far.
        if (box.size < box.headerSize || at + box.size > end)
            break;
        out.append(box);
        at += box.size;
    }
    return out;
}

Mp4Box mp4Child(const QByteArray &bytes, const Mp4Box &box, const QByteArray &type)
{
    for (const Mp4Box &child : mp4Boxes(bytes, box.payload(), box.offset + box.size)) {
        if (child.type == type)
            return child;
    }
    // An empty type is how callers recognise that nothing was found.
    return Mp4Box{};
}

QList<Mp4Fragment> mp4Fragments(const QByteArray &bytes)
{
    QList<Mp4Fragment> out;
    for (const Mp4Box &moof : mp4Boxes(bytes)) {
        if (moof.type != "moof")
            continue;
        Mp4Fragment f;
        const Mp4Box mfhd = mp4Child(bytes, moof, "mfhd");
        if (!mfhd.type.isEmpty())
            f.sequence = readBe32(bytes, mfhd.payload() + 4);
        const Mp4Box traf = mp4Child(bytes, moof, "traf");
        if (!traf.type.isEmpty()) {
            quint32 defaultDuration = 0;
            const Mp4Box tfhd = mp4Child(bytes, traf, "tfhd");
            if (!tfhd.type.isEmpty()) {
                // The top byte is the version; the lower 24 bits say which optional fields are
                // present.
                const quint32 flags = readBe32(bytes, tfhd.payload()) & 0xffffff;
                // Optional fields lie back to back, so each one present shifts the next: with
                // flags 0x2 and 0x8 the default duration is 12 bytes into the payload.
                qint64 at = tfhd.payload() + 8; // version and flags, track_ID
                if (flags & 0x1)
                    at += 8; // base_data_offset
                if (flags & 0x2)
                    at += 4; // sample_description_index
                if (flags & 0x8)
                    defaultDuration = readBe32(bytes, at);
            }
            const Mp4Box tfdt = mp4Child(bytes, traf, "tfdt");
            if (!tfdt.type.isEmpty()) {
                // Version 1 stores the decode time in 64 bits, otherwise it takes 32.
                const bool wide = quint8(bytes[tfdt.payload()]) == 1;
                f.decodeTime = wide ? readBe64(bytes, tfdt.payload() + 4) : readBe32(bytes, tfdt.payload() + 4);
                f.hasDecodeTime = true;
            }
            bool durationsKnown = true;
            for (const Mp4Box &trun : mp4Boxes(bytes, traf.payload(), traf.offset + traf.size)) {
                if (trun.type != "trun")
                    continue;
                const quint32 flags = readBe32(bytes, trun.payload()) & 0xffffff;
                const quint32 count = readBe32(bytes, trun.payload() + 4);
                f.samples += count;
                qint64 at = trun.payload() + 8;
                if (flags & 0x1)
                    at += 4; // data_offset
                if (flags & 0x4)
                    at += 4; // first_sample_flags
                // The size of one sample's row. With flags 0x300 a row is 8 bytes, so the duration
                // for k = 3 is read at at + 24; the duration comes first in its row.
                const int fieldBytes = 4 * (((flags & 0x100) ? 1 : 0) + ((flags & 0x200) ? 1 : 0) + ((flags & 0x400) ? 1 : 0)
                                            + ((flags & 0x800) ? 1 : 0));
                for (quint32 k = 0; k < count; ++k) {
                    if (flags & 0x100)
                        f.duration += readBe32(bytes, at + qint64(k) * fieldBytes);
                    else if (defaultDuration)
                        f.duration += defaultDuration;
                    else
                        durationsKnown = false;
                }
            }
            // One sample with neither its own duration nor a nonzero default makes the sum
            // incomplete, so 0 is reported instead of a partial total.
            if (!durationsKnown)
                f.duration = 0;
        }
        out.append(f);
    }
    return out;
}

} // namespace velmora::test
