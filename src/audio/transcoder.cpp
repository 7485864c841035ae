/*
 * Decodes audio files, disc tracks and raw DSD into blocks of samples for a callback, converting
 * the rate and cutting to a time range on the way. Each decoding entry point sets up one
 * FlacStream, which holds the resampler, the cut counters and the stop and end flags, and a
 * read-and-decode loop pushes frames into it. The output rate must be settled before the first
 * push, because the limit is counted in output samples. The pieces of one job share the stream, so
 * counters and resampler carry over, and a single null push at the end flushes what the resampler
 * still holds. Errors travel as text; an empty text means success or a stop requested by the
 * callback.
 */
#include "audio/transcoder.h"

#include "audio/discs/cdimage.h"
#include "audio/discs/dvdaudio.h"
#include "audio/discs/sacd.h"
#include "audio/encodehooks.h"
#include "audio/flacheader.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>
#include <numeric>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
}

namespace velmora {

namespace {

// FFmpeg polls this during blocking I/O, and a nonzero answer makes the pending call fail. It may
// run many times per read, so it only compares values and takes no lock.
int interruptCallback(void *opaque)
{
    const auto *g = static_cast<const Transcoder::OpenGuard *>(opaque);
    if (g->stop && g->stop->load())
        return 1;
    // The deadline is an absolute av_gettime() time in microseconds, not a duration; 0 switches
    // the test off.
    if (g->deadlineUs != 0 && av_gettime() > g->deadlineUs)
        return 1;
    // A counter that has moved away from the expected value means the request was superseded, so
    // the input is given up without a separate stop flag.
    if (g->generation && g->generation->load() != g->expected)
        return 1;
    return 0;
}

// Closes any input openSource made, a DVD-Audio LPCM input with its reader.
void closeSource(AVFormatContext **context)
{
    ::closeInput(context);
}

// Closes the input on each return path of decodeFile. The reopen after a refused seek stores its
// context in the same member, so that one is covered as well.
struct SourceCloser
{
    AVFormatContext *context = nullptr;
    ~SourceCloser() { closeSource(&context); }
};

// FFmpeg's free functions take the address of a pointer and null it. The deleters pass the address
// of their own parameter, which is enough because unique_ptr forgets the pointer itself.
struct CodecContextFreer
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFreer
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFreer
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

// Must run between allocating the resampler and swr_init, which is when the options take effect.
// phase_shift is an exponent, so 12 asks for 4096 filter phases. The chain stops at the first
// refused option, and a refusal is logged without failing the decode.
void applyQualityOptions(SwrContext *swr)
{
    const bool ok = av_opt_set_int(swr, "filter_size", 64, 0) >= 0
                    && av_opt_set_int(swr, "phase_shift", 12, 0) >= 0
                    && av_opt_set_double(swr, "cutoff", 0.98, 0) >= 0
                    && av_opt_set_int(swr, "exact_rational", 1, 0) >= 0
                    && av_opt_set_sample_fmt(swr, "internal_sample_fmt", AV_SAMPLE_FMT_FLTP, 0) >= 0;
    if (!ok)
        qWarning().noquote()
            << QStringLiteral("[transcoder] resampler quality options not accepted — default filter");
}

// The layout a frame's samples are in; an unspecified order becomes FFmpeg's default order.
AVChannelLayout layoutOf(const AVChannelLayout &in)
{
    // The result belongs to the caller, who must pass it to av_channel_layout_uninit. A frame
    // without a channel count is taken as stereo, and a failed copy falls back to the default
    // order for the same count.
    AVChannelLayout out{};
    if (in.nb_channels <= 0)
        av_channel_layout_default(&out, 2);
    else if (in.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&out, in.nb_channels);
    else if (av_channel_layout_copy(&out, &in) < 0)
        av_channel_layout_default(&out, in.nb_channels);
    return out;
}

// The sample stream of one decode call: resamples what the decoders produce, applies the cuts
// and delivers to the caller's callback.
struct FlacStream
{
    // Null until the first frame arrives, because the input format is taken from that frame and
    // not from the container. Still null after decoding, it tells the callers that there is
    // nothing to flush.
    SwrContext *resampler = nullptr;
    bool stopped = false; // a frame callback answered false
    const Transcoder::FrameCallback *onFrames = nullptr;
    const Transcoder::LayoutFrameCallback *onLayoutFrames = nullptr;
    int outChannels = 2;
    // Channel identifiers in the order the samples are interleaved, refilled when the output
    // layout is chosen and handed along with each layout callback.
    std::vector<int> channelIds;
    // convertAndDeliver casts the output to float, so this has to stay a packed float format
    // unless that cast changes with it.
    int outFormat = AV_SAMPLE_FMT_FLT;
    // Rate of the latest usable frame. The final flush has no frame to ask, so it uses this to
    // turn the resampler's delay into a buffer size.
    int inRate = 48000;
    AVChannelLayout outLayout{};
    int builtOutFormat = -1, builtOutRate = 0, builtInChannels = 0, builtInFormat = -1,
        builtInRate = 0;
    int rebuilds = 0;
    std::function<void(SwrContext *)> configure;
    // Skips after the resampler and the limit are counted at this rate, so changing it once they
    // are computed would move the cut.
    int outRate = 48000;
    bool hq = false;
    bool keepRate = false;
    bool exact = false; // the pass-through mode of encoding; decoding never sets it
    EncodeHooks *hooks = nullptr; // set by the encoding forms only
    // Source samples still to drop before the resampler, whereas skipOut counts output samples to
    // drop after it. Both run down to zero and may span several frames.
    int64_t skipIn = 0;
    int64_t skipOut = 0;
    // Compared with delivered, so it is a running total over all pieces and not the length of the
    // current one; -1 means no end.
    int64_t limit = -1;
    int64_t delivered = 0;
    // Set when a block would pass the limit. It ends the current piece only, while stopped ends
    // the whole job.
    bool ended = false;
    std::vector<uint8_t> outBuffer; // reused between frames

