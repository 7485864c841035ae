// The signal primitives of lining versions up: a span of a version decoded to mono, the FFT, the
// first difference of an envelope, and the whole-song onset and level envelopes of one version.
#pragma once
#include "audio/transcoder.h"

#include <QtCore/QString>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::align {

using Complex = std::complex<double>;

struct Features
{
    std::vector<float> onset; // spectral flux less its local mean, every 5 ms at 12000 Hz
    std::vector<float> rmsDelta; // first difference of the RMS level, every 5 ms
};

// The span from the Job's start plus offsetMs (a negative offset counts as 0) for lengthMs, cut at
// the Job's own end; rate 0 is 48000 Hz, -1 the source's own. Empty on success, else the decoder's text.
QString decodeMono(const Transcoder::Job &job, int64_t offsetMs, int64_t lengthMs, int rate, std::vector<float> &out);

// A whole file decoded from its first sample: no cut, no further pieces, no disc area, no DSD.
// Only there does a decoding at the source's rate see every sample a decoding at another rate
// is made from.
bool wholeFileJob(const Transcoder::Job &job);

// In place; the length is a power of two. The forward transform is not scaled, the inverse divides by n.
void fft(std::vector<Complex> &buffer, bool inverse);

// The first n / 2 + 1 bins of the forward transform of n real values (n a power of two), not
// scaled; in is left as it was. Arrays from fftBuffer take FFTW's vector code, which others
// cannot: the same input gives the same bins every time it comes through the same kind of array.
void realFft(const double *in, Complex *out, int n);

struct FftFree
{
    void operator()(double *p) const;
};
using FftBuffer = std::unique_ptr<double[], FftFree>;
// Room for count doubles, zeroed, on the boundary FFTW's vector code wants.
FftBuffer fftBuffer(size_t count);

// The periodic Hann window of n points: w[0] = 0, w[j] = 0.5 - 0.5 cos(2 pi j / n).
std::vector<double> periodicHann(int n);

// out[0] = 0, out[i] = in[i] - in[i - 1].
std::vector<float> difference(const std::vector<float> &envelope);

// Both envelopes of the Job's whole span, decoded at 12000 Hz; out is left as it was on an error.
QString features(const Transcoder::Job &job, Features &out);

} // namespace velmora::align
