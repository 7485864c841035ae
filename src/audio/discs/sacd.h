// Super Audio CD images: the master table of contents, the album's texts and the two audio areas
// with their tracks, whatever sector layout the image was copied in.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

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
};

extern const char *const genreNames[30];

bool open(Disc &disc, const std::string &path);
bool readSector(std::FILE *file, uint32_t sector, const SectorLayout &layout, QByteArray &buffer);
QList<SectorLayout> findSectorLayouts(std::FILE *file);
bool readMasterToc(Disc &disc, std::FILE *file, const SectorLayout &layout);
Area readArea(std::FILE *file, uint32_t sector, const SectorLayout &layout);
QByteArray textUntilNul(const char *begin, const char *end);
QByteArray trimmedText(const QByteArray &field);

} // namespace sacd
