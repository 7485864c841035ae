// The offset between two envelopes by normalised cross-correlation, whether its peak stands out,
// and the straight line of offsets (intercept and drift) through window after window of two
// whole-song envelopes.
#pragma once
#include <vector>

namespace velmora::align {

struct Peak
{
    int lag = 0; // -maxLag .. +maxLag, in envelope values
    double peak = 0; // |correlation| at the best match, 0..1
    double second = 0; // the best |correlation| more than 20 values away; 0 when none
    int secondLag = 0;
    int sign = 1; // -1: one signal is the other upside down
    bool ok = false;
};

struct DriftFit
{
    bool ok = false;
    double intercept = 0; // seconds the same material lies later in the second envelope, at time 0
    double slope = 0; // seconds per second of the first envelope
    int windows = 0;
    int inliers = 0;
    int rival = 0; // points on another line clearly apart from the fitted one
    bool ambiguous = false;
};

// Lag k: the start of a matches b at index maxLag + k.
Peak xcorr(const std::vector<float> &a, const std::vector<float> &b, int maxLag);
bool isClear(const Peak &peak);
// Envelopes at 200 values per second.
DriftFit fitDrift(const std::vector<float> &first, const std::vector<float> &second, double windowSeconds,
                  double lagSeconds);

} // namespace velmora::align
