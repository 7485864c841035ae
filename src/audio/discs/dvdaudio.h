// DVD-Audio and DVD-Video images: the ISO 9660 folder listing the DVD readers start from, the
// title tables of a title set's information file and the LPCM packs of its audio.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

class QIODevice;

namespace dvdaudio {

struct IsoEntry
{
    QString name; // identifier without its ";version", case as recorded
    qint64 sector = 0;
    qint64 size = 0; // bytes
    bool isDir = false;
};

// The records of one directory extent in recorded order (its own and its parent's records
// included, named "\0" and "\1"); empty on any failure or for more than 64 sectors.
QList<IsoEntry> readIsoDirectory(QIODevice &device, qint64 sector, qint64 size);
// The plain files of the root folder of that name (any letter case), by name then sector.
QList<IsoEntry> listIsoFolder(QIODevice &device, const QString &folderName);

struct Track
{
    int32_t number = 0; // 1-based within the title
    int32_t titleSet = 0; // index into the disc's title-set extents
    qint64 firstSector = 0; // in the title set's AOB files laid end to end
    qint64 lastSector = 0; // inclusive
    qint64 lengthMs = 0;
    qint64 lengthPts = 0; // 90 kHz
};

struct LpcmPack
{
    int32_t channels = 0; // 2 for the two-channel assignment, else 0
    int32_t sampleRate = 0;
    int32_t bits = 0;
    bool secondGroup = false;
    int32_t payload = 0; // first audio byte in the sector
    int32_t payloadBytes = 0;
    bool hasPts = false;
    qint64 pts = 0;
    int32_t firstUnitOffset = 0;
};

// The tracks of the title record at offset (from byte 2048) of an ATS information file; empty
// unless they follow each other without gap or overlap.
QList<Track> parseTitle(const QByteArray &ifo, qint64 offset);
// True when the 2048 bytes are an MPEG-2 pack whose first private-stream packet is LPCM audio.
bool parseLpcmPack(const uint8_t *sector, LpcmPack &pack);
// The substream count of the first MLP or TrueHD major sync in the range, or 0.
int mlpSubstreams(QIODevice &device, qint64 offset, qint64 length);

} // namespace dvdaudio