    FlacStream() = default;
    FlacStream(const FlacStream &) = delete;
    FlacStream &operator=(const FlacStream &) = delete;
    ~FlacStream()
    {
        swr_free(&resampler);
        av_channel_layout_uninit(&outLayout);
    }

    // Replaces the resampler for a new input format and keeps outLayout, so the caller goes on
    // seeing the same channels. On failure the resampler is left null, and the next push then
    // takes the first-frame path again.
    bool build(const AVChannelLayout &inLayout, int inFormat, int rate)
    {
        swr_free(&resampler);
        if (swr_alloc_set_opts2(&resampler, &outLayout, AVSampleFormat(outFormat), outRate,
                                const_cast<AVChannelLayout *>(&inLayout), AVSampleFormat(inFormat),
                                rate, 0, nullptr)
            < 0)
            return false;
        // The options have to be set here, after allocation and before swr_init, or the filter
        // would be built without them.
        if (configure)
            configure(resampler);
        if (swr_init(resampler) < 0) {
            swr_free(&resampler);
            return false;
        }
        // Recorded only once the resampler works; push compares the input values with each frame
        // to notice a change of format in mid-stream.
        builtOutFormat = outFormat;
        builtOutRate = outRate;
        builtInChannels = inLayout.nb_channels;
        builtInFormat = inFormat;
        builtInRate = rate;
        return true;
    }

    // Exact mode: the decoded samples go on unconverted, cut in source samples.
    bool pushExact(const AVFrame *frame)
    {
        // A null frame is the flush request. Nothing is buffered in this mode, so there is nothing
        // to hand out.
        if (!frame)
            return true;
        // In this mode outRate equals the source rate, so skipOut counts source samples. With
        // skipOut at 1000 and a frame of 4096, the hook gets offset 1000 and count 3096.
        const int64_t drop = std::min<int64_t>(skipOut, frame->nb_samples);
        skipOut -= drop;
        int64_t count = frame->nb_samples - drop;
        // With a limit of 10000 and 8192 delivered, a block of 4096 would reach 12288, so it is
        // cut to 1808 samples and the piece ends.
        if (limit >= 0 && delivered + count > limit) {
            ended = true;
            count = std::max<int64_t>(0, limit - delivered);
        }
        if (count <= 0)
            return true;
        if (!hooks->onRawFrames(frame, int(drop), int(count))) {
            stopped = true;
            return false;
        }
        delivered += count;
        return true;
    }

    // Takes one decoded frame, or null to flush. False means either that the callback stopped or
    // that conversion failed; callers tell the two apart by the stopped flag.
    bool push(const AVFrame *frame)
    {
        if (hooks && hooks->exact)
            return pushExact(frame);
        if (!frame) {
            if (!resampler)
                return true;
            // Null input makes swr_convert give out the samples held back in its filter, which
            // would otherwise be missing from the end.
            return convertAndDeliver(nullptr, 0);
        }
        if (!resampler) {
            AVChannelLayout in = layoutOf(frame->ch_layout);
            av_channel_layout_uninit(&outLayout);
            // The layout callback gets the source's own channels, the plain one gets a stereo mix.
            // The choice is made on the first frame, and a successful rebuild later keeps it.
            if (onLayoutFrames)
                av_channel_layout_copy(&outLayout, &in);
            else
                av_channel_layout_default(&outLayout, 2);
            outChannels = outLayout.nb_channels;
            channelIds.clear();
            for (int i = 0; i < outChannels; ++i)
                channelIds.push_back(int(av_channel_layout_channel_from_index(&outLayout, i)));
            if (hq)
                configure = &applyQualityOptions;
            const bool ok = build(in, frame->format, frame->sample_rate);
            av_channel_layout_uninit(&in);
            if (!ok)
                return false;
        } else if (frame->ch_layout.nb_channels != builtInChannels
                   || frame->format != builtInFormat || frame->sample_rate != builtInRate) {
            // Checked before the rebuild, so that one malformed frame does not tear down a working
            // resampler.
            if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 || frame->format < 0)
                return true;
            AVChannelLayout in = layoutOf(frame->ch_layout);
            const bool ok = build(in, frame->format, frame->sample_rate);
            av_channel_layout_uninit(&in);
            ++rebuilds;
            // A format that cannot be converted costs this frame only; decoding goes on, and the
            // next frame tries to build again.
            if (!ok)
                return true;
        }
        // Needed after the first-frame path too: layoutOf turns a missing channel count into
        // stereo, so the build can succeed for a frame that has no channels to read.
        if (frame->ch_layout.nb_channels <= 0 || frame->sample_rate <= 0 || frame->format < 0)
            return true;
        inRate = frame->sample_rate;

