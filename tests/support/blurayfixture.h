// Writers of Blu-ray playlist (MPLS) and clip information (CLPI) files, byte by byte, so a test
// writes exactly the damage it needs.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>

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

// A playlist of consecutive items (clip name, clip in time, length, all in ms) with entry marks
// at the given positions of its timeline.
struct RecordItem
{
    QByteArray clip;
    qint64 inMs = 0;
    qint64 lengthMs = 0;
};
QByteArray mplsRecord(const QList<RecordItem> &items, const QList<qint64> &marksMs);

// root/BDMV/PLAYLIST/<name>.mpls, root/BDMV/CLIPINF/<clip>.clpi and an empty
// root/BDMV/STREAM/<clip>.m2ts for each clip.
bool writeBlurayFolder(const QString &root, const QList<QPair<QString, QByteArray>> &playlists,
                       const QList<QPair<QString, QByteArray>> &clips);

// A clip stream of 48 kHz 16-bit stereo LPCM (little-endian interleaved pcm) made by FFmpeg's
// pcm_bluray encoder, in 5 ms packets as discs carry it, with time stamps from 0.
bool writeLpcmClip(const QString &m2ts, const QByteArray &pcm);

} // namespace velmora::test
