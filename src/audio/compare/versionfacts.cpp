#include "versionfacts.h"

#include "audio/align/featurebuilder.h"
#include "audio/compare/framepipe.h"
#include "audio/compare/ratetap.h"
#include "audio/loudness/meter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora::cmp {

Info probe(const Transcoder::Job &job)
{
    Info info;
    Transcoder::Job head = job;
    head.endMs = job.startMs + 100;
    head.rate = 0;
    head.onFormat = [&info](int sampleRate, const QString &codec, int channels) {
        info.inRate = sampleRate;
        info.dsd = codec.startsWith(QLatin1String("dsd"), Qt::CaseInsensitive);
        info.channels = channels;
    };
    info.error = Transcoder::decode(head, [](const float *, int) { return true; });
    if (job.askDiscStereo && info.channels > 2)
        info.channels = 2;
    if (info.inRate < 1 && info.error.isEmpty())
        info.error = QStringLiteral("the format could not be read");
    return info;
}

namespace {

// One decoding can stand in for several only where every rate sees the same source samples from
// the same first one: a whole two-channel PCM file, no cut, no further pieces, no disc area.
bool onePassFits(const Transcoder::Job &job, const Info &info)
{
    return !info.dsd && info.channels == 2 && info.inRate > 0 && job.startMs <= 0 && job.endMs <= 0
           && job.pieces.isEmpty() && job.isoTrack < 0 && !Transcoder::isDsdSource(job);
}

// Peak and envelopes made from the frames the loudness meter sees. The taps run on their pipes'
// threads; the decoding thread only copies frames into the pipes.
struct OnePass
{
    OnePass(int inRate, int rate, bool withFeatures)
        : peakTap(inRate, rate,
                  [this](const float *f, int n) {
                      for (int k = 0; k < 2 * n; ++k)
                          peak = std::max(peak, std::fabs(f[k]));
                      frames += n;
                  }),
          peakPipe(2, [this](const float *f, int n) { peakTap.feed(f, n); }, [this] { peakTap.finish(); })
    {
        if (withFeatures) {
            featureTap = std::make_unique<RateTap>(inRate, 12000, [this](const float *f, int n) { builder.feed(f, n); });
            featurePipe = std::make_unique<FramePipe>(
                2, [this](const float *f, int n) { featureTap->feed(f, n); }, [this] { featureTap->finish(); });
        }
    }
    void push(const float *f, int n)
    {
        peakPipe.push(f, n);
        if (featurePipe)
            featurePipe->push(f, n);
    }
    void close()
    {
        peakPipe.close();
        if (featurePipe)
            featurePipe->close();
    }
    bool ok() const { return !broken && peakTap.ok() && (!featureTap || featureTap->ok()); }

    bool broken = false; // the decoder gave other than two channels at the probed rate
    float peak = 0; // written by the peak pipe's thread, read after close
    int64_t frames = 0;
    align::FeatureBuilder builder; // fed by the feature pipe's thread, read after close
    RateTap peakTap;
    FramePipe peakPipe;
    std::unique_ptr<RateTap> featureTap;
    std::unique_ptr<FramePipe> featurePipe;
};

} // namespace

