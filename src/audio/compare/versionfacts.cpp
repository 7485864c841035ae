/*
 * Gathers what is known about each version's sound and turns it into a common rate and playing
 * gains. probe must run first, because measure picks its method from the rate, channels and DSD
 * flag in Info, and commonRate picks the rate from the same facts. measure then fills in loudness,
 * length and peak, in a single decoding spread over several threads where the file allows it,
 * otherwise in separate ones. levelGains works on the resulting numbers alone.
 */
#include "versionfacts.h"

#include "audio/align/featurebuilder.h"
#include "audio/align/monotap.h"
#include "audio/compare/framepipe.h"
#include "audio/align/ratetap.h"
#include "audio/loudness/meter.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace velmora::cmp {

Info probe(const Transcoder::Job &job)
{
    Info info;
    Transcoder::Job head = job;
    // A tenth of a second is enough, since only the format report is wanted and the samples are
    // thrown away.
    head.endMs = job.startMs + 100;
    head.rate = 0;
    head.onFormat = [&info](int sampleRate, const QString &codec, int channels) {
        info.inRate = sampleRate;
        info.dsd = codec.startsWith(QLatin1String("dsd"), Qt::CaseInsensitive);
        info.channels = channels;
    };
    info.error = Transcoder::decode(head, [](const float *, int) { return true; });
    // When the disc's stereo is asked for, more than two channels count as two, which also lets
    // such a job pass the channel test in onePassFits.
    if (job.askDiscStereo && info.channels > 2)
        info.channels = 2;
    // A decoding that ends without error yet reported no rate becomes an error here.
    if (info.inRate < 1 && info.error.isEmpty())
        info.error = QStringLiteral("the format could not be read");
    return info;
}

namespace {

// One decoding can stand in for several only where every rate sees the same source samples from
// the same first one: a whole two-channel PCM file.
bool onePassFits(const Transcoder::Job &job, const Info &info)
{
    return !info.dsd && info.channels == 2 && info.inRate > 0 && align::wholeFileJob(job);
}

// Loudness, peak and envelopes from one decoding at the source's rate. The decoding thread only
// copies frames into the pipes; each use runs on its pipe's thread, and the envelopes' resampling
// and their making on two more, so the longest of them sets the pace, not their sum.
struct OnePass
{
    OnePass(int inRate, int rate, bool withFeatures, const std::atomic<bool> *unwanted)
        : unwanted(unwanted),
          peakTap(inRate, rate,
                  [this](const float *f, int n) {
                      for (int k = 0; k < 2 * n; ++k)
                          peak = std::max(peak, std::fabs(f[k]));
                  }),
          peakPipe(2, [this](const float *f, int n) { peakTap.feed(f, n); }, [this] { peakTap.finish(); }),
          meterPipe(2, [this](const float *f, int n) {
              if (!meter->feed(f, n))
                  refused = true;
          }, {})
    {
        if (withFeatures) {
            // The envelopes take two steps: featurePipe feeds the mono tap, and the tap pushes its
            // output into builderPipe, whose thread feeds the builder.
            builderPipe = std::make_unique<FramePipe>(1, [this](const float *s, int n) { builder.feedMono(s, n); },
                                                      std::function<void()>());
            featureTap =
                std::make_unique<align::MonoTap>(inRate, 12000, [this](const float *s, int n) { builderPipe->push(s, n); });
            featurePipe = std::make_unique<FramePipe>(
                2, [this](const float *f, int n) { featureTap->feed(f, n); }, [this] { featureTap->finish(); });
        }
    }
    // One copy of the decoder's frames, shared by every pipe.
    void push(const float *f, int n)
    {
        if (n <= 0)
            return;
        const auto chunk = std::make_shared<const std::vector<float>>(f, f + 2 * size_t(n));
        // There is no meter when the loudness was already known.
        if (meter)
            meterPipe.push(chunk);
        peakPipe.push(chunk);
        if (featurePipe && !givenUp) {
            // Once set, givenUp stays set: frames skipped in between would leave a gap in the
            // envelopes, so they are dropped for good.
            givenUp = unwanted && unwanted->load();
            if (!givenUp)
                featurePipe->push(chunk);
        }
    }
    void close()
    {
        // The order matters for the last two: the tap's finish, handed to featurePipe, can still
        // push into builderPipe, so builderPipe closes after it. The results are read only once
        // this has returned.
        meterPipe.close();
        peakPipe.close();
        if (featurePipe)
            featurePipe->close();
        if (builderPipe)
            builderPipe->close();
    }
    bool ok() const { return !broken && peakTap.ok() && (!featureTap || featureTap->ok()); }

