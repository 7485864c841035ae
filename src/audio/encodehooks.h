// What the encoding forms of the Transcoder ask of its decoder: where the sound goes, the wished
// rate of a FLAC stream and the pass-through checks of an exact one.
#pragma once

#include "audio/transcoder.h"

#include <QtCore/QString>

#include <functional>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;

namespace velmora {

// The highest rate a FLAC stream can carry: an exact copy of a faster source cannot be made.
inline constexpr int maxExactRate = 655350;

struct EncodeHooks
{
    // Stereo float frames at the output rate (the resampling forms).
    std::function<bool(const float *frames, int count)> onFrames;
    // A rate wish: once the source is known the output rate is chosen and this opens the encoder.
    int wantRate = 0;
    std::function<QString(int rate)> openAtRate;
    // Exact: each opened decoder is checked (a reason, without the "not exact: " prefix, refuses)
    // and the decoded frames come unconverted, the samples [offset, offset + count) of each.
    bool exact = false;
    std::function<QString(const AVCodecContext *decoder)> checkDecoder;
    std::function<bool(const AVFrame *frame, int offset, int count)> onRawFrames;
    // The encoder failed (not the consumer stopping): the decode ends with "encode failed".
    bool failed = false;
};

// The audio stream a Job decodes: the one of the wished codec and channels, else FFmpeg's best.
int chooseStream(AVFormatContext *format, const Transcoder::Job &job);

// Runs the decode of a Job into the hooks instead of a frame callback.
QString decodeForEncoding(const Transcoder::Job &job, EncodeHooks &hooks);

} // namespace velmora
