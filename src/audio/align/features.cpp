#include "features.h"

#include <QtCore/QHash>

#include <cmath>
#include <map>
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
fftw_plan planFor(int n, bool inverse)
{
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, fftw_plan> plans;
    std::lock_guard<std::mutex> lock(mutex);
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

QString features(const Transcoder::Job &job, Features &out)
{
    constexpr int ring = 512;
    constexpr int hop = 60;
    constexpr int levelWindow = 120;
    Transcoder::Job at12k = job;
    at12k.rate = 12000;
    std::vector<float> samples(ring, 0.0f);
    const std::vector<double> window = periodicHann(ring);
    std::vector<Complex> buffer(ring);
    std::vector<float> current(ring / 2, 0.0f), previous(ring / 2, 0.0f);
    bool first = true;
    std::vector<float> rms, flux;
    int64_t counter = 0;
    const QString error = Transcoder::decode(at12k, [&](const float *frames, int count) {
        for (int f = 0; f < count; ++f) {
            samples[size_t(counter % ring)] = (frames[2 * f] + frames[2 * f + 1]) * 0.5f;
            ++counter;
            if (counter >= levelWindow && (counter - levelWindow) % hop == 0) {
                double sum = 0;
                for (int k = 1; k <= levelWindow; ++k) {
                    const double s = samples[size_t((counter - k) % ring)];
                    sum += s * s;
                }
                rms.push_back(float(std::sqrt(sum / levelWindow)));
            }
            if (counter >= ring && (counter - ring) % hop == 0) {
                for (int k = 0; k < ring; ++k)
                    buffer[size_t(k)] = Complex(double(samples[size_t((counter - ring + k) % ring)]) * window[size_t(k)], 0.0);
                fft(buffer, false);
                float frameFlux = 0;
                for (int k = 1; k < ring / 2; ++k) {
                    const float v = float(std::log(1.0 + 1000.0 * std::sqrt(std::norm(buffer[size_t(k)]))));
                    current[size_t(k)] = v;
                    if (!first)
                        frameFlux += std::max(0.0f, v - previous[size_t(k)]);
                }
                first = false;
                flux.push_back(frameFlux);
                std::swap(current, previous);
            }
        }
        return true;
    });
    if (!error.isEmpty())
        return error;
    const size_t n = flux.size();
    std::vector<double> sums(n + 1, 0.0);
    for (size_t i = 0; i < n; ++i)
        sums[i + 1] = sums[i] + flux[i];
    Features result;
    result.onset.resize(n);
    for (size_t j = 0; j < n; ++j) {
        const size_t from = j >= 100 ? j - 100 : 0;
        const size_t to = std::min(n, j + 100);
        result.onset[j] = float(double(flux[j]) - (sums[to] - sums[from]) / double(to - from));
    }
    result.rmsDelta = difference(rms);
    out = std::move(result);
    return {};
}

} // namespace velmora::align
