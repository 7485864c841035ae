// The album record and its track entries: the map every album found by a scan travels as.
// The keys are read back by the scan commit, tracksFor, the engine, the remote and the radio, so
// their names and value forms never change ("path", "title", "tracklist", "startMs", ...).
#pragma once
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace velmora::scan {

inline constexpr int paletteSize = 10;

// Palette index of an album: FNV-1a over the UTF-16 code units of its path, modulo 10; an empty
// path gives 1. Exact code units, so paths differing only in case usually differ in colour.
int paletteIndexFor(const QString &path);

// "#rrggbb" entries of the two palettes; an index outside 0..9 is taken modulo 10.
QString baseColour(int index);
QString accentColour(int index);

// Sets "base" and "accent" from the record's own "path" (also for a record reused from the library,
// so the pair stays while the path does and changes when the album moves).
void setColours(QVariantMap &record);

// Makes "tracks" the number of entries in "tracklist" and sets the colour pair.
void finishRecord(QVariantMap &record);

// "m:ss" with unpadded minutes and zero-padded whole seconds; empty when the length is not above 0.
QString timeText(qint64 ms);

// CD frames (75 a second) to milliseconds, truncated toward zero.
qint64 msFromCdFrames(qint64 frames);

// The "startMs", "endMs" and "time" of a track of a CD image from its start and length in frames
// (the two quotients are truncated on their own, so endMs is start + length rounded separately).
void setCdTrackSpan(QVariantMap &entry, qint64 startFrame, qint64 lengthFrames);

} // namespace velmora::scan