        const int64_t drop = std::min<int64_t>(skipIn, frame->nb_samples);
        skipIn -= drop;
        const uint8_t *in[AV_NUM_DATA_POINTERS] = {};
        const int bytes = av_get_bytes_per_sample(AVSampleFormat(frame->format));
        const bool planar = av_sample_fmt_is_planar(AVSampleFormat(frame->format));
        const int planes = planar ? frame->ch_layout.nb_channels : 1;
        // Bytes from one sample to the next within a plane. Packed 16-bit stereo steps 2 * 2 = 4
        // bytes, planar float steps 4 in each channel's own plane.
        const int64_t step = planar ? bytes : int64_t(bytes) * frame->ch_layout.nb_channels;
        std::vector<const uint8_t *> extended;
        const uint8_t **inData = in;
        // The fixed array has room for AV_NUM_DATA_POINTERS planes. Planar audio with more
        // channels needs a longer list, which is why the source pointers come from extended_data
        // and not data.
        if (planes > AV_NUM_DATA_POINTERS) {
            extended.resize(size_t(planes));
            inData = extended.data();
        }
        for (int p = 0; p < planes; ++p)
            inData[p] = frame->extended_data[p] + drop * step;
        // The count can be 0 when skipIn swallows the whole frame. The pointer list is still not
        // null, so swr_convert does not take this for a flush.
        return convertAndDeliver(inData, int(frame->nb_samples - drop));
    }

    bool convertAndDeliver(const uint8_t **in, int inCount)
    {
        // Upper bound for the output: delayed plus new input, scaled up, with 64 samples to spare.
        // 1024 samples from 44100 to 48000 Hz with no delay give 1115 + 64 = 1179.
        const int64_t capacity =
            av_rescale_rnd(swr_get_delay(resampler, inRate) + inCount, outRate, inRate, AV_ROUND_UP)
            + 64;
        // Size of one sample across all channels, so 8 bytes for float stereo. Offsets and buffer
        // sizes below are multiples of it.
        const int sampleBytes = av_get_bytes_per_sample(AVSampleFormat(outFormat)) * outChannels;
        if (outBuffer.size() < size_t(capacity * sampleBytes))
            outBuffer.resize(size_t(capacity * sampleBytes));
        uint8_t *out = outBuffer.data();
        const int produced = swr_convert(resampler, &out, int(capacity), in, inCount);
        if (produced < 0)
            return false;
        // Normal while the filter is still filling; the samples come out with a later frame or the
        // flush.
        if (produced == 0)
            return true;
        int64_t count = produced;
        const int64_t skip = std::min(skipOut, count);
        skipOut -= skip;
        count -= skip;
        const uint8_t *data = out + skip * sampleBytes;
        // A block that lands exactly on the limit does not set ended. The next block does, is cut
        // to zero samples and never reaches the callback.
        if (limit >= 0 && delivered + count > limit) {
            ended = true;
            count = std::max<int64_t>(0, limit - delivered);
        }
        if (count <= 0)
            return true;
        const auto *frames = reinterpret_cast<const float *>(data);
        bool more = true;
        if (onLayoutFrames)
            more = (*onLayoutFrames)(frames, int(count), channelIds);
        else if (onFrames)
            more = (*onFrames)(frames, int(count));
        // The refused block is not added to delivered. The stopped flag makes the callers report
        // an empty text instead of an error.
        if (!more) {
            stopped = true;
            return false;
        }
        delivered += count;
        return true;
    }
};

int64_t frameTime(const AVFrame *frame)
{
    // The result can still be AV_NOPTS_VALUE when neither timestamp is known, so callers must test
    // for it.
    return frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
}

// The sample at rate where a cut's end lies: on the CD frame itself when there is one.
int64_t cutSample(int64_t ms, int64_t cdFrame, int rate)
{
    // A CD has 75 frames a second, which milliseconds cannot hit exactly. Frame 100 at 44100 Hz is
    // sample 58800, while the same place given as 1333 ms would be sample 58785.
    return cdFrame >= 0 ? av_rescale_rnd(cdFrame, rate, 75, AV_ROUND_NEAR_INF)
                        : av_rescale_rnd(ms, rate, 1000, AV_ROUND_NEAR_INF);
}

// Where the first frame of a cut lies against the wanted start: sets skipIn (so that a resampled
// cut starts on a sample that both rates share) and skipOut (output samples before the start).
void trimFirstFrame(FlacStream &s, const AVFrame *frame, const AVStream *stream,
                    const AVFormatContext *format, const Transcoder::Job &job)
{
    // Without a timestamp the frame cannot be placed, so both skips stay as they are and sound
    // starts with this frame.
    const int64_t ts = frameTime(frame);
    if (ts == AV_NOPTS_VALUE || frame->sample_rate <= 0)
        return;
    const int frameRate = frame->sample_rate;
    int64_t target = cutSample(job.startMs, job.cdStartFrame, s.outRate);
    // Timestamps include the container's start offset while the job counts from zero, so the
    // offset is added to the target.
    if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0)
        target += av_rescale_rnd(format->start_time, s.outRate, AV_TIME_BASE, AV_ROUND_NEAR_INF);
    const AVRational tb = stream->time_base;
    int64_t p = av_rescale_q_rnd(ts, tb, AVRational{1, frameRate}, AV_ROUND_NEAR_INF);
    const int64_t p0 = p;
    // Only a time base of one tick per sample gives the exact sample number. With a coarser one
    // the rounded position could not be aligned reliably, so skipIn is left alone.
    if (tb.num == 1 && tb.den == frameRate) {
        s.skipIn = 0;
        // Any resampled start, not only at a chosen rate: a session begun at a seek must lie on
        // the samples a decode from the top has there, not a fraction of a sample off them.
        if (p > 0) {
            // Both rates share a sample once every period input samples. From 44100 to 48000 Hz
            // the gcd is 300 and the period 147: a frame at sample 1000 skips 29 to reach 1029,
            // which is output sample 1120.
            const int64_t period = frameRate / std::gcd(frameRate, s.outRate);
            if (period > 1) {
                s.skipIn = (period - p % period) % period;
                p += s.skipIn;
            }
        }
    }
    // Time of the first sample that enters the resampler, the skipped input included, so that
    // skipOut covers only what is left before the target. A frame that starts after the target
    // skips nothing.
    const double seconds = double(p - p0) / frameRate + double(ts) * av_q2d(tb);
    const int64_t out = std::llround(seconds * s.outRate);
    if (out < target)
        s.skipOut = target - out;
}

