// The player of everything FFmpeg decodes: opening the source and the output, the decode and
// write loop, the pieces of one track and the gapless joins.
#include "audio/audioengine.h"

#include "audio/discs/cdimage.h"
#include "audio/filefacts.h"
#include "audio/playbackinput.h"

#include "common/ffmpeglog.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

using velmora::DeviceCaps;
using velmora::OpenResult;
using velmora::OutputFormat;

namespace {

// The steady clock does not move when the system time is changed. Only differences between two
// readings mean anything.
qint64 nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// On an output that keeps no time of its own, the decoder runs at most this far ahead of the wall
// clock, and refills once it is down to the second figure.
constexpr qint64 kLeadUs = 300000;
// Has to stay below kLeadUs; the distance between the two is what gets written in one go after a
// wait.
constexpr qint64 kRefillBelowUs = 100000;

// DSD2048 at 48 kHz as FFmpeg decodes it (an eighth of its bit rate), far above any PCM rate.
constexpr int kHighestSourceRate = 12288000;

// Lets one comparison cover packed and planar samples alike: FLTP and FLT both give FLT.
AVSampleFormat packedOf(AVSampleFormat f)
{
    return av_get_packed_sample_fmt(f);
}

} // namespace

// What the resampler was built for; each decoded frame is compared with it.
struct SoundShape
{
    // Owned here and freed by the destructor, so a copied SoundShape would free it twice.
    AVChannelLayout outLayout{};
    AVSampleFormat outFormat = AV_SAMPLE_FMT_NONE;
    int outRate = 0;
    int inChannels = 0;
    AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
    int inRate = 0;
    // Goes up with each rebuild, so decodePacket can tell from a changed count that the sound
    // changed shape.
    int rebuilt = 0;

    ~SoundShape() { av_channel_layout_uninit(&outLayout); }

    // Rebuilds the resampler when the frame's shape differs from what it was made for.
    bool follow(SwrContext *&swr, const AVFrame *frame)
    {
        const int ch = frame->ch_layout.nb_channels;
        const auto fmt = AVSampleFormat(frame->format);
        // The usual case: nothing has changed and the running resampler is kept.
        if (ch == inChannels && fmt == inFormat && frame->sample_rate == inRate)
            return true;
        // Damaged data can yield a frame without channels, rate or a known format. It is refused
        // before the resampler sees it.
        if (ch < 1 || frame->sample_rate < 1 || fmt <= AV_SAMPLE_FMT_NONE || fmt >= AV_SAMPLE_FMT_NB)
            return false;
        AVChannelLayout in{};
        // An unspecified order states only how many channels there are, so the default layout for
        // that number stands in, such as stereo for 2.
        if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, ch);
        else
            av_channel_layout_copy(&in, &frame->ch_layout);
        AVChannelLayout out{};
        if (outLayout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&out, outLayout.nb_channels);
        else
            av_channel_layout_copy(&out, &outLayout);
        SwrContext *fresh = nullptr;
        const int r = swr_alloc_set_opts2(&fresh, &out, outFormat, outRate, &in, fmt, frame->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        // The new resampler is complete before the old one is freed, so a failure leaves the old
        // one and its recorded shape in use.
        if (r < 0 || !fresh || swr_init(fresh) < 0) {
            swr_free(&fresh);
            return false;
        }
        swr_free(&swr);
        swr = fresh;
        ++rebuilt;
        inChannels = ch;
        inFormat = fmt;
        inRate = frame->sample_rate;
        return true;
    }
};

// Everything one file play holds, released on every way out.
struct AudioEngine::FilePlay
{
    int gen = 0;
    // fmt, dec, swr, packet and frame are owned by this object. stream only points into fmt, so it
    // has to be set again whenever fmt is exchanged.
    AVFormatContext *fmt = nullptr;
    int streamIndex = -1;
    AVStream *stream = nullptr;
    AVCodecContext *dec = nullptr;
    SwrContext *swr = nullptr;
    SoundShape shape;
    AVChannelLayout srcLayout{};
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    std::vector<uint8_t> buffer;

    // The parts of the track in playing order. There is always at least one once decodeAndPlay has
    // set it up, and each offsetMs is where the part begins in the track.
    QList<TrackPiece> pieces;
    int pieceIndex = 0;
    QString url;
    // Both ends are on the time line of the current URL, not of the track. An end of 0 or below
    // means there is no cut and the URL plays to its end.
    qint64 pieceStart = 0;
    qint64 pieceEnd = 0;
    QString decoderName;
    int channelHint = 0;
    bool fromDsd = false;
    bool stereoDownmix = false;
    bool timesFromFirstFrame = false;
    qint64 fileMs = 0;

    int outRate = 0;
    int outChannels = 0;
    int bytesPerSample = 4;
    int outValidBits = 32;
    int srcChannels = 0;
    int srcRate = 0;

    // Set when the draining packet is sent; the next failed read after it is the true end of the
    // URL.
    bool eofSent = false;
    int decodeFailures = 0;
    // Refused packets and logged decoder errors can both put the blame on a file; this flag keeps
    // it to one report.
    bool blamed = false;
    int errorBaseline = 0; // the decode-error counter when the piece or file began
    // For outputs that keep no time, the place now heard is the time since clockOrigin plus
    // clockBaseMs. A pause moves the origin forward and so does not count as played.
    qint64 clockOrigin = 0;
    qint64 clockBaseMs = 0;
    // The end of the last converted frame. It serves as the time of the next frame if that one has
    // no timestamp.
    qint64 decodeClockMs = 0;
    bool firstFrameSeen = false;
    qint64 firstFrameMs = 0;
    qint64 firstFrameSamples = 0;
    // Decoded sound before this time is thrown away, because a seek lands on a packet and not on
    // the exact place; -1 when there is nothing to skip.
    qint64 skipUntilMs = -1;
    // Set by decodePacket at the end of a piece; the switch itself is left to decodeAndPlay.
    int pendingPiece = -1;
    bool startRefused = false;
    // The track's ends to the sample, in frames at cutRate on the URL's time line; -1 (or a
    // cutRate of 0): the milliseconds above are all there is.
    int cutRate = 0;
    qint64 pieceStartFrame = -1;
    qint64 pieceEndFrame = -1;
    qint64 skipUntilFrame = -1;

    ~FilePlay()
    {
        // Before the decoder is freed: a later context at the same address is not this one.
        velmora::watchDecodeErrors(nullptr);
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&dec);
        velmora::closePlaybackInput(fmt);
        av_channel_layout_uninit(&srcLayout);
    }
    int frameBytes() const { return outChannels * bytesPerSample; }
    // Only a play from 0 may take its first frame as the origin. After a start further in, the
    // first frame is not the beginning of the stream.
    bool applyFirstFrame(qint64 startMs) const { return timesFromFirstFrame && startMs == 0; }
    // A place on the URL's time line in output frames: the exact frame when there is one.
    qint64 outFrameAt(qint64 ms, qint64 frame) const
    {
        // With output at 44100 Hz, frame 96000 at a cutRate of 48000 becomes 88200, and 2000 ms
        // without an exact frame gives the same.
        return frame >= 0 && cutRate > 0 ? av_rescale(frame, outRate, cutRate) : av_rescale(ms, outRate, 1000);
    }
    void takeCuts(const Take &take, qint64 startMs, qint64 endMs);
};