    const std::atomic<bool> *unwanted; // read on the decoding thread
    bool givenUp = false; // the envelopes were left unfinished; decoding thread only
    // Set on the decoding thread before the first push, unless the loudness is known; fed on the
    // meter pipe's thread after.
    std::unique_ptr<loud::Meter> meter;
    bool started = false; // the first frames came; decoding thread only
    bool broken = false; // the decoder gave other than two channels; decoding thread only
    bool refused = false; // written by the meter pipe's thread, read after close
    float peak = 0; // written by the peak pipe's thread, read after close
    align::FeatureBuilder builder; // fed by the builder pipe's thread, read after close
    align::RateTap peakTap;
    FramePipe peakPipe;
    FramePipe meterPipe;
    // Members are destroyed in reverse order, so featurePipe goes before the tap it feeds, and the
    // tap before the builderPipe it pushes into.
    std::unique_ptr<FramePipe> builderPipe;
    std::unique_ptr<align::MonoTap> featureTap;
    std::unique_ptr<FramePipe> featurePipe;
};

// The loudness pass of a whole two-channel track with the peak and envelopes beside it; false
// when the decoder's frames were not what the probe promised, so that each use decodes on its own.
bool measureOnce(const Transcoder::Job &job, int rate, Info &info, const std::function<void(double)> &progress,
                 std::atomic<bool> *stop, MeasureExtras *extras, bool &done)
{
    // While done is false nothing has been written to info and the caller may start again by the
    // other way. Once it is true the return value is final, including a stop or a decoder error.
    done = false;
    Transcoder::Job copy = job;
    copy.rate = -1;
    if (!copy.stop)
        copy.stop = stop;
    int meterRate = 48000;
    // The job's own listener is wrapped, not replaced, so it still hears the format.
    copy.onFormat = [&meterRate, own = job.onFormat](int nativeRate, const QString &codec, int ch) {
        meterRate = nativeRate < 1 ? 48000 : nativeRate;
        if (own)
            own(nativeRate, codec, ch);
    };
    OnePass pass(info.inRate, rate, extras && extras->features, extras ? extras->featuresUnwanted : nullptr);
    const int64_t hintMs = extras ? extras->lengthHintMs : 0;
    const bool known = extras && std::isfinite(extras->knownLufs);
    int64_t fed = 0, told = 0;
    const QString error = Transcoder::decodeWithLayout(copy, [&](const float *frames, int count, const std::vector<int> &ids) {
        if (stop && stop->load())
            return false;
        if (!pass.started) {
            // The taps were built for two channels at the probed rate; other frames would be
            // misread, so the pass ends here.
            if (ids.size() != 2 || meterRate != info.inRate) {
                pass.broken = true;
                return false;
            }
            pass.started = true;
            // The meter needs the channel layout, which first arrives with these frames, and it
            // must exist before the first push.
            if (!known)
                pass.meter = std::make_unique<loud::Meter>(ids, meterRate, true);
        }
        pass.push(frames, count);
        fed += count;
        // Reports about once per second of decoded audio, and only when a length hint gives
        // something to divide by.
        if (progress && hintMs > 0 && fed - told >= meterRate) {
            told = fed;
            progress(std::min(double(fed) * 1000.0 / meterRate / double(hintMs), 1.0));
        }
        return true;
    });
    pass.close();
    if (pass.broken || !pass.ok())
        return false;
    done = true;
    // Tested before the error so that a stopped run leaves no error text behind.
    if (stop && stop->load())
        return false;
    if (!error.isEmpty()) {
        info.error = error;
        return false;
    }
    // With the loudness known the length comes from the frame count: 441000 frames at 44100 give
    // 10000 ms.
    if (known && pass.started) {
        info.lufs = extras->knownLufs;
        info.durMs = fed * 1000 / meterRate;
    } else {
        // A known loudness also lands here when no frame came; no meter was made then, so an empty
        // decoding is reported as an error.
        if (!pass.meter || pass.refused) {
            info.error = QStringLiteral("the loudness meter refused the audio");
            return false;
        }
        const loud::Result taken = pass.meter->result();
        info.lufs = taken.lufs;
        info.durMs = int64_t(taken.secs * 1000.0);
    }
    if (extras && extras->features && !pass.givenUp) {
        *extras->features = pass.builder.finish();
        extras->featuresMade = true;
    }
    if (extras)
        extras->onePass = true;
    // A peak of 0.5 gives about -6 dB. Silence gives minus infinity, which levelGains leaves out
    // of its peak check.
    info.peakDb = pass.peak > 0 ? 20.0 * std::log10(double(pass.peak)) : -std::numeric_limits<double>::infinity();
    if (progress)
        progress(1.0);
    return true;
}

} // namespace