QString unfinishedOrReadError(const QString &path, int64_t position)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("read error mid-file");
    // Looks at up to 4 MiB around the failure, beginning 2 MiB before it: a failure at 3 MiB reads
    // from 1 MiB to 5 MiB. A path QFile cannot open gets the plain read error.
    const int64_t from = std::max<int64_t>(0, position - 2097152);
    if (!f.seek(from))
        return QStringLiteral("read error mid-file");
    const QByteArray data = f.read(4194304);
    // A file still being copied holds a long run of zero bytes where its data has not arrived.
    if (data.contains(QByteArray(65536, '\0')))
        return QStringLiteral("This file looks unfinished, is it still copying?");
    return QStringLiteral("read error mid-file");
}

void applyKeepRate(FlacStream &s, const QString &codecName, int sampleRate)
{
    if (!s.keepRate)
        return;
    // FFmpeg gives DSD streams a rate in bytes per channel, such as 352800, which is no useful PCM
    // rate, so DSD goes to 48000 Hz instead of keeping its own.
    if (codecName.startsWith(QLatin1String("dsd")) || codecName == QLatin1String("dst"))
        s.outRate = 48000;
    else
        s.outRate = sampleRate > 0 ? sampleRate : 48000;
}


// Decodes one file or one cut of it into the stream. With continuing set, the output rate, the
// callbacks about the format and the encoder's opening are left as the first piece settled them.
// The resampler is not flushed here, so pieces join without a break.
QString decodeFile(const Transcoder::Job &job, FlacStream &s, bool continuing)
{
    // The context keeps a pointer to the guard and polls it during I/O. Declared before source,
    // the guard is destroyed after the input is closed.
    Transcoder::OpenGuard guard;
    guard.stop = job.stop;
    guard.deadlineUs = job.openTimeoutUs >= 1 ? av_gettime() + job.openTimeoutUs : 0;
    SourceCloser source;
    if (Transcoder::openSource(&source.context, job.path, guard) < 0)
        return QStringLiteral("could not open the file");
    AVFormatContext *format = source.context;
    if (avformat_find_stream_info(format, nullptr) < 0)
        return QStringLiteral("could not read the stream info");

    const int index = chooseStream(format, job);
    if (index < 0)
        return QStringLiteral("no audio stream in the file");
    AVStream *stream = format->streams[index];
    const AVCodecParameters *par = stream->codecpar;
    const AVCodec *decoder = avcodec_find_decoder(par->codec_id);
    const int channels = par->ch_layout.nb_channels;

    if (!continuing) {
        const QString decoderName = decoder ? QString::fromLatin1(decoder->name) : QString();
        if (job.onStream)
            job.onStream(decoderName, channels);
        QString codecName = decoderName;
        // WavPack can carry DSD under its ordinary decoder name. The changed name must be in place
        // before the rate rules below, which recognise DSD by its "dsd" prefix.
        if (codecName == QLatin1String("wavpack") && par->format == AV_SAMPLE_FMT_FLTP
            && par->bits_per_raw_sample == 8)
            codecName = QStringLiteral("dsd_wavpack");
        applyKeepRate(s, codecName, par->sample_rate);
        if (s.hooks && s.hooks->wantRate > 0 && s.hooks->openAtRate) {
            // A PCM source is never raised in rate; DSD becomes PCM at 48000 Hz at most.
            const int wish = s.hooks->wantRate;
            const int source = par->sample_rate;
            // A wish of 96000 on a 44100 Hz source gives 44100. For DSD a wish of 96000 gives
            // 48000, and a wish of 44100 is kept.
            int rate = wish < source ? wish : source;
            if (codecName.startsWith(QLatin1String("dsd")) || codecName == QLatin1String("dst")
                || source < 1)
                rate = wish >= 48000 ? 48000 : wish;
            s.outRate = rate;
            s.hq = rate > 0 && rate != 48000;
            // The encoder opens once the real rate is known and before any sample is pushed.
            // Clearing the hook afterwards ensures it runs only once.
            const QString failed = s.hooks->openAtRate(rate);
            s.hooks->openAtRate = nullptr;
            if (!failed.isEmpty())
                return failed;
        }
        if (job.onFormat)
            job.onFormat(par->sample_rate, codecName, channels);
    }

    if (!decoder)
        return QStringLiteral("no decoder for this format");
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), par) < 0)
        return QStringLiteral("could not open the decoder");
    // Lets the decoder interpret packet timestamps, on which the placing of the first frame
    // depends.
    codec->pkt_timebase = stream->time_base;
    AVDictionary *options = nullptr;
    // Decoders without a downmix option leave the entry in the dictionary; this is not an error,
    // and the entry is freed after opening.
    if (job.askDiscStereo)
        av_dict_set(&options, "downmix", "stereo", 0);
    const int opened = avcodec_open2(codec.get(), decoder, &options);
    av_dict_free(&options);
    if (opened < 0)
        return QStringLiteral("could not open the decoder");
    // Checked after avcodec_open2 because the decoder's real sample format is known only then.
    // Setting outRate to the source rate makes the cut count source samples, as pushExact expects.
    if (s.hooks && s.hooks->exact) {
        const QString reason = s.hooks->checkDecoder(codec.get());
        if (!reason.isEmpty())
            return QStringLiteral("not exact: ") + reason;
        if (!continuing) {
            s.outRate = codec->sample_rate;
            s.hq = false;
            s.keepRate = false;
        }
    }

    bool skipMode = false;
    if (job.startMs >= 1) {
        // Stream index -1 makes the seek use microseconds, so 2500 ms becomes 2500000. The
        // backward flag lands at or before the start, and trimFirstFrame removes the surplus.
        int64_t target = job.startMs * 1000;
        if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0)
            target += format->start_time;
        if (av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD) >= 0) {
            avcodec_flush_buffers(codec.get());
        } else {
            // Some inputs refuse to seek: open them again and drop frames up to the start.
            closeSource(&source.context);
            format = nullptr;
            // The open decoder is kept, so the stream at the same index must still have its codec.
            // Old format and stream pointers died with the closed context and are fetched anew
            // below.
            const bool reopened = Transcoder::openSource(&source.context, job.path, guard) >= 0
                                  && avformat_find_stream_info(source.context, nullptr) >= 0
                                  && unsigned(index) < source.context->nb_streams
                                  && source.context->streams[index]->codecpar->codec_id
                                         == decoder->id;
            if (!reopened)
                return QStringLiteral("this file cannot be seeked");
            format = source.context;
            stream = format->streams[index];
            qInfo().noquote() << QStringLiteral("[transcoder] the file refused a seek to")
                              << job.startMs << QStringLiteral("ms; decoding from the top:")
                              << job.path;
            avcodec_flush_buffers(codec.get());
            skipMode = true;
        }
    }

    const bool hasCut = job.endMs > job.startMs;
    int64_t cutSamples =
        hasCut ? av_rescale_rnd(job.endMs - job.startMs, s.outRate, 1000, AV_ROUND_NEAR_INF) : 0;
    // With CD frames, the length is the difference of two rounded positions and not a rounded
    // length. A track's end and the next one's start then fall on the same sample, with no gap or
    // overlap.
    if (hasCut && (job.cdStartFrame >= 0 || job.cdEndFrame >= 0))
        cutSamples = cutSample(job.endMs, job.cdEndFrame, s.outRate) - cutSample(job.startMs, job.cdStartFrame, s.outRate);
    if (continuing) {
        s.skipOut = 0;
        s.ended = false;
        // Delivered already counts the earlier pieces. After 480000 samples, a further piece of 10
        // s at 48000 Hz ends at 960000.
        s.limit = s.delivered + cutSamples;
    } else if (hasCut) {
        s.limit = cutSamples;
    }

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    if (!packet || !frame)
        return QStringLiteral("out of memory");

    // Stays false while frames before the start are dropped, so the trimming applies to the first
    // frame that is really pushed.
    bool pushedOnce = false;
    QString failure;
    // Runs every decoded frame through the first-frame trimming and into the stream; false ends
    // the decode with `failure` set (empty for a stop).
    auto handleFrame = [&]() -> bool {
        if (!pushedOnce) {
            if (skipMode) {
                const int64_t ts = frameTime(frame.get());
                // After a refused seek the timestamps are the only way to find the start, so a
                // frame without one ends the decode.
                if (ts == AV_NOPTS_VALUE || frame->sample_rate <= 0) {
                    failure = QStringLiteral("this file cannot be seeked");
                    return false;
                }
                int64_t target =
                    av_rescale_rnd(job.startMs, frame->sample_rate, 1000, AV_ROUND_NEAR_INF);
                if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0)
                    target += av_rescale_rnd(format->start_time, frame->sample_rate, AV_TIME_BASE,
                                             AV_ROUND_NEAR_INF);
                const int64_t position = av_rescale_q_rnd(
                    ts, stream->time_base, AVRational{1, frame->sample_rate}, AV_ROUND_NEAR_INF);
                // Keeps the frame before the one that holds the start. With a target of 44100 and
                // frames of 1024, the frame at 41984 is dropped (44032 <= 44100) and the one at
                // 43008 is kept; trimming then removes the 1092 surplus samples.
                if (position + 2 * int64_t(frame->nb_samples) <= target)
                    return true;
            }
            trimFirstFrame(s, frame.get(), stream, format, job);
        }
        if (!s.push(frame.get())) {
            failure = s.stopped ? QString() : QStringLiteral("encode failed");
            return false;
        }
        pushedOnce = true;
        return true;
    };

    while (!s.stopped && !s.ended) {
        const int rc = av_read_frame(format, packet.get());
        // Some demuxers return another error code at the end of the data. End of file without an
        // I/O error therefore counts as a normal end.
        if (rc == AVERROR_EOF || (rc < 0 && format->pb && avio_feof(format->pb) && !format->pb->error))
            break;
        if (rc < 0) {
            const int64_t position = format->pb ? std::max<int64_t>(0, avio_tell(format->pb)) : 0;
            return unfinishedOrReadError(job.path, position);
        }
        if (packet->stream_index != index) {
            av_packet_unref(packet.get());
            continue;
        }
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        // A packet the decoder rejects is skipped, so damage costs only its own sound. If nothing
        // decodes at all, runDecode notices through delivered.
        if (sent < 0)
            continue;
        while (!s.ended && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const bool ok = handleFrame();
            av_frame_unref(frame.get());
            if (!ok)
                return failure;
        }
    }
    // A null packet makes the decoder give out the frames it still holds. After a stop or a
    // reached limit they are not wanted.
    if (!s.stopped && !s.ended) {
        avcodec_send_packet(codec.get(), nullptr);
        while (!s.ended && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const bool ok = handleFrame();
            av_frame_unref(frame.get());
            if (!ok)
                return failure;
        }
    }
    return {};
}