// The exact ends of a track of one URL: the take's, or for a raw CD image the descriptor's
// sectors that the stored milliseconds were cut from.
void AudioEngine::FilePlay::takeCuts(const Take &take, qint64 startMs, qint64 endMs)
{
    // Cleared first, so that the early returns leave the millisecond ends in force.
    cutRate = 0;
    pieceStartFrame = pieceEndFrame = -1;
    // A track made of several pieces is cut by milliseconds in each of them.
    if (pieces.size() > 1)
        return;
    if (take.frameRate > 0) {
        cutRate = take.frameRate;
        pieceStartFrame = take.startFrame;
        pieceEndFrame = take.endFrame;
        return;
    }
    // Only a raw CD image is opened as headerless s16le: FFmpeg never guesses that format.
    if (!fmt || !fmt->iformat || std::strcmp(fmt->iformat->name, "s16le") != 0)
        return;
    const QList<cdimage::Track> spans = cdimage::trackSpans(url);
    // CD sound runs at 44100 Hz, so the sector boundaries are counted in that rate. A start of 0
    // or a missing end stays at -1, because there is nothing to cut.
    cutRate = 44100;
    pieceStartFrame = startMs >= 1 ? cdimage::boundaryFrame(spans, startMs) : -1;
    pieceEndFrame = endMs >= 1 ? cdimage::boundaryFrame(spans, endMs) : -1;
}

// Opens the decoder of the chosen stream; null when it has none or it does not open.
static AVCodecContext *openDecoder(AVStream *stream, bool stereoDownmix, bool *noDecoder = nullptr)
{
    // noDecoder separates a codec that FFmpeg has no decoder for from a decoder that does not
    // open, so the listener gets the right message.
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (noDecoder)
        *noDecoder = !codec;
    if (!codec)
        return nullptr;
    AVCodecContext *ctx = avcodec_alloc_context3(codec);
    if (!ctx)
        return nullptr;
    if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0) {
        avcodec_free_context(&ctx);
        return nullptr;
    }
    AVDictionary *opts = nullptr;
    if (stereoDownmix)
        av_dict_set(&opts, "downmix", "stereo", 0);
    // avcodec_open2 leaves options that it does not know in the dictionary, so a decoder without a
    // downmix option still opens. What is left over is freed next.
    const int r = avcodec_open2(ctx, codec, &opts);
    av_dict_free(&opts);
    // The call also sets ctx to null, which makes the return value below null on failure.
    if (r < 0)
        avcodec_free_context(&ctx);
    return ctx;
}

// The best audio stream, or with a wanted decoder the first audio stream that it decodes and that
// has the hinted channel count.
static int chooseStream(AVFormatContext *fmt, const QString &decoderName, int channelHint)
{
    // Negative when there is no audio stream. It is also the answer if no stream fits the wanted
    // decoder.
    int best = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (decoderName.isEmpty())
        return best;
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
        const AVCodecParameters *par = fmt->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        const AVCodec *c = avcodec_find_decoder(par->codec_id);
        if (!c || QString::fromLatin1(c->name).compare(decoderName, Qt::CaseInsensitive) != 0)
            continue;
        if (channelHint != 0 && par->ch_layout.nb_channels != channelHint)
            continue;
        return int(i);
    }
    return best;
}

// The last piece's offset plus its own length: pieces of 60000 and 90000 ms give 60000 + 90000 =
// 150000. The last piece needs a real end for this.
static qint64 lengthOf(const QList<AudioEngine::TrackPiece> &pieces)
{
    if (pieces.isEmpty())
        return 0;
    const auto &last = pieces.last();
    return last.offsetMs + last.endMs - last.startMs;
}

// pieces must already hold the first piece, since each new offset is the end of the piece before
// it in track time.
static void appendPieces(QList<AudioEngine::TrackPiece> &pieces, const QList<AudioEngine::Take::Piece> &more)
{
    for (const auto &m : more) {
        const auto &prev = pieces.last();
        pieces.append({m.url, m.startMs, m.endMs, prev.offsetMs + prev.endMs - prev.startMs});
    }
}

