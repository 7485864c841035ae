// Reads what an HLS test compares in fragmented MP4: the boxes of a segment or an init segment,
// and for each movie fragment its sequence number, its decode time (tfdt) and its samples.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace velmora::test {

struct Mp4Box
{
    QByteArray type; // four characters
    qint64 offset = 0; // of the box's header in the bytes
    qint64 size = 0;   // the whole box, header included
    qint64 headerSize = 8;
    qint64 payload() const { return offset + headerSize; }
};

// The boxes lying one after another in bytes[from, to) (to -1: the end); a box whose size runs
// past the end stops the list (it is not included).
QList<Mp4Box> mp4Boxes(const QByteArray &bytes, qint64 from = 0, qint64 to = -1);
// The first child of that type inside box, or a box of empty type.
Mp4Box mp4Child(const QByteArray &bytes, const Mp4Box &box, const QByteArray &type);

struct Mp4Fragment
{
    quint32 sequence = 0;     // mfhd's sequence_number
    quint64 decodeTime = 0;   // tfdt's baseMediaDecodeTime
    bool hasDecodeTime = false;
    quint32 samples = 0;      // the trun's sample counts together
    quint64 duration = 0;     // their durations together (per sample, or tfhd's default); 0 unknown
};

// Each moof of the bytes, in order; empty when there is none.
QList<Mp4Fragment> mp4Fragments(const QByteArray &bytes);

} // namespace velmora::test
