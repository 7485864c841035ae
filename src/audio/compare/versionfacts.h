// What a comparison must know of each version before it plays them in step: its format (from the
// first 100 ms), its loudness, length and sample peak at the comparison's rate; and from those the
// common rate and the gains of the four level modes.
#pragma once
#include "audio/align/features.h"
#include "audio/transcoder.h"

#include <QtCore/QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace velmora::cmp {

struct Info
{
    int inRate = 0;
    bool dsd = false;
    int channels = 0; // at most 2 when the Job asks for the disc's stereo mix
    double lufs = std::numeric_limits<double>::quiet_NaN();
    double peakDb = std::numeric_limits<double>::quiet_NaN(); // minus infinity for digital silence
    int64_t durMs = 0;
    QString error;
};

// What one measuring may make besides the facts, and how it went.
struct MeasureExtras
{
    align::Features *features = nullptr; // when set, the whole-song envelopes are made too
    // Set by another thread once nothing will wait for the envelopes: their making stops there.
    const std::atomic<bool> *featuresUnwanted = nullptr;
    int64_t lengthHintMs = 0; // the expected length, for progress when the Job has no end
    // The loudness the library measured of this very track with the same meter; when it is a
    // number the meter is not run again.
    double knownLufs = std::numeric_limits<double>::quiet_NaN();
    bool featuresMade = false; // features were filled (not when given up)
    bool onePass = false; // one decoding served loudness, peak and envelopes
};

Info probe(const Transcoder::Job &job);
// Loudness and length, then the sample peak at rate (the loudness taken from extras when known);
// progress goes from 0 to 1. False when stopped or failed (error says why, unless stopped by the
// flag). A whole two-channel PCM track is decoded once, at its own rate, and brought to the comparison rate and to the envelopes'
// rate beside the loudness meter; anything else is decoded once per use.
bool measure(const Transcoder::Job &job, int rate, Info &info, const std::function<void(double)> &progress,
             std::atomic<bool> *stop, MeasureExtras *extras = nullptr);

// Level modes: 0 the quietest untouched, 1 the loudest untouched, 2 all 1 dB under the quietest,
// 3 no matching.
struct Levels
{
    std::vector<double> gains; // dB per version, A B C
    double padDb = 0; // added to every gain; never positive
    bool refused = false; // the loudest untouched would push a peak past the ceiling
};

int commonRate(const std::vector<Info> &versions, const std::vector<int> &playable);
Levels levelGains(int mode, const std::vector<double> &lufs, const std::vector<double> &peaks);

} // namespace velmora::cmp