// Plays one track to its end and goes on into gapless followers while the output stays open. The
// setup order matters: the decoder's facts choose the output, the opened output shapes the
// resampler, and the start seek comes last. The loop then reads packets, and decodePacket converts
// and writes them. FilePlay frees what was opened on every return.
void AudioEngine::decodeAndPlay(const QString &path, qint64 startMs, qint64 endMs, const Take &take, int gen)
{
    positionMs.store(0);
    FilePlay p;
    p.gen = gen;
    p.fromDsd = take.fromDsd;
    p.stereoDownmix = take.stereoDownmix;
    p.timesFromFirstFrame = take.timesFromFirstFrame;
    p.decoderName = take.decoderName;
    p.channelHint = take.channelHint;
    p.url = path;

    const int openResult = velmora::openPlaybackInput(&p.fmt, path, superseded(gen));
    if (openResult < 0) {
        blame(path, openResult, QStringLiteral("it does not open as music"));
        fail(QStringLiteral("Could not open this file."), true, gen);
        return;
    }
    if (avformat_find_stream_info(p.fmt, nullptr) < 0) {
        blame(path, AVERROR_INVALIDDATA, QStringLiteral("its stream cannot be read"));
        fail(QStringLiteral("Could not read stream info."), true, gen);
        return;
    }
    p.streamIndex = chooseStream(p.fmt, p.decoderName, p.channelHint);
    if (p.streamIndex < 0) {
        blame(path, AVERROR_INVALIDDATA, QStringLiteral("there is no music in it"));
        fail(QStringLiteral("No audio stream in this file."), true, gen);
        return;
    }
    p.stream = p.fmt->streams[p.streamIndex];
    bool noDecoder = false;
    p.dec = openDecoder(p.stream, p.stereoDownmix, &noDecoder);
    if (!p.dec) {
        fail(noDecoder ? QStringLiteral("Unsupported codec.") : QStringLiteral("Could not open the decoder."), true,
             gen);
        return;
    }
    // A rate that no output or converter takes is damage in the file, not a fault of the output.
    if (p.dec->sample_rate < 1 || p.dec->sample_rate > kHighestSourceRate) {
        blame(path, AVERROR_INVALIDDATA, QStringLiteral("its stream cannot be read"));
        fail(QStringLiteral("This file states a sampling rate that no music has (%1 Hz).").arg(p.dec->sample_rate),
             true, gen);
        return;
    }
    // FFmpeg's error lines about this decoder count against the file from here on.
    velmora::watchDecodeErrors(p.dec);

    // Length and pieces.
    p.fileMs = p.fmt->duration > 0 ? p.fmt->duration / 1000 : 0;
    // With an end the length is end minus start. Without one, a file of 300000 ms started at 60000
    // shows 240000; a start at or beyond the file's stated length shows that length rather than a
    // negative one.
    if (endMs >= 1)
        durationMs.store(endMs - startMs);
    else
        durationMs.store(p.fileMs <= startMs ? p.fileMs : p.fileMs - startMs);
    p.pieces = {{path, startMs, endMs, 0}};
    appendPieces(p.pieces, take.morePieces);
    if (p.pieces.size() > 1)
        durationMs.store(lengthOf(p.pieces));
    p.pieceStart = startMs;
    p.pieceEnd = endMs;
    p.takeCuts(take, startMs, endMs);

    // Source facts.
    p.srcRate = p.dec->sample_rate;
    // The decoder was asked for a stereo downmix, so the output is chosen for two channels
    // whatever the stream states.
    if (p.stereoDownmix)
        av_channel_layout_default(&p.srcLayout, 2);
    else if (p.dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&p.srcLayout, p.dec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&p.srcLayout, &p.dec->ch_layout);
    p.srcChannels = p.srcLayout.nb_channels;
    const AVSampleFormat packed = packedOf(p.dec->sample_fmt);
    // The raw sample size is the real depth where the codec states it: 24-bit FLAC decodes into
    // 32-bit samples but says 24 here.
    const int srcBits = p.dec->bits_per_raw_sample >= 1 ? p.dec->bits_per_raw_sample
                                                         : 8 * av_get_bytes_per_sample(p.dec->sample_fmt);
    int validAsked = 0;
    // A 32-bit float carries 24 bits of precision, so 24 valid bits are asked for; doubles are
    // treated alike.
    if (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL)
        validAsked = 24;
    else
        validAsked = p.dec->bits_per_raw_sample >= 1 ? p.dec->bits_per_raw_sample : 8 * av_get_bytes_per_sample(packed);
    // Samples of one or two bytes go out in 16 bits and wider ones in 32.
    const int containerAsked = av_get_bytes_per_sample(packed) < 3 ? 16 : 32;

    // Choosing and opening the output.
    QString device = currentDevice();
    const int srcCh = p.srcChannels;
    const int srcRate = p.srcRate;
    auto format = [&](int rate, int ch) {
        OutputFormat f;
        f.kind = 0;
        f.rate = rate;
        f.channels = ch;
        f.bits = containerAsked;
        f.validBits = validAsked;
        f.dop = false;
        return f;
    };
    // The fold to stereo is decided before opening. If the folded open fails, the source's own
    // channel count is tried as well.
    int ch = srcCh;
    if (srcCh > 2 && !sink->supportsChannels(device, srcCh))
        ch = 2;
    DeviceCaps caps;
    int rate = srcRate;
    // FFmpeg turns DSD64 into PCM at 352800 Hz, more than many devices take, so the rate is picked
    // from the device's abilities. Other sources are asked for at their own rate.
    if (p.fromDsd) {
        caps = capsOrProbe(device);
        rate = pickRate(caps, ch, srcRate);
    }
    int r = int(sink->open(device, format(rate, ch), false));
    if (r == int(OpenResult::Failed) && ch != srcCh) {
        ch = srcCh;
        if (p.fromDsd)
            rate = pickRate(caps, ch, srcRate);
        r = int(sink->open(device, format(rate, ch), false));
    }
    if (p.fromDsd) {
        if (r == int(OpenResult::Failed))
            r = retryLowerRates(device, rate, srcRate, ch, validAsked);
        r = tryBitPerfectBelowMixer(device, r, caps, srcRate, ch, validAsked);
    }
    bool swung = false;
    if (r == int(OpenResult::Failed)) {
        // Asked only once every way has failed: it may ask the sound server.
        auto noOutput = [&] {
            return sink->noSoundOutput()
                       ? velmora::noSoundOutputText()
                       : QStringLiteral("No output device could play this (%1 ch @ %2 Hz).").arg(srcCh).arg(srcRate);
        };
        // A busy device ends the play here; the swing to the system default is only for a device
        // that fails in another way.
        if (sink->deviceBusy()) {
            fail(busyMessage(sink->busyHolder()), false, gen);
            return;
        }
        // The default is the last resort, so there is nothing further to fall back to.
        if (device == QLatin1String("default")) {
            noteOpenFailed();
            fail(noOutput(), false, gen);
            return;
        }
        qWarning().noquote() << "audio:" << device << "would not open — swinging to the system default";
        noteOpenFailed();
        fallBackToDefault();
        device = QStringLiteral("default");
        // The fold was decided for the device that failed, so it is decided again for the default.
        ch = srcCh;
        if (srcCh > 2 && !sink->supportsChannels(device, srcCh))
            ch = 2;
        r = int(sink->open(device, format(srcRate, ch), false));
        if (r == int(OpenResult::Failed) && ch != srcCh) {
            ch = srcCh;
            r = int(sink->open(device, format(srcRate, ch), false));
        }
        if (p.fromDsd && r == int(OpenResult::Failed))
            r = retryLowerRates(device, srcRate, srcRate, ch, validAsked);
        if (r == int(OpenResult::Failed)) {
            fail(noOutput(), false, gen);
            return;
        }
        swung = true;
    }
    // What the sink opened can differ from what was asked for, so sample size, rate and valid bits
    // are read back from it. Anything above 16 bits is handed over as 32-bit samples.
    const OutputFormat opened = sink->openedFormat();
    const AVSampleFormat outFormat = opened.bits > 16 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
    p.bytesPerSample = opened.bits > 16 ? 4 : 2;
    const int containerBits = p.bytesPerSample * 8;
    p.outRate = opened.rate;
    p.outChannels = ch;
    p.outValidBits = opened.validBits >= 1 ? opened.validBits : opened.bits;
    QString output = device;
    if (r == int(OpenResult::Shared) && sink->sharedTakesFormat())
        output = QStringLiteral("default");
    tap.configurePcm(p.outRate, ch, p.bytesPerSample, 1.0);

    // With an unchanged channel count the source layout is kept, so the resampler has no channels
    // to mix.
    if (ch == srcCh)
        av_channel_layout_copy(&p.shape.outLayout, &p.srcLayout);
    else
        av_channel_layout_default(&p.shape.outLayout, ch);
    p.shape.outFormat = outFormat;
    p.shape.outRate = p.outRate;
    // Records what the decoder states beforehand, so a first frame that matches does not rebuild
    // the resampler made below.
    p.shape.inChannels = srcCh;
    p.shape.inFormat = p.dec->sample_fmt;
    p.shape.inRate = srcRate;
    if (swr_alloc_set_opts2(&p.swr, &p.shape.outLayout, outFormat, p.outRate, &p.srcLayout, p.dec->sample_fmt,
                            srcRate, 0, nullptr) < 0
        || !p.swr || swr_init(p.swr) < 0) {
        sink->reportXruns();
        fail(QStringLiteral("Audio conversion setup failed."), false, gen);
        return;
    }

    // The signal path text and level.
    QString pathText;
    // 0 is bit-perfect, 1 is not guaranteed and 2 is altered. The tests for DSD, folding and a
    // swung output come afterwards and overwrite text and level, so the last one that applies
    // wins.
    int level = 0;
    if (r == int(OpenResult::BitPerfect)) {
        const int vol = sink->systemVolumePercent();
        if (vol >= 0) {
            pathText = QStringLiteral("Bit-Perfect · Windows volume at %1% · %2").arg(vol).arg(output);
            level = 1;
        } else {
            pathText = QStringLiteral("Bit-Perfect · ")
                       + (sink->monoOnBothChannels() ? QStringLiteral("mono on both channels · ") : QString()) + output;
            level = 0;
        }
    } else if (r == int(OpenResult::Resampled)) {
        pathText = QStringLiteral("NOT bit-perfect: resampled · ") + output;
        level = 2;
    } else {
        const velmora::SharedMixerState mixer = sink->sharedMixerRate(device);
        if (!mixer.known) {
            pathText = QStringLiteral("Shared: bit-perfect not guaranteed");
            level = 1;
        } else if (mixer.rate > 0 && mixer.rate != srcRate) {
            // A 44100 Hz source on a mixer that runs at 48000 Hz lands here: the system resamples
            // it.
            pathText = QStringLiteral("NOT bit-perfect: Shared resample %1→%2k").arg(numberText(srcRate / 1000.0)).arg(mixer.rate / 1000);
            level = 2;
        } else if (mixer.unityVolume) {
            pathText = QStringLiteral("Shared: bit-perfect not guaranteed");
            level = 1;
        } else {
            pathText = QStringLiteral("NOT bit-perfect: Shared volume applied");
            level = 2;
        }
    }
    if (p.fromDsd) {
        pathText = QStringLiteral("DSD→PCM (not bit-perfect) · ") + output;
        level = 2;
    }
    if (ch != srcCh) {
        pathText = QStringLiteral("NOT bit-perfect: %1 folded to %2 · %3")
                       .arg(channelWording(srcCh), channelWording(ch), output);
        level = 2;
    }
    if (swung) {
        pathText = QStringLiteral("the chosen output would not open, so it is playing on the system default");
        bitPerfect.store(false);
        statusLevel.store(2);
        volumeKeysSet.store(true);
    } else {
        bitPerfect.store(level == 0);
        statusLevel.store(level);
        volumeKeysSet.store(r == int(OpenResult::Shared) || sink->systemVolumePercent() >= 0);
    }

    // The format texts.
    QString bitsText;
    if (p.dec->bits_per_raw_sample < 1)
        bitsText = QStringLiteral("%1-bit").arg(containerBits);
    else if (level == 0 && !swung && containerBits != srcBits)
        bitsText = QStringLiteral("%1-bit in %2-bit container").arg(srcBits).arg(containerBits);
    else
        bitsText = QStringLiteral("%1-bit").arg(srcBits);
    QString codecText, encText;
    bool lossy = false;
    if (p.fromDsd) {
        bitsText = QStringLiteral("%1-bit").arg(containerBits);
        // FFmpeg counts DSD in bytes per channel, so the rate times 8 is the bit rate: 352800 * 8
        // / 44100 = 64, which is DSD64.
        codecText = QStringLiteral("DSD%1").arg(qint64(srcRate) * 8 / 44100);
        encText = bitsText + QStringLiteral(" DSD");
    } else {
        const velmora::CodecWords words = velmora::codecWords(p.fmt, p.stream, p.dec, path, srcBits);
        codecText = words.name;
        encText = words.detail;
        lossy = words.lossy;
    }
    const QString khz = numberText((p.fromDsd ? p.outRate : srcRate) / 1000.0);
    {
        // All texts change under one lock, so a reader that holds the mutex does not see the words
        // of two plays mixed.
        std::lock_guard<std::mutex> lock(engineMutex);
        formatInfo = codecText + QStringLiteral(" · %1 kHz · %2 · %3").arg(khz, encText.isEmpty() ? bitsText : encText, pathText);
        fmtRate = QStringLiteral("%1 kHz").arg(khz);
        fmtEnc = encText;
        fmtCodec = codecText;
        fmtLossy = lossy;
        signalPathText = pathText;
        fmtChan = ch == srcCh ? channelWording(srcCh)
                              : QStringLiteral("%1 → %2 (folded here)").arg(channelWording(srcCh), channelWording(ch));
        fmtPath = swung       ? QStringLiteral("The chosen output would not open. This is the system default")
                  : p.fromDsd ? QStringLiteral("DSD→PCM")
                              : QString();
    }
    statusDirty.store(true);

    // Start position.
    if (startMs >= 1) {
        // With stream index -1 the time is in microseconds, hence the factor 1000. A refusal is
        // only noted here; the first turn of the loop deals with it.
        if (avformat_seek_file(p.fmt, -1, INT64_MIN, startMs * 1000, INT64_MAX, 0) < 0)
            p.startRefused = true;
        // Drops what the decoder took in while the file was probed or before the jump, so it is
        // not mixed into the sound after it.
        avcodec_flush_buffers(p.dec);
    }

    p.packet = av_packet_alloc();
    p.frame = av_frame_alloc();
    p.clockOrigin = nowNs();
    // The clock starts at the track's start on the URL's time line, which makes the shown position
    // 0 at that point.
    p.clockBaseMs = p.decodeClockMs = startMs;
    p.skipUntilMs = startMs >= 1 ? startMs : -1;
    p.skipUntilFrame = startMs >= 1 ? p.pieceStartFrame : -1;
    p.errorBaseline = velmora::decodeErrorCount();

    enum class End { Normal, Cancelled, Failed } end = End::Cancelled;
    bool firstTurn = true;
    const bool firstFrameRule = p.applyFirstFrame(startMs);

    // One turn handles at most one packet. Each continue leads back to the cancel test, so a
    // stopped play or a lost output is noticed before more is read.
    for (;;) {
        // 1. Cancel test.
        if (!isCurrent(gen) || outputGone.load()) {
            end = End::Cancelled;
            break;
        }
        // 2. Refused start.
        if (firstTurn) {
            firstTurn = false;
            if (p.startRefused) {
                qInfo().noquote() << "[audio] the file refused a seek to" << startMs << "ms; decoding from the top:" << p.url;
                // Reopening begins at the top of the file, and playPiece sets the skip to the
                // piece's start, so the sound before it is decoded and thrown away. That is slower
                // than a seek but reaches the same place.
                if (!playPiece(p, p.pieceIndex, false)) {
                    fail(QStringLiteral("Could not open the rest of this track."), true, gen);
                    end = End::Failed;
                    break;
                }
            }
        }
        // 3. Seek.
        qint64 s = pendingSeek.load();
        // A failed exchange reloads s, so a seek that arrives in between is the one taken.
        // Requests of another generation stay where they are.
        while (s != -1 && int(s >> 32) == gen && !pendingSeek.compare_exchange_weak(s, -1)) {
        }
        if (s != -1 && int(s >> 32) == gen) {
            const qint64 ms = s & 0xffffffffLL;
            int target = 0;
            if (p.pieces.size() > 1) {
                // Finds the last piece that begins at or before the wanted time. With offsets 0,
                // 60000 and 150000, a seek to 70000 lands in piece 1, 10000 ms after its start.
                while (target + 1 < p.pieces.size() && p.pieces[target + 1].offsetMs <= ms)
                    ++target;
                if (target != p.pieceIndex && !playPiece(p, target, true)) {
                    fail(QStringLiteral("Could not open the rest of this track."), true, gen);
                    end = End::Failed;
                    break;
                }
            }
            const qint64 offset = p.pieces.size() > 1 ? ms - p.pieces[p.pieceIndex].offsetMs : ms;
            qint64 targetMs = p.pieceStart + offset;
            // Timestamps in the stream begin at firstFrameMs, so the container seek needs it
            // added. decodePacket takes it off again, which is why skipUntilMs below is set
            // without it.
            if (firstFrameRule && p.firstFrameSeen)
                targetMs += p.firstFrameMs;
            if (avformat_seek_file(p.fmt, -1, INT64_MIN, targetMs * 1000, INT64_MAX, 0) < 0) {
                qInfo().noquote() << "[audio] the file refused a seek to" << targetMs << "ms; decoding from the top:" << p.url;
                // The piece is reopened at its top. The skip set below then replaces the one from
                // playPiece, and decoding runs silently up to the wanted time.
                if (!playPiece(p, p.pieceIndex, false)) {
                    fail(QStringLiteral("Could not go to that point in this track."), true, gen);
                    end = End::Failed;
                    break;
                }
            }
            // Besides dropping old sound, the flush brings a drained decoder back into use, which
            // a seek after the end of the file depends on.
            avcodec_flush_buffers(p.dec);
            // The end of the URL can be reached again after the jump, and the decoder then has to
            // be drained anew.
            p.eofSent = false;
            sink->drop();
            tap.reset();
            p.skipUntilMs = p.pieceStart + offset;
            // An offset of 500 ms at 44100 Hz adds 22050 frames to the piece's exact start.
            // Without an exact start, -1 makes outFrameAt use the milliseconds.
            p.skipUntilFrame = p.pieceStartFrame >= 0 ? p.pieceStartFrame + av_rescale(offset, p.cutRate, 1000) : -1;
            p.clockOrigin = nowNs();
            p.clockBaseMs = p.pieceStart + offset;
            // The position is in track time and so takes the requested value itself, while the
            // clock base above is on the URL's time line.
            positionMs.store(ms);
        }
        // 4. A DVD-Audio track queued meanwhile becomes a next file.
        if (nextDvdAudioArmed.load())
            armNextDvdAudio(p.url);
        // 5. Paused: the position stands still; what the device holds plays out.
        if (playState.load() == 2) {
            // Moving the origin by the time spent waiting keeps the pause out of the played time.
            p.clockOrigin += waitWhilePaused(gen);
            continue;
        }
        // 6. Read a packet.
        const int rr = av_read_frame(p.fmt, p.packet);
        // The input was told to stop. This must not pass for the end of the file, or a cancelled
        // play would go on into the next track.
        if (rr == AVERROR_EXIT) {
            end = End::Cancelled;
            break;
        }
        bool endOfUrl = false;
        // Decoders can hold frames back, so the first end of file only starts the draining. An
        // unreferenced packet has no data, which is what asks the decoder to drain.
        if (rr == AVERROR_EOF && !p.eofSent) {
            p.eofSent = true;
            av_packet_unref(p.packet);
            p.packet->stream_index = p.streamIndex; // an empty packet drains the decoder
        } else if (rr < 0) {
            endOfUrl = true;
        } else if (p.packet->stream_index != p.streamIndex) {
            av_packet_unref(p.packet);
            continue;
        }
        if (endOfUrl) {
            // A piece comes here when its URL runs out; one that is cut at its end is switched
            // through pendingPiece instead.
            if (p.pieceIndex + 1 < p.pieces.size()) {
                if (!switchPiece(p, p.pieceIndex + 1, false)) {
                    fail(QStringLiteral("Could not open the rest of this track."), true, gen);
                    end = End::Failed;
                    break;
                }
                continue;
            }
            // 8. End of the file.
            if (!p.url.isEmpty()) {
                if (p.decodeFailures == 0 || p.blamed) {
                    // The clock still trails by what the device holds; every decoded frame has been
                    // handed over and will be heard, so the decoder's end is what was heard.
                    const qint64 decodedEnd = p.pieces[p.pieceIndex].offsetMs + p.decodeClockMs - p.pieceStart;
                    const qint64 heardMs = std::max(positionMs.load(), decodedEnd);
                    if (durationMs.load() > 0)
                        emit filePlayedOut(p.url, heardMs / 1000.0, durationMs.load() / 1000.0);
                } else {
                    // Reached when packets failed but were too few for noteDecodeFailure to
                    // report; at the end of the file they count after all.
                    blame(p.url, AVERROR_INVALIDDATA, QStringLiteral("the music inside it is broken"));
                }
            }
            p.decodeFailures = 0;
            p.blamed = false;
            p.errorBaseline = velmora::decodeErrorCount();
            // On success p holds the next file and the loop carries on with the same output.
            // Otherwise the resampler's last samples are written and the play ends.
            if (handOverToNextFile(p))
                continue;
            flushResampler(p);
            end = End::Normal;
            break;
        }

        // 7. Decode the packet.
        const Turn turn = decodePacket(p, startMs);
        // Released here for every outcome, so decodePacket has only the frame to look after.
        av_packet_unref(p.packet);
        if (turn == Turn::Ended) {
            end = End::Normal;
            break;
        }
        if (turn == Turn::Failed) {
            end = End::Failed;
            break;
        }
        // The switch has to wait until decodePacket has returned, because playPiece frees the
        // decoder that its receive loop is using.
        if (p.pendingPiece >= 0) {
            const int next = p.pendingPiece;
            p.pendingPiece = -1;
            if (!switchPiece(p, next, true)) {
                fail(QStringLiteral("Could not open the rest of this track."), true, gen);
                end = End::Failed;
                break;
            }
        }
    }

    // 9. Leaving.
    if (end == End::Normal)
        sink->drain();
    else
        sink->drop();
    sink->reportXruns();
    if (end == End::Normal && isCurrent(gen)) {
        // A track of more than 5 s that ended within its first 2 s is logged together with its
        // decode errors.
        if (positionMs.load() < 2000 && durationMs.load() > 5000)
            qWarning().noquote() << QStringLiteral("[audio] ended after %1 ms of %2 ms — %3 decode errors · %4")
                                        .arg(positionMs.load())
                                        .arg(durationMs.load())
                                        .arg(p.decodeFailures)
                                        .arg(p.url);
        endNaturally(gen, finishedFlag);
    } else if (outputGone.load() && !quitting.load()) {
        fail(QStringLiteral("Output device stopped responding."), false, gen);
    }
}

