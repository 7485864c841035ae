// What every HLS session and the endpoint share about the streams a phone gets: the six-second
// timeline at 48 kHz, the ALAC and AAC encoder settings, the init segments and the patch that
// writes a fragment's decode time so that separately muxed segments join into one timeline.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

struct AVCodecContext;

namespace velmora::hls {

enum Kind { Alac = 0, Aac = 1 };

constexpr int sampleRate = 48000;
constexpr int64_t segmentSamples = 288000;
// The last listed segment may grow to this when the track runs past its listed length.
constexpr int64_t lastSegmentCap = 3168000;
constexpr int aacFrame = 1024;
constexpr int aacDelay = 1024;       // the AAC encoder's own priming
constexpr int aacSilence = 1088;     // silent samples fed before the track
constexpr int64_t aacTimeShift = 3136; // a packet's pts to its fragment's decode time
constexpr int64_t alacTimeShift = 1024;
constexpr int aacBitRate = 256000;
extern const char *const movFlags;

// Segments of a track of this listed length: a remainder under one second joins the last one.
int segmentCount(int64_t lengthMs);

// Whether AAC can be offered: computed once per process, from any thread.
bool aacAvailable();

// An opened encoder of the kind with the shared settings, or null with the failure in *error.
AVCodecContext *openEncoder(Kind kind, QString *error);

// The file header of a kind (file type and movie boxes, no samples); *out is set only on success.
QString makeInit(QByteArray *out, Kind kind);

// Writes the decode time into the first "tfdt" of the fragment; false (bytes untouched) when the
// box walk fails, no tfdt is found or a version 0 box cannot hold the time.
bool patchFragment(QByteArray &bytes, uint64_t decodeTime);

} // namespace velmora::hls
