// Super Audio CD images: the master table of contents, the album's texts and the two audio areas
// with their tracks, whatever sector layout the image was copied in.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "audio/discs/sacd_dst.h"

namespace velmora::readahead {
class Reader;
}

namespace sacd {

struct SectorLayout
{
    int32_t sectorSize = 2048; // raw copies: 2064, 2352, 2340, 2336, 2332 or 2324
    int32_t headerOffset = 0; // bytes before sector 0's user data
    bool operator==(const SectorLayout &o) const { return sectorSize == o.sectorSize && headerOffset == o.headerOffset; }
};

struct Track
{
    uint32_t startSector = 0;
    uint32_t sectorCount = 0; // 0: the track cannot be read
    int32_t startMinutes = 0, startSeconds = 0, startFrames = 0;
    int32_t lengthMinutes = 0, lengthSeconds = 0, lengthFrames = 0;
    QByteArray title; // undecoded
    QByteArray performer;
};

struct Area
{
    bool valid = false;
    QByteArray id; // "TWOCHTOC" or "MULCHTOC"
    int32_t channels = 0;
    uint8_t frameFormat = 255; // 0: DST-coded
    int64_t sampleRate = 0;
    uint32_t trackAreaStart = 0;
    uint32_t trackAreaEnd = 0;
    QList<Track> tracks;
    SectorLayout layout;
};

struct Disc
{
    bool ok = false;
    std::array<Area, 2> areas; // the first area (two-channel) and the second (multichannel)
    QByteArray albumTitle;
    QByteArray albumArtist;
    QByteArray genre;
    QByteArray albumCatalogNumber;
    QByteArray discCatalogNumber;
    SectorLayout layout;
    int64_t imageBytes = 0; // the image file's size when it was opened
};

extern const char *const genreNames[30];

bool open(Disc &disc, const std::string &path);
// Whether area index (0 or 1) of an opened disc is valid and its tables lead to audio the image
// holds: a rate, channel count and frame format an SACD has, and tracks that follow each other
// inside the area's audio and inside the file. A cut or damaged image fails it.
bool areaHolds(const Disc &disc, int index);
bool readSector(std::FILE *file, uint32_t sector, const SectorLayout &layout, QByteArray &buffer);
QList<SectorLayout> findSectorLayouts(std::FILE *file);
bool readMasterToc(Disc &disc, std::FILE *file, const SectorLayout &layout);
Area readArea(std::FILE *file, uint32_t sector, const SectorLayout &layout);
QByteArray textUntilNul(const char *begin, const char *end);
QByteArray trimmedText(const QByteArray &field);

constexpr int kFrameBytesPerChannel = 4704; // 1/75 s of one-bit samples

struct AudioSectorHeader
{
    struct Packet
    {
        bool frameStart = false;
        int32_t dataType = 0; // 2: audio
        int32_t length = 0;
    };
    Packet packets[7];
    int32_t packetCount = 0;
    uint32_t timeCodes[7] = {};
    int32_t frameSectors[7] = {}; // DST: sectors each frame spans
    int32_t frameCount = 0;
    int32_t data = 0; // where the first packet's bytes begin
    bool dstCoded = false;
};

bool parseAudioSector(const uint8_t *sector, AudioSectorHeader &header);

// One track of an area as a DSD byte stream, DST frames decoded; channels interleaved byte by byte.
class TrackReader
{
public:
    TrackReader() = default;
    ~TrackReader();
    TrackReader(const TrackReader &) = delete;
    TrackReader &operator=(const TrackReader &) = delete;

    bool open(std::FILE *file, const Area &area, int trackIndex);
    // Fewer than length bytes: the track ended, reading failed, or (interrupted) it was stopped.
    int32_t read(void *buffer, int32_t length);
    bool seekFrame(uint64_t bytePosition);
    void seekSector(uint32_t sector);
    void close();

    std::FILE *file = nullptr; // the caller's
    velmora::readahead::Reader *readAhead = nullptr; // the caller's; set before open
    bool interrupted = false;
    int64_t readAheadPos = -1;
    SectorLayout layout;
    uint32_t startSector = 0;
    uint32_t sector = 0;
    uint64_t endSector = 0;
    int32_t channels = 2;
    bool dst = false;
    std::unique_ptr<DstDecoder> decoder;
    uint32_t startFrame = 0;
    uint32_t frameCount = 0;
    uint32_t framesDone = 0;
    uint64_t totalBytes = 0;
    uint64_t bytesPerFrame = 0;
    std::vector<uint8_t> frameBuffer;
    std::vector<uint8_t> decoded;
    int64_t frameBytes = 0;
    bool inFrame = false;
    int32_t sectorsLeft = 0;
    uint32_t frameTimeCode = 0;
    std::vector<uint8_t> output;
    size_t outputPos = 0;
    bool atEnd = false;
    int32_t badFrames = 0;
    uint64_t position = 0;
    uint64_t pendingSkip = 0;

private:
    bool seekFile(int64_t offset);
    bool readSectorBytes(uint8_t *buffer);
    bool nextSector();
    bool takeSector();
    void emitFrame();
    int64_t sectorOffset(uint64_t n) const;
};

// The plain DSD frames of one track gathered into out; false for a DST area or a bad index.
bool ExtractUncompressedTrack(std::FILE *file, const Area &area, int trackIndex, std::vector<uint8_t> &out);

} // namespace sacd