// Sends one packet, takes out the frames it yields, converts them, cuts them at skips and ends and
// writes them. GoOn does not promise that everything was played: it also covers a refused packet,
// a waiting seek and a stop, which the caller's next turn handles. Ended means that the track's
// end was reached and nothing continues in this stream.
AudioEngine::Turn AudioEngine::decodePacket(FilePlay &p, qint64 startMs)
{
    const int gen = p.gen;
    // Two error lines of this decoder are enough: some damage is concealed without a refused
    // packet, and only FFmpeg's log tells of it.
    if (!p.blamed && velmora::decodeErrorCount() - p.errorBaseline > 1) {
        p.blamed = true;
        blame(p.url, AVERROR_INVALIDDATA, QStringLiteral("the music inside it is broken"));
    }
    // A refused packet costs only its own sound; the play goes on with the next one.
    if (avcodec_send_packet(p.dec, p.packet) < 0) {
        noteDecodeFailure(p);
        return Turn::GoOn;
    }
    const bool firstFrameRule = p.applyFirstFrame(startMs);
    for (;;) {
        const int rc = avcodec_receive_frame(p.dec, p.frame);
        // The decoder wants another packet or is fully drained; neither is a failure.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            noteDecodeFailure(p);
            break;
        }
        const int before = p.shape.rebuilt;
        if (!p.shape.follow(p.swr, p.frame)) {
            noteDecodeFailure(p);
            av_frame_unref(p.frame);
            continue;
        }
        if (p.shape.rebuilt != before)
            qInfo().noquote() << QStringLiteral("[audio] the file changed shape mid-way: now %1 ch @ %2 Hz — %3")
                                     .arg(p.frame->ch_layout.nb_channels)
                                     .arg(p.frame->sample_rate)
                                     .arg(p.url);
        // Output frames for this input, rounded up: 1152 frames from 44100 to 48000 Hz give 1254.
        // The buffer gets 16 more as a margin.
        const int64_t room = av_rescale_rnd(p.frame->nb_samples, p.outRate, p.shape.inRate, AV_ROUND_UP);
        // Bounds the buffer, so that a frame with an absurd length cannot ask for a huge
        // allocation.
        if (room + 15 > 16777215) {
            av_frame_unref(p.frame);
            break; // the packet is dropped
        }
        const int fb = p.frameBytes();
        p.buffer.resize(size_t(fb) * size_t(room + 16));
        uint8_t *out = p.buffer.data();
        // n can be smaller than the room, since the resampler may keep samples back. With n = 0
        // the write loop does not run.
        const int n = swr_convert(p.swr, &out, int(room + 16), const_cast<const uint8_t **>(p.frame->extended_data),
                                  p.frame->nb_samples);
        if (n < 0) {
            noteDecodeFailure(p);
            av_frame_unref(p.frame);
            continue;
        }
        // Frame time on the URL's time line, in milliseconds and in output samples: the cuts at
        // a skip, a piece end and a range end are made to the sample.
        qint64 ft = p.decodeClockMs;
        qint64 fs = av_rescale(ft, p.outRate, 1000);
        bool timed = false;
        if (p.frame->best_effort_timestamp != AV_NOPTS_VALUE) {
            ft = av_rescale_q(p.frame->best_effort_timestamp, p.stream->time_base, AVRational{1, 1000});
            // Rescaled from the timestamp and not from ft: a millisecond spans about 44 samples at
            // 44.1 kHz, too coarse for an exact cut.
            fs = av_rescale_q(p.frame->best_effort_timestamp, p.stream->time_base, AVRational{1, p.outRate});
            timed = true;
        }
        bool validTime = ft >= 0;
        if (firstFrameRule && timed) {
            // The first timed frame becomes the zero point: if it stands at 500 ms, a later frame
            // at 523 counts as 23.
            if (!p.firstFrameSeen) {
                p.firstFrameSeen = true;
                p.firstFrameMs = ft;
                p.firstFrameSamples = fs;
                validTime = true;
            }
            ft -= p.firstFrameMs;
            fs -= p.firstFrameSamples;
        }
        // Moved on before the cuts, so that it also follows frames that are skipped.
        p.decodeClockMs = ft + qint64(n) * 1000 / p.outRate;
        // Output samples from the start of this frame to the end of the piece. It is worked out
        // anew at each call because joinInsideStream can move the end in the middle of a frame.
        const auto endOffset = [&]() { return p.outFrameAt(p.pieceEnd, p.pieceEndFrame) - fs; };
        qint64 offset = 0;
        if (p.skipUntilMs >= 0 && validTime) {
            // A frame wholly before the target is dropped, and one that spans it is entered
            // part-way: a frame at 1000 with 500 samples and a target of 1200 starts at offset
            // 200. After that the skip is over.
            const qint64 skipTo = p.outFrameAt(p.skipUntilMs, p.skipUntilFrame);
            if (fs + n <= skipTo) {
                av_frame_unref(p.frame);
                continue;
            }
            offset = std::max<qint64>(0, skipTo - fs);
            p.skipUntilMs = -1;
            p.skipUntilFrame = -1;
        }
        // Write from the offset in chunks, checking stop, seek, pause and the ends before each.
        while (offset < n) {
            p.clockOrigin += waitWhilePaused(gen);
            // The rest of the frame is given up; the caller's next turn ends the play or carries
            // out the seek.
            if (!isCurrent(gen) || seekWaiting(gen)) {
                av_frame_unref(p.frame);
                return Turn::GoOn;
            }
            // At a cut, a following piece means a change of input, while without one the track
            // itself is over and the next may go on in the same stream.
            const bool pieceFollows = p.pieceIndex + 1 < p.pieces.size() && p.pieceEnd > 0;
            if (pieceFollows && endOffset() <= offset) {
                p.pendingPiece = p.pieceIndex + 1;
                av_frame_unref(p.frame);
                return Turn::GoOn;
            }
            if (!pieceFollows && p.pieceEnd > 0 && endOffset() <= offset) {
                if (!joinInsideStream(p)) {
                    av_frame_unref(p.frame);
                    return Turn::Ended;
                }
                continue; // the next track's end is tested before anything is written
            }
            // The time of the next sample to be written: a frame at 2000 ms with offset 4410 at
            // 44100 Hz gives 2100000 microseconds.
            const qint64 aheadUs = ft * 1000 + offset * 1000000 / p.outRate;
            const qint64 held = sink->heldFrames();
            if (held >= 0) {
                // The output keeps time: what it has not played yet is the lead, and its own wait
                // for room paces the writes, so a card whose clock runs fast or slow is followed.
                const qint64 heard = (aheadUs - held * 1000000 / p.outRate) / 1000;
                positionMs.store(std::max<qint64>(0, p.pieces[p.pieceIndex].offsetMs + heard - p.pieceStart));
            } else {
                const qint64 elapsedUs = (nowNs() - p.clockOrigin) / 1000 + p.clockBaseMs * 1000;
                const qint64 elapsed = elapsedUs / 1000;
                positionMs.store(std::max<qint64>(0, p.pieces[p.pieceIndex].offsetMs + elapsed - p.pieceStart));
                // Once 300 ms ahead, sleep until only 100 ms are left and then write the next 200
                // ms in one go: a wake-up per packet costs several times what decoding the packet
                // does. Compared in microseconds and waited for rounded up, so that one wait
                // covers the gap instead of a run of one-millisecond waits after it.
                if (elapsedUs + kLeadUs < aheadUs) {
                    // With a lead of 350 ms the sum gives (350000 - 100000 + 999) / 1000 = 250,
                    // capped at 200. The continue then repeats the stop, seek and pause tests
                    // before the lead is measured again.
                    waitAhead(std::min<qint64>((aheadUs - elapsedUs - kRefillBelowUs + 999) / 1000, 200), gen);
                    continue;
                }
            }
            // At most 4096 frames, about 93 ms at 44.1 kHz, go out between two tests for stop,
            // seek and pause. The end of the piece shortens the chunk further, so no sample beyond
            // it is written.
            qint64 chunk = std::min<qint64>(4096, n - offset);
            if (p.pieceEnd > 0)
                chunk = std::min<qint64>(chunk, endOffset() - offset);
            // A chunk of 0 would never move the offset and the loop would not end.
            if (chunk < 1)
                chunk = 1;
            const uint8_t *from = p.buffer.data() + offset * fb;
            if (!writeToOutput(from, chunk, fb, gen)) {
                av_frame_unref(p.frame);
                return Turn::GoOn; // the next turn's cancel test ends the play
            }
            tap.feedPcm(from, chunk);
            tapFrameCount.fetch_add(chunk);
            offset += chunk;
        }
        av_frame_unref(p.frame);
        if (p.pendingPiece >= 0 || !isCurrent(gen) || outputGone.load())
            break;
    }
    return Turn::GoOn;
}

