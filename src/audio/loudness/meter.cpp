/*
 * Measures audio with libebur128 and adds a dynamic range figure worked out here from three-second
 * blocks. Meter takes interleaved float frames over successive feeds and works out its figures
 * when result is called. measureBoth runs the decoder once and, at its first buffer, builds the
 * meters that the source's channel layout and rate call for. A buffer then goes to the track
 * meter, to the album meter if layout and rate match, and, folded to two channels, to the stereo
 * meter. What goes wrong inside that callback is kept in flags, which are turned into the returned
 * text once decoding has ended.
 */
#include "meter.h"


extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <QtCore/QStringList>

#include <algorithm>
#include <cmath>

namespace velmora::loud {

namespace {

// Translates FFmpeg channel ids into the libebur128 roles that decide a channel's weight in the
// loudness sum. LFE channels are left out of that sum, and an id without a case of its own counts
// like a centre channel.
int roleOf(int id)
{
    switch (id) {
    case AV_CHAN_FRONT_LEFT:
        return EBUR128_LEFT;
    case AV_CHAN_FRONT_RIGHT:
        return EBUR128_RIGHT;
    case AV_CHAN_FRONT_CENTER:
        return EBUR128_CENTER;
    case AV_CHAN_LOW_FREQUENCY:
    case AV_CHAN_LOW_FREQUENCY_2:
        return EBUR128_UNUSED;
    case AV_CHAN_BACK_LEFT:
    case AV_CHAN_SIDE_LEFT:
    case AV_CHAN_SURROUND_DIRECT_LEFT:
        return EBUR128_LEFT_SURROUND;
    case AV_CHAN_BACK_RIGHT:
    case AV_CHAN_SIDE_RIGHT:
    case AV_CHAN_SURROUND_DIRECT_RIGHT:
        return EBUR128_RIGHT_SURROUND;
    case AV_CHAN_BACK_CENTER:
        return EBUR128_Mp180;
    default:
        return EBUR128_CENTER;
    }
}

// Nearest whole number, halves to even.
int roundEven(double v)
{
    // Relies on the default floating-point rounding mode: 2.5 gives 2 and 3.5 gives 4.
    return int(std::nearbyint(v));
}

} // namespace

Meter::Meter(const std::vector<int> &layout, int rate, bool loudnessOnly)
    : m_loudnessOnly(loudnessOnly), m_channels(layout.empty() ? 2 : int(layout.size())), m_rate(rate > 0 ? rate : 48000)
{
    const int modes = loudnessOnly ? EBUR128_MODE_I
                                   : EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                         | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK;
    // A null state after a failed init is tolerated: feed then answers false and result leaves its
    // figures at their "none" values.
    m_state = ebur128_init(unsigned(m_channels), static_cast<unsigned long>(m_rate), modes);
    // Three seconds of frames, 132300 at 44100 Hz.
    m_blockFrames = 3 * qint64(m_rate);
    m_blocks.resize(size_t(m_channels));
    m_counted.assign(size_t(m_channels), true);
    // A mono source is heard from both speakers: measured as dual mono it reads as the same music
    // in a two-channel file does.
    if (m_state && m_channels == 1)
        ebur128_set_channel(m_state, 0, EBUR128_DUAL_MONO);
    // Without a layout libebur128 keeps its own default channel map and both channels stay
    // counted.
    if (m_state && !layout.empty() && m_channels > 1) {
        for (int i = 0; i < m_channels; ++i) {
            const int role = roleOf(layout.at(size_t(i)));
            ebur128_set_channel(m_state, unsigned(i), role);
            // A channel left out of the loudness is left out of the DR figure as well.
            m_counted[size_t(i)] = role != EBUR128_UNUSED;
        }
    }
}

Meter::~Meter()
{
    if (m_state)
        ebur128_destroy(&m_state);
}

// count is in frames, so frames must hold count times m_channels samples. An empty buffer is a
// success.
bool Meter::feed(const float *frames, int count)
{
    if (!m_state)
        return false;
    if (count <= 0)
        return true;
    // The library goes first: if it refuses the buffer, the block sums and the frame count below
    // stay as they were.
    if (ebur128_add_frames_float(m_state, frames, size_t(count)) != EBUR128_SUCCESS)
        return false;
    // The frame count is still needed here, as result derives the duration from it.
    if (m_loudnessOnly) {
        m_frames += count;
        return true;
    }
    const float *sample = frames;
    for (int f = 0; f < count; ++f) {
        for (int c = 0; c < m_channels; ++c, ++sample) {
            Block &b = m_blocks[size_t(c)];
            b.blockPeak = std::max(b.blockPeak, std::fabs(*sample));
            b.sumSquares += double(*sample) * double(*sample);
        }
        // m_inBlock outlives the call, so a block may span several feeds. A last block that is not
        // full never reaches the lists, which leaves audio under three seconds without a DR
        // figure.
        if (++m_inBlock == m_blockFrames) {
            for (Block &b : m_blocks) {
                // The factor 2 lifts a sine's RMS to its peak: at amplitude 0.5 the mean square is
                // 0.125, doubled 0.25, and the root is 0.5 again.
                b.rmsList << std::sqrt(2.0 * b.sumSquares / double(m_blockFrames));
                b.peakList << double(b.blockPeak);
                b.sumSquares = 0;
                b.blockPeak = 0;
            }
            m_inBlock = 0;
        }
    }
    m_frames += count;
    return true;
}

// Works out peak over loud RMS in dB for each channel and averages the channels that have a usable
// figure.
int dynamicRange(const QList<QList<double>> &rms, const QList<QList<double>> &peaks)
{
    double sum = 0;
    int values = 0;
    for (int c = 0; c < rms.size(); ++c) {
        QList<double> r = rms.at(c);
        QList<double> p = peaks.value(c);
        if (r.isEmpty() || p.isEmpty())
            continue;
        std::sort(r.begin(), r.end(), std::greater<double>());
        std::sort(p.begin(), p.end(), std::greater<double>());
        // The loudest fifth of the blocks, at least one: 12 blocks give 2.4 and so 2, 13 give 2.6
        // and so 3.
        const int n = std::max(1, roundEven(r.size() * 0.2));
        double squares = 0;
        for (int k = 0; k < n && k < r.size(); ++k)
            squares += r.at(k) * r.at(k);
        const double loudest = std::sqrt(squares / n);
        // The second-highest block peak, so that one stray peak does not set the figure; a lone
        // block has to use its own.
        const double reference = p.size() > 1 ? p.at(1) : p.at(0);
        // A silent channel would need a logarithm or a division by zero, so it is skipped and does
        // not count in the mean either.
        if (loudest <= 0 || reference <= 0)
            continue;
        // A reference of 0.8 over an RMS of 0.2 is a ratio of 4, about 12 dB.
        sum += 20.0 * std::log10(reference / loudest);
        ++values;
    }
    // The RMS is scaled so that a sine reads as its peak; a square wave, a clipped master or a sine
    // sampled beside its crests reads below that, yet it is a figure (no range left), not "none".
    return values > 0 ? std::max(0, roundEven(sum / values)) : -1;
}

Result Meter::result() const
{
    Result r;
    r.secs = double(m_frames) / m_rate;
    if (!m_state)
        return r;
    double value = 0;
    // Silence gives minus infinity here, which is dropped, so lufs stays NaN.
    if (ebur128_loudness_global(m_state, &value) == EBUR128_SUCCESS && std::isfinite(value))
        r.lufs = value;
    if (m_loudnessOnly)
        return r;
    // The range is built from three-second windows, so a shorter piece gets none.
    if (ebur128_loudness_range(m_state, &value) == EBUR128_SUCCESS && std::isfinite(value) && r.secs >= 3.0)
        r.lra = value;
    // Starting at -1 tells "no channel answered", which leaves the peak NaN, from a true 0, which
    // is digital silence. A highest value of 0.5 reads as about -6 dBTP.
    double highest = -1;
    for (int c = 0; c < m_channels; ++c)
        if (ebur128_true_peak(m_state, unsigned(c), &value) == EBUR128_SUCCESS)
            highest = std::max(highest, value);
    if (highest > 0)
        r.peak = 20.0 * std::log10(highest);
    else if (highest == 0)
        r.peak = -std::numeric_limits<double>::infinity();
    QList<QList<double>> rms, peaks;
    for (int c = 0; c < m_channels; ++c) {
        // Uncounted channels are dropped from the DR lists, though the true peak above does take
        // them in.
        if (!m_counted[size_t(c)])
            continue;
        rms << m_blocks[size_t(c)].rmsList;
        peaks << m_blocks[size_t(c)].peakList;
    }
    r.dr = dynamicRange(rms, peaks);
    return r;
}

namespace {

// The source's layout as FFmpeg knows it, or the default one of that many channels.
AVChannelLayout layoutOf(const std::vector<int> &ids)
{
    AVChannelLayout layout{};
    uint64_t mask = 0;
    bool maskable = true;
    for (int id : ids) {
        // An id outside 0 to 63 has no bit in the mask, and shifting by it would be undefined.
        if (id < 0 || id >= 64)
            maskable = false;
        else
            mask |= uint64_t(1) << id;
    }
    // Two equal ids set the same bit, so the layout comes out with fewer channels than ids and is
    // turned down.
    bool ok = maskable && av_channel_layout_from_mask(&layout, mask) == 0 && layout.nb_channels == int(ids.size());
    // A mask layout lists its channels in ascending id order. A stream ordered otherwise, such as
    // right before left, must not pass, or the fold-down would mix the wrong channels.
    for (int i = 0; ok && i < int(ids.size()); ++i)
        ok = int(av_channel_layout_channel_from_index(&layout, unsigned(i))) == ids.at(size_t(i));
    if (!ok) {
        av_channel_layout_uninit(&layout);
        av_channel_layout_default(&layout, int(ids.size()));
    }
    return layout;
}

} // namespace

QString measureBoth(const Transcoder::Job &job, Result *track, Result *stereo, AlbumMeters *album,
                    std::atomic<bool> *stop, int *channels, const std::function<void(double secs)> &progress,
                    int maxChannels, bool loudnessOnly)
{
    Transcoder::Job copy = job;
    // The format callback below takes -1 as "follow the source's rate", with 48000 for DSD and
    // DST.
    if (copy.rate == 0)
        copy.rate = -1;
    // The job's own stop flag wins for the decoder; the audio callback checks the stop parameter
    // in either case.
    if (!copy.stop)
        copy.stop = stop;
    int rate = 48000;
    const auto ownFormat = job.onFormat;
    const int asked = copy.rate;
    // Wraps the caller's callback to learn the rate, which is read when the first buffer builds
    // the meters.
    copy.onFormat = [&rate, asked, ownFormat](int nativeRate, const QString &codec, int ch) {
        if (asked == -1)
            rate = codec.startsWith(QLatin1String("dsd")) || codec == QLatin1String("dst") ? 48000
                                                                                            : (nativeRate < 1 ? 48000 : nativeRate);
        else
            rate = asked < 1 ? 48000 : asked;
        if (ownFormat)
            ownFormat(nativeRate, codec, ch);
    };

    std::unique_ptr<Meter> trackMeter, stereoMeter;
    SwrContext *swr = nullptr;
    std::vector<float> folded;
    bool first = true;
    bool refusedByLimit = false;
    bool accepted = true;
    bool intoAlbum = false;
    int sourceChannels = 0;
    qint64 fed = 0;
    qint64 told = 0;
    const QString error = Transcoder::decodeWithLayout(copy, [&](const float *frames, int count, const std::vector<int> &ids) {
        if (stop && stop->load())
            return false;
        if (first) {
            first = false;
            sourceChannels = int(ids.size());
            // Checked before any meter exists, so a refused track leaves the album untouched. A
            // limit of 0 or less means none.
            if (maxChannels > 0 && maxChannels < sourceChannels) {
                refusedByLimit = true;
                return false;
            }
            trackMeter = std::make_unique<Meter>(ids, rate, loudnessOnly);
            // A two-channel source needs no second meter, as its track result serves as the stereo
            // one.
            if (sourceChannels != 2) {
                stereoMeter = std::make_unique<Meter>(std::vector<int>{}, rate, loudnessOnly);
                AVChannelLayout out{};
                av_channel_layout_default(&out, 2);
                AVChannelLayout in = layoutOf(ids);
                // Mono goes to both sides whole, as dual mono, not 3 dB down as a centre would.
                const bool ok = sourceChannels == 1
                                || (swr_alloc_set_opts2(&swr, &out, AV_SAMPLE_FMT_FLT, rate, &in, AV_SAMPLE_FMT_FLT, rate,
                                                        0, nullptr) >= 0
                                    && swr_init(swr) >= 0);
                av_channel_layout_uninit(&in);
                av_channel_layout_uninit(&out);
                if (!ok)
                    return false;
            }
            if (album) {
                // The first track to get here fixes the album's layout and rate; a later track
                // that differs in either, even in channel order, is not fed to it. This meter
                // takes the full set of figures even when loudnessOnly is set.
                if (!album->main) {
                    album->layout = ids;
                    album->rate = rate;
                    album->main = std::make_unique<Meter>(ids, rate);
                }
                intoAlbum = album->layout == ids && album->rate == rate;
            }
        }
        if (!trackMeter->feed(frames, count) || (intoAlbum && !album->main->feed(frames, count))) {
            accepted = false;
            return false;
        }
        accepted = true;
        if (progress) {
            fed += count;
            // Reports once at least a second of audio has passed since the last report, not for
            // each buffer.
            if (fed - told >= rate) {
                told = fed;
                progress(double(fed) / rate);
            }
        }
        // A stereo meter without a resampler means a mono source, where frames[f] is the whole of
        // frame f.
        if (stereoMeter && !swr) {
            if (folded.size() < 2 * size_t(count))
                folded.resize(2 * size_t(count));
            for (int f = 0; f < count; ++f)
                folded[size_t(2 * f)] = folded[size_t(2 * f + 1)] = frames[f];
            accepted = stereoMeter->feed(folded.data(), count);
            return accepted;
        }
        if (swr) {
            const size_t room = size_t(count) + 32;
            if (folded.size() < 2 * room)
                folded.resize(2 * room);
            uint8_t *out = reinterpret_cast<uint8_t *>(folded.data());
            const uint8_t *in = reinterpret_cast<const uint8_t *>(frames);
            const int converted = swr_convert(swr, &out, int(room), &in, count);
            if (converted < 0) {
                accepted = false;
                return false;
            }
            // Feeds the number of frames the resampler gave out, which need not be count.
            accepted = stereoMeter->feed(folded.data(), converted);
            return accepted;
        }
        return true;
    });
    if (swr)
        swr_free(&swr);
    // The out-values are filled in before the errors are looked at, so they hold what was measured
    // up to a failure.
    const Result own = trackMeter ? trackMeter->result() : Result();
    if (track)
        *track = own;
    if (stereo)
        *stereo = stereoMeter ? stereoMeter->result() : own;
    if (channels)
        *channels = sourceChannels;
    if (!error.isEmpty())
        return error;
    if (refusedByLimit)
        return QStringLiteral("more than %1 channels").arg(maxChannels);
    // A stop leaves accepted true, so the flag is read again to tell it from a normal end.
    if (accepted)
        return stop && stop->load() ? QStringLiteral("stopped") : QString();
    return QStringLiteral("the loudness meter refused the audio");
}

} // namespace velmora::loud
