// Raw audio-CD images (2352-byte sectors of 16-bit stereo at 44100 Hz) and the descriptors beside
// them: cue sheets, CloneCD control files and Alcohol media descriptors. Every call opens its own
// files and keeps nothing; a missing or unreadable file gives false or an empty answer.
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <cstdint>

namespace cdimage {

constexpr qint64 kSectorBytes = 2352;
constexpr qint64 kFramesPerSector = 588; // sample frames of 1/44100 s

struct Track
{
    int32_t number = 0;
    qint64 start = 0; // cue sheet: from the start of the image file; else the disc's address
    qint64 length = 0; // sectors
};

struct DiscToc
{
    int32_t firstTrack = 0;
    int32_t lastTrack = 0;
    qint64 leadOut = 0;
    QList<qint64> offsets;
};

bool looksLikeAudioCd(const QString &path);
QString descriptorFor(const QString &imagePath);
QList<Track> readToc(const QString &imagePath);
DiscToc discIdToc(const QString &imagePath);
// The table with every start counted from the start of the image file (where the player seeks);
// empty unless all of it lies within the image.
QList<Track> trackSpans(const QString &imagePath);
// The sample frame of the table's sector boundary (a track's start, or the end of the last track)
// that a time in whole milliseconds was cut from, or -1 when none lies within 3 ms of it.
qint64 boundaryFrame(const QList<Track> &spans, qint64 ms);

} // namespace cdimage