// Blames the file at its third failure. Fewer wait until the end of the file, where decodeAndPlay
// reports them. Counting goes on after the blame, and the total appears in the log line for tracks
// that end early.
void AudioEngine::noteDecodeFailure(FilePlay &p)
{
    if (++p.decodeFailures == 3 && !p.blamed) {
        p.blamed = true;
        blame(p.url, AVERROR_INVALIDDATA, QStringLiteral("the music inside it is broken"));
    }
}

// Writes the samples that the resampler still holds by converting with no input. It has to run
// before the resampler is freed or the play ends, or the last moment of the sound is lost.
void AudioEngine::flushResampler(FilePlay &p)
{
    if (!p.swr || swr_get_delay(p.swr, p.outRate) <= 0)
        return;
    const int m = swr_get_out_samples(p.swr, 0);
    if (m < 1 || m > 1048560)
        return;
    const int fb = p.frameBytes();
    p.buffer.resize(size_t(fb) * size_t(m + 16));
    uint8_t *out = p.buffer.data();
    const int k = swr_convert(p.swr, &out, m + 16, nullptr, 0);
    if (k >= 1 && writeToOutput(out, k, fb, p.gen)) {
        tap.feedPcm(out, k);
        tapFrameCount.fetch_add(k);
    }
}

// Exchanges the input and decoder in p for those of a piece, while the output and the resampler
// stay. The new pair is opened and compared before the old one is freed, so false leaves p as it
// was. It also reopens the current piece after a refused seek; seekToStart is then false, and
// skipping brings the play to its place.
bool AudioEngine::playPiece(FilePlay &p, int index, bool seekToStart)
{
    const TrackPiece piece = p.pieces.value(index);
    AVFormatContext *fmt = nullptr;
    if (velmora::openPlaybackInput(&fmt, piece.url, superseded(p.gen)) < 0)
        return false;
    if (avformat_find_stream_info(fmt, nullptr) < 0) {
        velmora::closePlaybackInput(fmt);
        return false;
    }
    const int si = chooseStream(fmt, p.decoderName, p.channelHint);
    AVCodecContext *dec = si >= 0 ? openDecoder(fmt->streams[si], false) : nullptr;
    // The running resampler was made for this rate, sample format and layout, so a piece that
    // differs in one of them is refused.
    if (!dec || dec->sample_rate != p.dec->sample_rate || dec->sample_fmt != p.dec->sample_fmt
        || av_channel_layout_compare(&dec->ch_layout, &p.dec->ch_layout) != 0) {
        qWarning().noquote() << QStringLiteral("[audio] the next piece of this track does not continue the same sound: %1")
                                    .arg(piece.url);
        avcodec_free_context(&dec);
        velmora::closePlaybackInput(fmt);
        return false;
    }
    // The watch moves to the new decoder before the old one is freed, so it never points at a
    // freed one.
    velmora::watchDecodeErrors(dec);
    avcodec_free_context(&p.dec);
    velmora::closePlaybackInput(p.fmt);
    p.fmt = fmt;
    p.streamIndex = si;
    p.stream = fmt->streams[si];
    p.dec = dec;
    p.pieceIndex = index;
    p.url = piece.url;
    p.pieceStart = piece.startMs;
    p.pieceEnd = piece.endMs;
    // Only a single reopened piece keeps its exact cuts; with several pieces the milliseconds
    // apply.
    if (p.pieces.size() > 1) {
        p.cutRate = 0;
        p.pieceStartFrame = p.pieceEndFrame = -1;
    }
    if (seekToStart)
        avformat_seek_file(p.fmt, -1, INT64_MIN, piece.startMs * 1000, INT64_MAX, 0);
    avcodec_flush_buffers(p.dec);
    p.skipUntilMs = p.decodeClockMs = piece.startMs;
    p.skipUntilFrame = p.pieceStartFrame;
    // The reopened input is timed from its own first frame.
    p.firstFrameSeen = false;
    p.eofSent = false;
    p.decodeFailures = 0;
    p.blamed = false;
    p.errorBaseline = velmora::decodeErrorCount();
    return true;
}