bool measure(const Transcoder::Job &job, int rate, Info &info, const std::function<void(double)> &progress,
             std::atomic<bool> *stop, MeasureExtras *extras)
{
    const int64_t spanMs = job.endMs > job.startMs ? job.endMs - job.startMs : 0;
    const bool once = onePassFits(job, info);
    std::unique_ptr<OnePass> pass;
    if (once)
        pass = std::make_unique<OnePass>(info.inRate, rate, extras && extras->features);
    const int64_t hintMs = extras ? extras->lengthHintMs : 0;
    loud::Result track, stereo;
    const QString loudError = loud::measureBoth(
        job, &track, &stereo, nullptr, stop, nullptr,
        [&](double secs) {
            if (!progress)
                return;
            if (spanMs > 0)
                progress((once ? 1.0 : 0.5) * std::min(secs * 1000.0 / double(spanMs), 1.0));
            else if (once && hintMs > 0)
                progress(std::min(secs * 1000.0 / double(hintMs), 1.0));
        },
        0, true,
        once ? loud::FrameTap([&pass](const float *frames, int count, const std::vector<int> &ids) {
            if (ids.size() != 2)
                pass->broken = true;
            else if (!pass->broken)
                pass->push(frames, count);
        })
             : loud::FrameTap());
    if (pass)
        pass->close();
    if (stop && stop->load())
        return false;
    if (!loudError.isEmpty()) {
        info.error = loudError;
        return false;
    }
    const loud::Result &taken = stereo.secs > 0 && !std::isnan(stereo.lufs) ? stereo : track;
    info.lufs = taken.lufs;
    info.durMs = int64_t(taken.secs * 1000.0);

    if (pass && pass->ok()) {
        if (extras && extras->features) {
            *extras->features = pass->builder.finish();
            extras->featuresMade = true;
        }
        if (extras)
            extras->onePass = true;
        const float peak = pass->peak;
        info.peakDb = peak > 0 ? 20.0 * std::log10(double(peak)) : -std::numeric_limits<double>::infinity();
        if (progress)
            progress(1.0);
        return true;
    }

    Transcoder::Job atRate = job;
    atRate.rate = rate;
    atRate.stop = stop;
    const int64_t expected = info.durMs > 0 ? info.durMs * rate / 1000 : 0;
    float peak = 0;
    int64_t frames = 0;
    const QString error = Transcoder::decode(atRate, [&](const float *samples, int count) {
        for (int k = 0; k < 2 * count; ++k)
            peak = std::max(peak, std::fabs(samples[k]));
        const int64_t before = frames;
        frames += count;
        if (progress && expected > 0 && frames / 262144 != before / 262144)
            progress(frames >= expected ? 1.0 : 0.5 + 0.5 * (double(frames) / double(expected)));
        return true;
    });
    if (stop && stop->load())
        return false;
    if (!error.isEmpty()) {
        info.error = error;
        return false;
    }
    info.peakDb = peak > 0 ? 20.0 * std::log10(double(peak)) : -std::numeric_limits<double>::infinity();
    if (progress)
        progress(1.0);
    return true;
}

int commonRate(const std::vector<Info> &versions, const std::vector<int> &playable)
{
    bool cdFamily = false, studioFamily = false;
    for (const Info &v : versions) {
        if (v.dsd)
            cdFamily = true;
        else if (v.inRate > 0)
            (v.inRate % 11025 == 0 ? cdFamily : studioFamily) = true;
    }
    int target = 0;
    if (cdFamily)
        target = 352800;
    else if (studioFamily)
        target = 384000;
    else
        return 0;
    const auto inFamily = [&](int r) {
        return r > 0 && (cdFamily ? r % 11025 == 0 && r <= 352800 : r % 11025 != 0 && r <= 384000);
    };
    if (playable.empty() || std::find(playable.begin(), playable.end(), target) != playable.end())
        return target;
    int best = 0;
    for (int r : playable)
        if (inFamily(r))
            best = std::max(best, r);
    if (best > 0)
        return best;
    for (int r : playable)
        best = std::max(best, r);
    return best > 0 ? best : 0;
}

Levels levelGains(int mode, const std::vector<double> &lufs, const std::vector<double> &peaks)
{
    Levels levels;
    levels.gains.assign(lufs.size(), 0.0);
    if (lufs.empty() || mode == 3)
        return levels;
    bool any = false;
    double low = 0, high = 0;
    for (double l : lufs) {
        if (!std::isfinite(l))
            continue;
        low = any ? std::min(low, l) : l;
        high = any ? std::max(high, l) : l;
        any = true;
    }
    if (!any)
        return levels;
    const double reference = mode == 0 ? low : mode == 1 ? high : low - 1.0;
    for (size_t i = 0; i < lufs.size(); ++i)
        if (std::isfinite(lufs[i]))
            levels.gains[i] = reference - lufs[i];
    bool anyPeak = false;
    double loudest = 0;
    for (size_t i = 0; i < levels.gains.size() && i < peaks.size(); ++i) {
        if (!std::isfinite(peaks[i]))
            continue;
        const double resulting = peaks[i] + levels.gains[i];
        loudest = anyPeak ? std::max(loudest, resulting) : resulting;
        anyPeak = true;
    }
    if (!anyPeak || loudest <= -0.3)
        return levels;
    if (mode == 1) {
        levels.refused = true;
        return levels;
    }
    levels.padDb = -(loudest + 0.3);
    for (double &g : levels.gains)
        g += levels.padDb;
    return levels;
}

} // namespace velmora::cmp