// Plays the main file and then the further pieces through one stream, up to the first error or
// stop.
QString decodeTrack(const Transcoder::Job &job, FlacStream &s)
{
    QString result = decodeFile(job, s, false);
    for (const Transcoder::Piece &piece : job.pieces) {
        if (!result.isEmpty() || s.stopped)
            break;
        Transcoder::Job part = job;
        part.path = piece.path;
        part.startMs = piece.startMs;
        part.endMs = piece.endMs;
        part.pieces.clear();
        result = decodeFile(part, s, true);
    }
    return result;
}

// Feeds raw DSD bytes to FFmpeg's decoder. One byte holds eight 1-bit samples of a channel, so the
// byte rate serves as the sample rate: 2822400 Hz DSD is 352800.
QString decodeDsdStream(const Transcoder::Job &job, const Transcoder::DsdSource &source,
                        FlacStream &s)
{
    const int channels = source.channels < 1 ? 2 : source.channels;
    if (s.keepRate)
        s.outRate = 48000;
    if (s.hooks && s.hooks->wantRate > 0 && s.hooks->openAtRate) {
        const int rate = s.hooks->wantRate >= 48000 ? 48000 : s.hooks->wantRate;
        s.outRate = rate;
        s.hq = rate != 48000;
        const QString failed = s.hooks->openAtRate(rate);
        s.hooks->openAtRate = nullptr;
        if (!failed.isEmpty())
            return failed;
    }
    if (job.onFormat)
        job.onFormat(source.byteRate, QStringLiteral("dsd_msbf"), channels);
    const AVCodec *decoder = avcodec_find_decoder(AV_CODEC_ID_DSD_MSBF);
    if (!decoder)
        return QStringLiteral("no DSD decoder available");
    CodecContextPtr codec(avcodec_alloc_context3(decoder));
    if (!codec)
        return QStringLiteral("out of memory");
    av_channel_layout_default(&codec->ch_layout, channels);
    codec->sample_rate = source.byteRate;
    if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return QStringLiteral("could not open the DSD decoder");

    // The offset counts bytes over all channels: 1000 ms of stereo at 352800 is 705600. Rounding
    // down before multiplying keeps it on a whole group of channels and not past the start.
    if (job.startMs > 0 && source.seekFrame)
        source.seekFrame(uint64_t(channels)
                         * uint64_t(av_rescale_rnd(job.startMs, source.byteRate, 1000, AV_ROUND_DOWN)));
    if (job.endMs > job.startMs)
        s.limit = av_rescale_rnd(job.endMs - job.startMs, s.outRate, 1000, AV_ROUND_NEAR_INF);

    PacketPtr packet(av_packet_alloc());
    FramePtr frame(av_frame_alloc());
    // The size is a multiple of the channel count, so a full block never splits a channel group.
    // At 352800 bytes a second it holds about 93 ms.
    const int blockBytes = channels * 32768;
    std::vector<char> block(static_cast<size_t>(blockBytes));
    if (!packet || !frame)
        return QStringLiteral("out of memory");

    // Pushes what the decoder holds; false ends the decode with `failure` (empty for a stop).
    QString failure;
    auto drainDecoder = [&]() -> bool {
        while (!s.ended && avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const bool ok = s.push(frame.get());
            av_frame_unref(frame.get());
            if (!ok) {
                failure = s.stopped ? QString() : QStringLiteral("encode failed");
                return false;
            }
        }
        return true;
    };

    while (!s.stopped && !s.ended) {
        const int n = source.read ? source.read(block.data(), blockBytes) : 0;
        // Zero and negative counts both end the stream; the decoder is then drained as at a normal
        // end.
        if (n <= 0)
            break;
        // The packet gets its own buffer because FFmpeg needs padding after the data, which the
        // reused block does not have.
        if (av_new_packet(packet.get(), n) < 0)
            return QStringLiteral("out of memory");
        std::memcpy(packet->data, block.data(), size_t(n));
        const int sent = avcodec_send_packet(codec.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent < 0)
            continue;
        if (!drainDecoder())
            return failure;
    }
    if (!s.stopped && !s.ended) {
        avcodec_send_packet(codec.get(), nullptr);
        if (!drainDecoder())
            return failure;
    }
    return QString();
}