bool AudioEngine::switchPiece(FilePlay &p, int index, bool crossedEnd)
{
    // Sound already written but not yet heard still counts for the old piece, so the position
    // runs on without a jump.
    const qint64 written = crossedEnd && p.pieceEnd > 0 ? p.pieceEnd : p.decodeClockMs;
    const qint64 elapsed = (nowNs() - p.clockOrigin) / 1000000 + p.clockBaseMs;
    if (!playPiece(p, index, true))
        return false;
    // If 200000 ms are written and the clock stands at 199800, 200 ms are still unheard. The new
    // clock starts 200 ms before the new piece and reaches its start when they have played.
    p.clockBaseMs = p.pieceStart - (written - elapsed);
    p.clockOrigin = nowNs();
    return true;
}

// Joins the next track inside the URL and decoder that are running, so only the ends, pieces and
// length change. decodePacket calls it in the middle of a frame and writes the samples behind the
// cut as the start of the new track.
bool AudioEngine::joinInsideStream(FilePlay &p)
{
    Take take;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // A start within 25 ms of the running end counts as the same place. The new track takes
        // over the old end as its start, so nothing is repeated or left out.
        if (!nextFileArmed || nextFilePath != p.url || std::llabs(nextFileStartMs - p.pieceEnd) > 25)
            return false;
        p.pieceStart = p.pieceEnd;
        p.pieceEnd = nextFileEndMs;
        nextFileArmed = false;
        p.pieces = {{p.url, p.pieceStart, p.pieceEnd, 0}};
        appendPieces(p.pieces, nextFileTake.morePieces);
        p.pieceIndex = 0;
        p.decoderName = nextFileTake.decoderName;
        p.channelHint = nextFileTake.channelHint;
        take = nextFileTake;
    }
    p.takeCuts(take, p.pieceStart, p.pieceEnd);
    if (p.pieces.size() > 1)
        durationMs.store(lengthOf(p.pieces));
    else if (p.pieceEnd >= 1)
        durationMs.store(p.pieceEnd - p.pieceStart);
    else
        durationMs.store(p.fileMs <= p.pieceStart ? p.fileMs : p.fileMs - p.pieceStart);
    // The clock is left alone. Until the old track's last sound has been heard, the position
    // worked out from the new start would be negative, and decodePacket holds it at 0.
    positionMs.store(0);
    emit segmentAdvanced();
    return true;
}

