// Where another version (B) lies against version A: its offset in samples at the comparison's
// rate, its drift, its polarity; found on the waveform around the listener's starting point, or on
// the rhythm and level of the whole song when the waveforms differ.
#pragma once
#include "audio/align/correlation.h"
#include "audio/align/featurelatch.h"
#include "audio/align/features.h"

#include <QtCore/QString>

#include <cstdint>
#include <mutex>

namespace velmora::align {

struct Alignment
{
    bool aligned = false;
    int64_t lag = 0; // samples by which B's material comes later than A's, from the start of A's span
    double slope = 0; // seconds per second of A
    bool beat = false; // from the whole-song features, not the waveform
    double alignPeak = 0;
    double alignSecond = 0;
    bool inverted = false;
    bool ambiguous = false;
    bool drift = false;
    bool mixDiffers = false;
    double driftMsPerMin = 0;
    QString alignError;
};

// A's features, made at most once for all the alignments of one preparation.
struct SharedFeatures
{
    std::once_flag once;
    Features features;
    QString error;
    FeatureLatch *made = nullptr; // when set, A's features may come from there instead of a decoding
};

// madeB, when set, may hand over B's features made elsewhere; they are waited for only when the
// whole-song path needs them.
void alignAt(Alignment &result, const Transcoder::Job &a, const Transcoder::Job &b, int64_t atMs, int rate,
             SharedFeatures *shared, FeatureLatch *madeB = nullptr);

// The steps of alignAt, open to tests.
std::vector<float> decimate12(const std::vector<float> &samples);
struct Refined
{
    int64_t offset = 0; // index in B of the sample matching A's at the point, less its index in A
    bool edge = false;
    QString error;
};
Refined refineAt(const Transcoder::Job &a, const Transcoder::Job &b, int64_t tMs, double coarseSeconds, int radius,
                 int sign, int rate);
// The first best shift of b against a within 0..2*radius; -1 when b is too short or a empty.
int fineSearch(const std::vector<float> &a, const std::vector<float> &b, int radius, int sign, bool *edge);
void alignByBeat(Alignment &result, const Transcoder::Job &a, const Transcoder::Job &b, int rate,
                 SharedFeatures *shared, FeatureLatch *madeB = nullptr);
bool searchSpeed(Alignment &result, const std::vector<float> &envA, const std::vector<float> &envB,
                 double windowSeconds, const DriftFit &reference, const Transcoder::Job &a, int rate);

} // namespace velmora::align