QString decodeSacd(const Transcoder::Job &job, FlacStream &s)
{
    // DSD always has to be converted to PCM, so a pass-through of the decoded samples is refused
    // before the disc is opened.
    if (s.exact)
        return QStringLiteral("not exact: DSD");
    const QByteArray path = job.path.toUtf8();
    std::FILE *iso = std::fopen(path.constData(), "rb");
    if (!iso)
        return QStringLiteral("could not open the SACD ISO");
    // Declared before the reader that uses the file, so the file is closed after the reader is
    // gone.
    const std::unique_ptr<std::FILE, int (*)(std::FILE *)> closer(iso, &std::fclose);
    sacd::Disc disc;
    if (!sacd::open(disc, path.toStdString()))
        return QStringLiteral("not a valid SACD ISO");
    const sacd::Area &area = disc.areas[job.isoArea == 1 ? 1 : 0];
    if (!area.valid || job.isoTrack < 0 || job.isoTrack >= area.tracks.size())
        return QStringLiteral("this SACD area/track is unavailable");
    sacd::TrackReader reader;
    if (!reader.open(iso, area, job.isoTrack))
        return QStringLiteral("could not read the SACD track");
    Transcoder::DsdSource source;
    source.channels = area.channels < 1 ? 2 : area.channels;
    source.byteRate = int(area.sampleRate / 8);
    // The lambdas hold the reader by reference, which is valid because decodeDsdStream finishes
    // before this function returns.
    source.read = [&reader](char *buffer, int length) { return int(reader.read(buffer, length)); };
    source.seekFrame = [&reader](uint64_t offset) { return reader.seekFrame(offset); };
    return decodeDsdStream(job, source, s);
}

