// Writers of Blu-ray playlist (MPLS) and clip information (CLPI) files, byte by byte, so a test
// writes exactly the damage it needs.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace velmora::test {

struct MplsItem
{
    QByteArray clip; // five characters
    quint32 inTicks = 0; // 45 kHz
    quint32 outTicks = 0;
    int length = -1; // the item's length field; -1: as written (20 bytes after the field)
};

struct MplsMark
{
    int type = 1;
    int item = 0;
    quint32 ticks = 0;
};

// marksAt -1 puts a negative mark address; itemCount -1 uses the number of items.
QByteArray mplsFile(const QList<MplsItem> &items, const QList<MplsMark> &marks = {}, int itemCount = -1,
                    bool negativeMarks = false);

struct ClpiStream
{
    int pid = 0x1100;
    int coding = 0x80;
    int attributes = 0x31; // presentation type, then sampling frequency
    int length = 5; // coding information length
};

// One program sequence per list of streams.
QByteArray clpiFile(const QList<QList<ClpiStream>> &sequences);

} // namespace velmora::test
