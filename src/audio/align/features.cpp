#include "features.h"

#include "audio/align/featurebuilder.h"
#include "audio/align/monotap.h"

#include <QtCore/QHash>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>

#include <fftw3.h>

namespace velmora::align {

QString decodeMono(const Transcoder::Job &job, int64_t offsetMs, int64_t lengthMs, int rate, std::vector<float> &out)
{
    Transcoder::Job span = job;
    const int64_t start = job.startMs + std::max<int64_t>(offsetMs, 0);
    int64_t end = start + lengthMs;
    if (job.endMs >= 1 && job.endMs <= end)
        end = job.endMs;
    span.startMs = start;
    span.endMs = end;
    span.rate = rate;
    out.clear();
    return Transcoder::decode(span, [&out](const float *frames, int count) {
        for (int f = 0; f < count; ++f)
            out.push_back((frames[2 * f] + frames[2 * f + 1]) * 0.5f);
        return true;
    });
}

namespace {

// FFTW's plans are made once per size and direction and shared: making one is not thread-safe,
// running one on other arrays is.
std::mutex planMutex;

fftw_plan planFor(int n, bool inverse)
{
    static std::map<std::pair<int, bool>, fftw_plan> plans;
    std::lock_guard<std::mutex> lock(planMutex);
    auto it = plans.find({n, inverse});
    if (it != plans.end())
        return it->second;
    std::vector<Complex> scratch(static_cast<size_t>(n));
    auto *data = reinterpret_cast<fftw_complex *>(scratch.data());
    fftw_plan plan = fftw_plan_dft_1d(n, data, data, inverse ? FFTW_BACKWARD : FFTW_FORWARD,
                                      FFTW_ESTIMATE | FFTW_UNALIGNED);
    plans.emplace(std::make_pair(n, inverse), plan);
    return plan;
}

fftw_plan realPlanFor(int n, bool aligned)
{
    static std::map<std::pair<int, bool>, fftw_plan> plans;
    std::lock_guard<std::mutex> lock(planMutex);
    auto it = plans.find({n, aligned});
    if (it != plans.end())
        return it->second;
    const FftBuffer in = fftBuffer(size_t(n));
    const FftBuffer out = fftBuffer(size_t(n + 2));
    unsigned flags = FFTW_ESTIMATE | FFTW_PRESERVE_INPUT;
    if (!aligned)
        flags |= FFTW_UNALIGNED;
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in.get(), reinterpret_cast<fftw_complex *>(out.get()), flags);
    plans.emplace(std::make_pair(n, aligned), plan);
    return plan;
}

} // namespace

void fft(std::vector<Complex> &buffer, bool inverse)
{
    const size_t n = buffer.size();
    if (n <= 1)
        return;
    auto *data = reinterpret_cast<fftw_complex *>(buffer.data());
    fftw_execute_dft(planFor(int(n), inverse), data, data);
    if (inverse) {
        const double scale = 1.0 / double(n);
        for (Complex &c : buffer)
            c *= scale;
    }
}

void realFft(const double *in, Complex *out, int n)
{
    if (n < 2)
        return;
    auto *input = const_cast<double *>(in); // FFTW keeps it: the plan says so; the cast meets the signature
    auto *bins = reinterpret_cast<fftw_complex *>(out);
    const bool aligned = fftw_alignment_of(input) == 0 && fftw_alignment_of(reinterpret_cast<double *>(out)) == 0;
    fftw_execute_dft_r2c(realPlanFor(n, aligned), input, bins);
}

void FftFree::operator()(double *p) const
{
    fftw_free(p);
}

FftBuffer fftBuffer(size_t count)
{
    FftBuffer buffer(fftw_alloc_real(std::max<size_t>(count, 1)));
    std::fill(buffer.get(), buffer.get() + std::max<size_t>(count, 1), 0.0);
    return buffer;
}

std::vector<double> periodicHann(int n)
{
    std::vector<double> w(size_t(std::max(n, 0)), 0.0);
    for (int j = 1; j < n; ++j)
        w[size_t(j)] = 0.5 - 0.5 * std::cos(2 * M_PI * j / n);
    return w;
}

std::vector<float> difference(const std::vector<float> &envelope)
{
    std::vector<float> out(envelope.size(), 0.0f);
    for (size_t i = 1; i < envelope.size(); ++i)
        out[i] = envelope[i] - envelope[i - 1];
    return out;
}

bool wholeFileJob(const Transcoder::Job &job)
{
    return job.startMs <= 0 && job.endMs <= 0 && job.pieces.isEmpty() && job.isoTrack < 0 && !Transcoder::isDsdSource(job);
}

namespace {

// A whole two-channel PCM file decoded at its own rate and mixed to mono before the filter to
// 12000 Hz, as the measuring of a version makes them; false when the file is not that, so that
// the decoder makes the 12000 Hz frames.
bool plainFeatures(const Transcoder::Job &job, Features &out, QString &error)
{
    if (!wholeFileJob(job))
        return false;
    Transcoder::Job whole = job;
    whole.rate = -1;
    int inRate = 0;
    bool dsd = false;
    whole.onFormat = [&inRate, &dsd, own = job.onFormat](int nativeRate, const QString &codec, int channels) {
        inRate = nativeRate;
        dsd = codec.startsWith(QLatin1String("dsd"), Qt::CaseInsensitive);
        if (own)
            own(nativeRate, codec, channels);
    };
    FeatureBuilder builder;
    std::unique_ptr<MonoTap> tap;
    bool other = false;
    error = Transcoder::decodeWithLayout(whole, [&](const float *frames, int count, const std::vector<int> &ids) {
        if (!tap) {
            if (ids.size() != 2 || dsd || inRate < 1) {
                other = true;
                return false;
            }
            tap = std::make_unique<MonoTap>(inRate, 12000, [&builder](const float *s, int n) { builder.feedMono(s, n); });
        }
        tap->feed(frames, count);
        return true;
    });
    if (other)
        return false;
    if (tap)
        tap->finish();
    if (error.isEmpty() && tap && !tap->ok())
        error = QStringLiteral("the envelopes' resampler failed");
    if (error.isEmpty())
        out = builder.finish();
    return true;
}

} // namespace

QString features(const Transcoder::Job &job, Features &out)
{
    QString error;
    if (plainFeatures(job, out, error))
        return error;
    Transcoder::Job at12k = job;
    at12k.rate = 12000;
    FeatureBuilder builder;
    error = Transcoder::decode(at12k, [&builder](const float *frames, int count) {
        builder.feed(frames, count);
        return true;
    });
    if (!error.isEmpty())
        return error;
    out = builder.finish();
    return {};
}

} // namespace velmora::align