// Output rate rules shared by both entry points.
void prepareRate(const Transcoder::Job &job, FlacStream &s)
{
    // A job rate of -1 keeps the source's rate, settled later when the codec is known. Another
    // positive rate is used with the finer filter, and the rest, 48000 included, means 48000 Hz
    // with the default filter.
    s.outRate = 48000;
    if (job.rate == -1)
        s.keepRate = true;
    else if (job.rate > 0 && job.rate != 48000) {
        s.outRate = job.rate;
        s.hq = true;
    }
}

QString runDecode(const Transcoder::Job &job, FlacStream &s)
{
    prepareRate(job, s);
    const QString result = job.isoTrack < 0 ? decodeTrack(job, s) : decodeSacd(job, s);
    // Tested before the error text, so a stop asked for by the callback is never reported as a
    // failure.
    if (s.stopped)
        return QString();
    if (!result.isEmpty())
        return result;
    // Skipped when the limit was reached, as the held samples lie after the cut. It comes before
    // the delivered test because a very short file may give its only samples here.
    if (s.resampler && !s.ended && !s.push(nullptr) && !s.stopped)
        return QStringLiteral("decode failed");
    // A file that opens but yields no sound at all is not a decode that worked.
    if (s.delivered == 0 && !s.stopped)
        return QStringLiteral("no sound could be decoded from the file");
    return QString();
}

} // namespace

// Prefers the first audio stream whose decoder name matches, ignoring case, and whose channel
// count fits; a wanted count of 0 fits any. Without a match it falls back to FFmpeg's best stream,
// and the result is negative when there is no audio.
int chooseStream(AVFormatContext *format, const Transcoder::Job &job)
{
    if (!job.wantCodec.isEmpty()) {
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVCodecParameters *par = format->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            const AVCodec *dec = avcodec_find_decoder(par->codec_id);
            if (!dec || QString::fromLatin1(dec->name).compare(job.wantCodec, Qt::CaseInsensitive) != 0)
                continue;
            if (job.wantChannels != 0 && par->ch_layout.nb_channels != job.wantChannels)
                continue;
            return int(i);
        }
    }
    return av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
}

// The stream only points into hooks, which outlives the call. In exact mode samples go to
// onRawFrames and onFrames is not used.
QString decodeForEncoding(const Transcoder::Job &job, EncodeHooks &hooks)
{
    FlacStream s;
    s.hooks = &hooks;
    s.exact = hooks.exact;
    if (hooks.onFrames)
        s.onFrames = &hooks.onFrames;
    return runDecode(job, s);
}

