// Two performances of one work lined up by their harmony: the pitch-class profile (chroma) of a
// performance every 46 ms, and the monotonic path through two of them by dynamic time warping in a
// band around the diagonal, as matching moments.
#pragma once
#include "audio/transcoder.h"

#include <QtCore/QString>

#include <array>
#include <atomic>
#include <utility>
#include <vector>

namespace velmora::perfwarp {

struct Chroma
{
    std::vector<std::array<float, 12>> frames; // A, A#, B, C ... G#; unit length after smoothing
    double hopMs = 1024.0 / 22050.0 * 1000.0;
};

struct Warp
{
    std::vector<std::pair<double, double>> points; // (ms in A, ms in B), strictly increasing in both
    double cost = 1;
    QString error;
};

QString chroma(const Transcoder::Job &job, Chroma &out, std::atomic<bool> *stop);
Warp warp(const Chroma &a, const Chroma &b);

} // namespace velmora::perfwarp