// Without a fitting single pass this decodes for loudness first, unless it is known, and then
// again at the given rate for the peak. False with an empty error means it was stopped.
bool measure(const Transcoder::Job &job, int rate, Info &info, const std::function<void(double)> &progress,
             std::atomic<bool> *stop, MeasureExtras *extras)
{
    if (onePassFits(job, info)) {
        bool done = false;
        const bool ok = measureOnce(job, rate, info, progress, stop, extras, done);
        if (done)
            return ok;
    }
    const int64_t spanMs = job.endMs > job.startMs ? job.endMs - job.startMs : 0;
    const bool known = extras && std::isfinite(extras->knownLufs);
    if (known) {
        info.lufs = extras->knownLufs;
    } else {
        loud::Result track, stereo;
        const QString loudError = loud::measureBoth(
            job, &track, &stereo, nullptr, stop, nullptr,
            [&](double secs) {
                if (progress && spanMs > 0)
                    progress(0.5 * std::min(secs * 1000.0 / double(spanMs), 1.0));
            },
            0, true);
        if (stop && stop->load())
            return false;
        if (!loudError.isEmpty()) {
            info.error = loudError;
            return false;
        }
        // The stereo result is preferred when it has any length; only NaN rejects it, so minus
        // infinity still counts as a measurement.
        const loud::Result &taken = stereo.secs > 0 && !std::isnan(stereo.lufs) ? stereo : track;
        info.lufs = taken.lufs;
        info.durMs = int64_t(taken.secs * 1000.0);
    }

    Transcoder::Job atRate = job;
    atRate.rate = rate;
    // The frame callback below does not look at stop, so the job has to carry it to the decoder.
    atRate.stop = stop;
    // With a known loudness durMs has not been measured yet, so the job's span or the hint serves
    // instead. The value only drives the progress.
    const int64_t lengthMs = known ? (spanMs > 0 ? spanMs : extras->lengthHintMs) : info.durMs;
    const int64_t expected = lengthMs > 0 ? lengthMs * rate / 1000 : 0;
    const double from = known ? 0.0 : 0.5; // the share of the progress the loudness took
    float peak = 0;
    int64_t frames = 0;
    const QString error = Transcoder::decode(atRate, [&](const float *samples, int count) {
        for (int k = 0; k < 2 * count; ++k)
            peak = std::max(peak, std::fabs(samples[k]));
        const int64_t before = frames;
        frames += count;
        // Reports when the count crosses a multiple of 262144 frames, not on every block.
        if (progress && expected > 0 && frames / 262144 != before / 262144)
            progress(frames >= expected ? 1.0 : from + (1.0 - from) * (double(frames) / double(expected)));
        return true;
    });
    if (stop && stop->load())
        return false;
    if (!error.isEmpty()) {
        info.error = error;
        return false;
    }
    // No loudness pass ran to notice an empty track or to measure its length, so both are done
    // here.
    if (known) {
        if (frames == 0) {
            info.error = QStringLiteral("no audio could be decoded");
            return false;
        }
        info.durMs = frames * 1000 / rate;
    }
    info.peakDb = peak > 0 ? 20.0 * std::log10(double(peak)) : -std::numeric_limits<double>::infinity();
    if (progress)
        progress(1.0);
    return true;
}

// Rates divisible by 11025 (44100, 88200) form one family, others (48000, 96000) the second, and
// DSD counts with the first. The first family wins when both occur. The result is 0 when no
// version has a usable rate.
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
    // An empty list of playable rates sets no limit, so the family's top rate is taken as it is.
    if (playable.empty() || std::find(playable.begin(), playable.end(), target) != playable.end())
        return target;
    int best = 0;
    for (int r : playable)
        if (inFamily(r))
            best = std::max(best, r);
    if (best > 0)
        return best;
    // Nothing in the family is playable, so the highest rate of the other kind serves: 44100
    // material with 48000 and 96000 playable gets 96000.
    for (int r : playable)
        best = std::max(best, r);
    return best > 0 ? best : 0;
}

// Mode 0 brings all to the quietest, mode 1 to the loudest, mode 3 changes nothing, and other
// values go 1 dB below the quietest. For -14 and -9 LUFS the gains are 0 and -5, then +5 and 0,
// and for the last case -1 and -6.
Levels levelGains(int mode, const std::vector<double> &lufs, const std::vector<double> &peaks)
{
    Levels levels;
    levels.gains.assign(lufs.size(), 0.0);
    if (lufs.empty() || mode == 3)
        return levels;
    bool any = false;
    double low = 0, high = 0;
    for (double l : lufs) {
        // A version without a finite loudness neither sets the reference nor gets a matching gain.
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
    // Matching to the loudest is not turned down to fit: the gains stay as computed and refused
    // tells the caller they would exceed the ceiling.
    if (mode == 1) {
        levels.refused = true;
        return levels;
    }
    // Brings the loudest peak down to -0.3 dB: at +1.2 the pad is -1.5. Every version gets the
    // same pad, so the level differences between them stay as they were.
    levels.padDb = -(loudest + 0.3);
    for (double &g : levels.gains)
        g += levels.padDb;
    return levels;
}

} // namespace velmora::cmp