// Gives resamplers built elsewhere the same filter; like the internal use, it must come before
// swr_init.
void Transcoder::applyResamplerQuality(SwrContext *swr)
{
    applyQualityOptions(swr);
}

QString Transcoder::decode(const Job &job, const FrameCallback &onFrames)
{
    FlacStream s;
    s.onFrames = &onFrames;
    return runDecode(job, s);
}

// Samples keep the source's channels, and the callback is told which they are; decode mixes to
// stereo instead.
QString Transcoder::decodeWithLayout(const Job &job, const LayoutFrameCallback &onFrames)
{
    FlacStream s;
    s.onLayoutFrames = &onFrames;
    return runDecode(job, s);
}

// Like runDecode, but the caller supplies the bytes. A source that yields nothing gives an empty
// text here, not an error.
QString Transcoder::decodeDsd(const Job &job, const DsdSource &source, const FrameCallback &onFrames)
{
    FlacStream s;
    s.onFrames = &onFrames;
    prepareRate(job, s);
    const QString result = decodeDsdStream(job, source, s);
    if (s.stopped)
        return QString();
    if (!result.isEmpty())
        return result;
    if (s.resampler && !s.ended && !s.push(nullptr) && !s.stopped)
        return QStringLiteral("decode failed");
    return QString();
}

namespace {

// A crafted file must not make FFmpeg reach out (a playlist naming URLs) or read it as something
// no library track is: only the containers of the library's music and discs, and only local
// files, whole or as byte ranges of an image. The DVD-Audio LPCM input is our own I/O.
constexpr const char *kSourceFormats = "flac,wav,w64,aiff,ape,wv,mov,mp3,ogg,asf,aac,dsf,iff,matroska,"
                                       "mpegts,mpeg,s16le,mlp,truehd,ac3,eac3,dts";
// The list also applies to nested access, so file must be present for subfile and concat to reach
// the data beneath them.
constexpr const char *kSourceProtocols = "file,subfile,concat";

// Takes over the options and frees them on success and failure alike. A null format lets FFmpeg
// probe the content, still within the whitelist.
int openWhitelisted(AVFormatContext **context, const QString &url, const AVInputFormat *format,
                    AVDictionary *options)
{
    av_dict_set(&options, "format_whitelist", kSourceFormats, 0);
    av_dict_set(&options, "protocol_whitelist", kSourceProtocols, 0);
    const int rc = avformat_open_input(context, url.toUtf8().constData(), format, &options);
    av_dict_free(&options);
    if (rc < 0)
        *context = nullptr; // a failed open frees the context
    return rc;
}

} // namespace

// The context is allocated here, and not by avformat_open_input, so that the interrupt check
// already works while opening. The guard must outlive the context. On failure the context is null
// and the result a negative FFmpeg error.
int Transcoder::openSource(AVFormatContext **context, const QString &path, OpenGuard &guard)
{
    *context = avformat_alloc_context();
    if (!*context)
        return AVERROR(ENOMEM);
    (*context)->interrupt_callback.callback = &interruptCallback;
    (*context)->interrupt_callback.opaque = &guard;
    if (dvdaudio::isLpcmUrl(path)) {
        const int rc = dvdaudio::openLpcmInput(context, path);
        if (rc < 0 && *context) {
            avformat_free_context(*context);
            *context = nullptr;
        }
        return rc;
    }
    // These are URLs and not file names, so the checks below that look at a file on disk are
    // skipped for them.
    const bool byteRanges = path.startsWith(QLatin1String("subfile,")) || path.startsWith(QLatin1String("concat:"));
    // A raw audio-CD image is 16-bit stereo at 44100 Hz with no header: FFmpeg is told so.
    const QString lower = path.toLower();
    // Null when FFmpeg was built without this demuxer; the image then goes through normal probing.
    const AVInputFormat *raw = av_find_input_format("s16le");
    if (!byteRanges && raw
        && (lower.endsWith(QLatin1String(".img")) || lower.endsWith(QLatin1String(".bin"))
            || lower.endsWith(QLatin1String(".mdf")))
        && cdimage::looksLikeAudioCd(path)) {
        AVDictionary *options = nullptr;
        av_dict_set(&options, "sample_rate", "44100", 0);
        av_dict_set(&options, "ch_layout", "stereo", 0);
        return openWhitelisted(context, path, raw, options);
    }
    // A FLAC whose padding block understates the zeros after it is opened through a URL that
    // skips them; only a regular file is looked at, as the check reads the head of what it is given.
    QString target = path;
    // The path handed on may differ from the one given, but callers keep the original for messages
    // and for opening again.
    if (!byteRanges && QFileInfo(path).isFile())
        target = checkFlacHeader(path);
    return openWhitelisted(context, target, nullptr, nullptr);
}

// Judges by the track number and file extension alone, without opening anything, so DSD inside
// another container such as WavPack is not recognised here.
bool Transcoder::isDsdSource(const Job &job)
{
    if (job.isoTrack >= 0)
        return true;
    const QString lower = job.path.toLower();
    return lower.endsWith(QLatin1String(".dsf")) || lower.endsWith(QLatin1String(".dff"));
}

} // namespace velmora
