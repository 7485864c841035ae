/*
 * Decodes up to three windows of a track to mono samples and scores each by its loudness and by
 * how strongly its level rises from frame to frame. measurePulseFile takes the starts from
 * pulseWindowStarts, has windowSamples open, seek and decode the input anew for each, and keeps
 * the highest score from pulseFromSamples. A window that fails to open or decode comes back empty
 * or short, which the five-second minimum turns into -1.
 */
#include "radio/pulsemeasure.h"

#include "radio/monoresampler.h"
#include "audio/discs/dvdaudio.h"
#include "audio/flacheader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cmath>

namespace velmora::radio {

double pulseFromSamples(const std::vector<float> &samples, const PulseParams &params)
{
    const qint64 n = qint64(samples.size());
    // At 22050 Hz the minimum is 110250 samples. With a hop of 1024 that makes 107 whole frames,
    // and the 682 samples left over are dropped.
    if (params.sampleRate < 1 || params.hopSamples < 1 || n < 5 * qint64(params.sampleRate))
        return -1;
    const qint64 hop = params.hopSamples;
    const qint64 count = n / hop;
    std::vector<double> r(static_cast<size_t>(count));
    double sum = 0;
    for (qint64 i = 0; i < count; ++i) {
        double squares = 0;
        const float *x = samples.data() + i * hop;
        for (qint64 k = 0; k < hop; ++k)
            squares += double(x[k]) * double(x[k]);
        // The small addend keeps the mean above zero for digital silence, so neither the logarithm
        // nor the division by the mean below meets a zero.
        r[size_t(i)] = std::sqrt(squares / double(hop)) + 1e-9;
        sum += r[size_t(i)];
    }
    const double mean = sum / double(count);
    const double loud = 20 * std::log10(mean);
    double rise = 0;
    // Only rises count, and dividing by the mean makes the flux independent of playback level.
    // Frame levels 0.1, 0.3, 0.2 rise by 0.2 in total with a mean of 0.2, so the flux is 0.2 / (3
    // * 0.2) * 100 = 33.3 percent.
    for (qint64 i = 0; i + 1 < count; ++i)
        rise += std::max(0.0, r[size_t(i + 1)] - r[size_t(i)]);
    const double flux = rise / (double(count) * mean) * 100;
    // With the default parameters, a loudness of -7.99 dBFS (one deviation above the mean) and a
    // flux at its mean give 50 + 20 * 0.45 = 59; one deviation above in both gives 70.
    return 50 + 20 * (params.loudWeight * (loud - params.loudMean) / params.loudSd
                      + params.fluxWeight * (flux - params.fluxMean) / params.fluxSd);
}

QList<qint64> pulseWindowStarts(int seconds, qint64 startMs)
{
    const qint64 s = startMs / 1000;
    QList<qint64> starts{s + 5};
    // With windows of 60 seconds the second is centred on the middle and the third ends at 85
    // percent of the track. A track of 150 seconds starting at 60000 ms gives 65, 105 and 127.
    if (seconds > 149) {
        starts.append(s + seconds / 2 - 30);
        starts.append(s + std::max<qint64>(0, qint64(std::trunc(0.85 * seconds)) - 60));
    }
    return starts;
}

namespace {

struct FormatCloser { void operator()(AVFormatContext *c) const { closeInput(&c); } };
struct CodecFree { void operator()(AVCodecContext *c) const { avcodec_free_context(&c); } };
struct PacketFree { void operator()(AVPacket *p) const { av_packet_free(&p); } };
struct FrameFree { void operator()(AVFrame *f) const { av_frame_free(&f); } };

// One window's mono samples from w seconds into the input; empty when the input will not open.
std::vector<float> windowSamples(const QString &input, qint64 w, const PulseParams &params)
{
    std::vector<float> samples;
    AVFormatContext *opened = nullptr;
    const int status = dvdaudio::isLpcmUrl(input)
                           ? dvdaudio::openLpcmInput(&opened, input)
                           : avformat_open_input(&opened, checkFlacHeader(input).toUtf8().constData(), nullptr, nullptr);
    std::unique_ptr<AVFormatContext, FormatCloser> format(status == 0 ? opened : nullptr);
    // A failed open can leave a context behind that the unique_ptr did not take over, so it is
    // closed here by hand.
    if (!format) {
        if (opened)
            closeInput(&opened);
        return samples;
    }
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return samples;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return samples;
    const AVCodec *codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    if (!codec)
        return samples;
    std::unique_ptr<AVCodecContext, CodecFree> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), format->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return samples;
    if (w > 0) {
        // Stream -1 makes the seek use FFmpeg's microsecond time base, and inputs whose clock does
        // not begin at 0 need their start time added. Seeking backward lands at or before the
        // target, so a window can begin a little early.
        int64_t target = w * 1000000;
        if (format->start_time != AV_NOPTS_VALUE && format->start_time > 0)
            target += format->start_time;
        av_seek_frame(format.get(), -1, target, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(decoder.get());
    }
    // At most this many samples are kept, 60 * 22050 = 1323000 by default. The loop tests the
    // limit only between packets, so append gets it too.
    const size_t limit = size_t(params.windowSecs > 0 ? params.windowSecs : 0) * size_t(params.sampleRate);
    samples.reserve(limit);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame)
        return samples;
    MonoResampler resampler(params.sampleRate);
    while (samples.size() < limit && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) == 0) {
            while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                resampler.append(frame.get(), samples, limit);
                av_frame_unref(frame.get());
            }
        }
        // Released on each round, also for packets of other streams and those the decoder refused,
        // before the next read refills it.
        av_packet_unref(packet.get());
    }
    return samples;
}

} // namespace

double measurePulseFile(const QString &input, int seconds, qint64 startMs, const PulseParams &params)
{
    if (input.isEmpty() || params.sampleRate < 1 || params.hopSamples < 1)
        return -1;
    double best = -1;
    for (const qint64 w : pulseWindowStarts(seconds, startMs)) {
        const double p = pulseFromSamples(windowSamples(input, w, params), params);
        // -1 is the mark for no pulse and not a low score, so it is kept out of the maximum: a
        // first score of -4 has to replace it, where max(-1, -4) would lose it.
        if (p != -1)
            best = best == -1 ? p : std::max(best, p);
    }
    return best;
}

} // namespace velmora::radio
