// Writers of SACD images: the master table of contents, its text sector and area tables as user
// sectors, laid out plain or in raw sectors, with holes wherever nothing is written.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

namespace velmora::test {

using SacdSectors = QMap<quint32, QByteArray>; // user sector -> its 2048 bytes

struct SacdTrackSpec
{
    quint32 startSector = 0;
    quint32 sectorCount = 0;
    int start[3] = {0, 0, 0}; // minutes, seconds, frames
    int length[3] = {0, 0, 0};
    QByteArray title;
    QByteArray performer;
};

struct SacdAreaSpec
{
    QByteArray id = "TWOCHTOC";
    int channels = 2;
    int frequencyCode = 4; // x 705600 Hz
    int frameFormat = 2; // 0: DST
    quint32 trackAreaStart = 0;
    quint32 trackAreaEnd = 0;
    QList<SacdTrackSpec> tracks;
    int tocSectors = -1; // the size field; -1: as written
    bool texts = true;
};

QByteArray sacdMaster(quint32 firstArea, quint32 secondArea, const QByteArray &albumCatalogue = {},
                      int genreTable = 1, int genreCode = 0, const QByteArray &discCatalogue = {});
// Title and artist offsets of 0 leave them out; negative ones put the text at the default places.
QByteArray sacdText(const QByteArray &title, const QByteArray &artist);
// The area's table of contents from sector on: header, track list sectors and a text sector.
void addSacdArea(SacdSectors &sectors, quint32 sector, const SacdAreaSpec &area);
// A text block of items (type, text) as an SACD track text sector stores it.
QByteArray sacdTextBlock(const QList<QPair<int, QByteArray>> &items);

struct SacdFrameSpec
{
    QByteArray bytes; // plain: channels x 4704 bytes; DST: a coded frame
    quint32 timeCode = 0; // frames on the area's time line
};
// Audio sectors from firstSector on holding the frames one after another in packets; answers the
// sector after the last one written.
quint32 addSacdAudio(SacdSectors &sectors, quint32 firstSector, const QList<SacdFrameSpec> &frames, bool dst);

// Sector n at headerOffset + n * sectorSize; the file is at least minBytes long.
bool writeSacdImage(const QString &path, const SacdSectors &sectors, int sectorSize = 2048, qint64 headerOffset = 0,
                    qint64 minBytes = 0);

// One audio area of a whole disc: its frames one after another (plain: channels x 4704 bytes of
// DSD each; DST: coded frames), cut into tracks of the given frame counts.
struct SacdDiscArea
{
    int channels = 2;
    bool dst = false;
    QList<QByteArray> frames;
    QList<int> trackFrames;
};
// A whole SACD image (master table, album text, the areas and their audio) that the reader opens;
// multi may be null. DSD64 throughout.
bool writeSacdDisc(const QString &path, const SacdDiscArea &two, const SacdDiscArea *multi = nullptr);
// Plain DSD frames of a pattern that differs per channel, frame and byte, never constant.
QList<QByteArray> sacdPatternFrames(int channels, int count, int seed = 0);

} // namespace velmora::test