// Joins another file onto the open output. The next file is opened and compared while p still
// holds the old one, so false leaves p unchanged and the file armed.
bool AudioEngine::handOverToNextFile(FilePlay &p)
{
    QString path;
    qint64 end = -1;
    Take take;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // The file has to play from its beginning; the same URL is a matter for joinInsideStream.
        if (nextFileArmed && nextFilePath != p.url && nextFileStartMs < 1) {
            path = nextFilePath;
            end = nextFileEndMs;
            take = nextFileTake;
        }
    }
    // A track with an end of its own is not joined this way, nor is DSD to PCM or the reverse.
    if (p.pieceEnd > 0 || path.isEmpty() || take.fromDsd != p.fromDsd)
        return false;

    AVFormatContext *fmt = nullptr;
    AVCodecContext *dec = nullptr;
    SwrContext *swr = nullptr;
    AVChannelLayout nextLayout{};
    // The one way out before the swap: it frees what has been opened so far and gives false.
    auto release = [&] {
        swr_free(&swr);
        avcodec_free_context(&dec);
        velmora::closePlaybackInput(fmt);
        av_channel_layout_uninit(&nextLayout);
        return false;
    };
    if (velmora::openPlaybackInput(&fmt, path, superseded(p.gen)) < 0)
        return release();
    if (avformat_find_stream_info(fmt, nullptr) < 0)
        return release();
    const int si = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (si < 0)
        return release();
    dec = openDecoder(fmt->streams[si], take.stereoDownmix);
    if (!dec)
        return release();

    // Same shape: rate, depth and channels must continue the running output.
    const int bits = dec->bits_per_raw_sample >= 1 ? dec->bits_per_raw_sample : 8 * av_get_bytes_per_sample(dec->sample_fmt);
    const AVSampleFormat packed = packedOf(dec->sample_fmt);
    const int depth = (packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL) ? 24 : bits;
    // Float samples count as 24 bits, min(32, 24), and so fit an output with 24 valid bits.
    const int d = std::min(bits, depth);
    if (take.stereoDownmix)
        av_channel_layout_default(&nextLayout, 2);
    else if (dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&nextLayout, dec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&nextLayout, &dec->ch_layout);
    const int nextCh = nextLayout.nb_channels;
    const int nextRate = dec->sample_rate;
    // PCM has to match the output's rate, while converted DSD, which may be resampled, has to
    // match the source rate. A 16-bit file may follow on a 24-bit output, but not a 24-bit file on
    // a 16-bit one.
    if ((p.fromDsd ? nextRate != p.srcRate : nextRate != p.outRate) || d > p.outValidBits || nextCh != p.srcChannels)
        return release();

    const bool rebuild = p.srcRate != nextRate || nextRate == p.outRate || dec->sample_fmt != p.dec->sample_fmt
                         || take.stereoDownmix != p.stereoDownmix
                         || (!p.stereoDownmix && av_channel_layout_compare(&nextLayout, &p.dec->ch_layout) != 0);
    // If the resampler is kept, the samples it holds run straight on into the next file and need
    // no flush.
    if (rebuild) {
        if (swr_alloc_set_opts2(&swr, &p.shape.outLayout, p.shape.outFormat, p.outRate, &nextLayout, dec->sample_fmt,
                                nextRate, 0, nullptr) < 0
            || !swr || swr_init(swr) < 0)
            return release();
        // The old resampler's last samples go out before it is freed, and only once the new one is
        // known to work.
        flushResampler(p);
        swr_free(&p.swr);
        p.swr = swr;
        swr = nullptr;
        p.shape.inChannels = nextCh;
        p.shape.inFormat = dec->sample_fmt;
        p.shape.inRate = nextRate;
    }

    // Adopt the next file.
    velmora::watchDecodeErrors(dec);
    // The old decoder is freed only after the resampler decision above, which still compares
    // against it.
    avcodec_free_context(&p.dec);
    velmora::closePlaybackInput(p.fmt);
    p.fmt = fmt;
    fmt = nullptr;
    p.streamIndex = si;
    p.stream = p.fmt->streams[si];
    p.dec = dec;
    dec = nullptr;
    av_channel_layout_uninit(&p.srcLayout);
    // The assignment hands over everything the layout owns; clearing nextLayout leaves p as its
    // only owner.
    p.srcLayout = nextLayout;
    nextLayout = AVChannelLayout{};
    p.pieceStart = 0;
    p.pieceEnd = end;
    p.skipUntilMs = -1;
    p.skipUntilFrame = -1;
    p.srcRate = nextRate;
    p.url = path;
    p.pieces = {{path, 0, end, 0}};
    appendPieces(p.pieces, take.morePieces);
    // Has to come after url, fmt and pieces are replaced, because takeCuts reads all three.
    p.takeCuts(take, 0, end);
    p.pieceIndex = 0;
    p.decoderName = take.decoderName;
    p.channelHint = take.channelHint;
    p.timesFromFirstFrame = take.timesFromFirstFrame;
    p.firstFrameSeen = false;
    p.fileMs = p.fmt->duration > 0 ? p.fmt->duration / 1000 : 0;

    if (!p.fromDsd) {
        const int srcBits = p.dec->bits_per_raw_sample >= 1 ? p.dec->bits_per_raw_sample
                                                             : 8 * av_get_bytes_per_sample(p.dec->sample_fmt);
        const velmora::CodecWords words = velmora::codecWords(p.fmt, p.stream, p.dec, path, srcBits);
        {
            std::lock_guard<std::mutex> lock(engineMutex);
            fmtEnc = words.detail;
            fmtCodec = words.name;
            fmtLossy = words.lossy;
            // Rate and signal path text are carried over, since the join leaves the output as it
            // is.
            formatInfo = words.name + QStringLiteral(" · %1 · %2 · %3").arg(fmtRate, words.detail, signalPathText);
        }
        statusDirty.store(true);
    }
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        playingSource = path;
    }
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        // Disarmed only after the swap, so a refused join leaves the file for an ordinary start.
        nextFileArmed = false;
    }
    if (p.pieces.size() > 1)
        durationMs.store(lengthOf(p.pieces));
    else
        durationMs.store(end >= 1 ? end : p.fileMs);
    positionMs.store(0);
    p.clockOrigin = nowNs();
    // The new file's time line begins at 0, and with it the clock and the fallback time for frames
    // without a timestamp.
    p.clockBaseMs = p.decodeClockMs = 0;
    p.eofSent = false;
    emit segmentAdvanced();
    return true;
}
