// Whether a Job can go out as an exact FLAC: each input is opened and its first frames decoded,
// never the whole track.
#include "audio/discs/dvdaudio.h"
#include "audio/encodehooks.h"
#include "audio/transcoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace velmora {

namespace {

// Predicts whether the exact FLAC path would accept a Job, by opening each input and decoding a
// small sample of it. exactness checks the head through checkInput, then the pieces in turn under
// one shared time budget, and requires the same rate and depth throughout. checkInput applies the
// format rules to the opened decoder first and to real frames after that. The first failure ends
// the check with its reason, and rate and depth are handed out just on success.
constexpr int64_t defaultBudgetUs = 20000000;
constexpr int sampleFrames = 8;
// Packets of other streams count too, so an input whose audio is sparse or broken does not make
// the probe read on to its end.
constexpr int samplePackets = 400;
// Owns the FFmpeg objects of one check, so an early return releases whatever exists by then;
// FFmpeg's free calls accept members that are still null.
struct Probe
{
    AVFormatContext *format = nullptr;
    AVCodecContext *codec = nullptr;
    AVPacket *packet = nullptr;
    AVFrame *frame = nullptr;
    ~Probe()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        ::closeInput(&format); // a DVD-Audio input closes with its reader
    }
};

QString checkInput(const Transcoder::Job &job, int64_t budgetUs, std::atomic<uint64_t> *generation,
                   uint64_t expected, uint32_t &rate, uint32_t &depth)
{
    // This is the state behind the interrupt callback, so it is declared before p and outlives the
    // input that p closes.
    Transcoder::OpenGuard guard;
    guard.stop = job.stop;
    guard.deadlineUs = av_gettime() + budgetUs;
    guard.generation = generation;
    guard.expected = expected;
    Probe p;
    if (Transcoder::openSource(&p.format, job.path, guard) < 0)
        return QStringLiteral("could not open the file");
    if (avformat_find_stream_info(p.format, nullptr) < 0)
        return QStringLiteral("could not read the stream info");
    const int index = chooseStream(p.format, job);
    if (index < 0)
        return QStringLiteral("no audio stream in the file");
    const AVStream *stream = p.format->streams[index];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return QStringLiteral("no decoder for this format");
    p.codec = avcodec_alloc_context3(decoder);
    if (!p.codec || avcodec_parameters_to_context(p.codec, stream->codecpar) < 0)
        return QStringLiteral("could not open the decoder");
    p.codec->pkt_timebase = stream->time_base;
    AVDictionary *options = nullptr;
    if (job.askDiscStereo)
        av_dict_set(&options, "downmix", "stereo", 0);
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed whether or not
    // the open worked.
    const int opened = avcodec_open2(p.codec, decoder, &options);
    av_dict_free(&options);
    if (opened < 0)
        return QStringLiteral("could not open the decoder");
    // Only the MLP and TrueHD decoders give a disc's own stereo mix; others would compute one.
    if (job.askDiscStereo && stream->codecpar->ch_layout.nb_channels > 2
        && decoder->id != AV_CODEC_ID_MLP && decoder->id != AV_CODEC_ID_TRUEHD)
        return QStringLiteral("the disc's stereo mix is computed");

    if (p.codec->ch_layout.nb_channels != 2)
        return QStringLiteral("not two channels");
    // Planar and packed layouts hold the same values, so they are judged alike: S16P counts as
    // S16.
    const AVSampleFormat packed = av_get_packed_sample_fmt(p.codec->sample_fmt);
    if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32)
        return QStringLiteral("not integer samples");
    if (packed == AV_SAMPLE_FMT_S32) {
        if (p.codec->bits_per_raw_sample == 0)
            return QStringLiteral("bit depth unknown");
        if (p.codec->bits_per_raw_sample < 16 || p.codec->bits_per_raw_sample > 24)
            return QStringLiteral("bit depth not 16 to 24");
    }
    if (p.codec->sample_rate < 1 || p.codec->sample_rate > maxExactRate)
        return QStringLiteral("sample rate");

    p.packet = av_packet_alloc();
    p.frame = av_frame_alloc();
    if (!p.packet || !p.frame)
        return QStringLiteral("out of memory");
    int frames = 0;
    uint32_t bitsUsed = 0;
    for (int packets = 0; frames < sampleFrames && packets < samplePackets; ++packets) {
        if (av_read_frame(p.format, p.packet) < 0)
            break;
        const bool ours = p.packet->stream_index == index;
        // Packets of other streams get -1 and are skipped like a packet the decoder refuses;
        // neither ends the probe.
        const int sent = ours ? avcodec_send_packet(p.codec, p.packet) : -1;
        av_packet_unref(p.packet);
        if (sent < 0)
            continue;
        // One packet may give several frames or none yet, so frames are taken until the decoder
        // has no more or 8 are reached.
        while (frames < sampleFrames && avcodec_receive_frame(p.codec, p.frame) == 0) {
            ++frames;
            const bool shaped = av_get_packed_sample_fmt(AVSampleFormat(p.frame->format)) == packed
                                && p.frame->sample_rate == p.codec->sample_rate
                                && p.frame->ch_layout.nb_channels == 2;
            if (!shaped) {
                av_frame_unref(p.frame);
                return QStringLiteral("the decoded audio is not what was declared");
            }
            if (packed == AV_SAMPLE_FMT_S32) {
                const bool planar = av_sample_fmt_is_planar(AVSampleFormat(p.frame->format));
                for (int ch = 0; ch < (planar ? 2 : 1); ++ch) {
                    const auto *v = reinterpret_cast<const int32_t *>(p.frame->extended_data[ch]);
                    const int n = planar ? p.frame->nb_samples : p.frame->nb_samples * 2;
                    for (int i = 0; i < n; ++i)
                        bitsUsed |= uint32_t(v[i]);
                }
            }
            av_frame_unref(p.frame);
        }
    }
    // Stays 0 for 16-bit input. A single S32 sample such as 0x12345601 is enough to refuse,
    // because a 24-bit FLAC cannot hold its low byte.
    if (bitsUsed & 0xffu)
        return QStringLiteral("more than 24 bits in the samples");
    if (frames == 0)
        return QStringLiteral("no audio could be decoded");
    rate = uint32_t(p.codec->sample_rate);
    depth = packed == AV_SAMPLE_FMT_S16 ? 16 : 24;
    return QString();
}

} // namespace

QString Transcoder::exactness(const Job &job, uint32_t *rate, uint32_t *depth,
                              std::atomic<uint64_t> *generation, uint64_t expected)
{
    if (job.isoTrack >= 0)
        return QStringLiteral("DSD");
    // A Job without a limit still gets a deadline here: 20000000 microseconds, or 20 seconds, for
    // the head and all pieces together.
    const int64_t budget = job.openTimeoutUs >= 1 ? job.openTimeoutUs : defaultBudgetUs;
    const int64_t t0 = av_gettime_relative();
    Job head = job;
    head.pieces.clear();
    uint32_t headRate = 0, headDepth = 0;
    QString failed = checkInput(head, budget, generation, expected, headRate, headDepth);
    if (!failed.isEmpty())
        return failed;
    for (const Piece &piece : job.pieces) {
        // If the head took 3 of 20 seconds, the first piece gets the remaining 17. A budget used
        // up is reported like an input that would not open.
        const int64_t left = t0 + budget - av_gettime_relative();
        if (left < 1)
            return QStringLiteral("could not open the file");
        // Copied from the head so that the wanted codec and channels and the stereo-mix request
        // hold for the piece too.
        Job part = head;
        part.path = piece.path;
        part.startMs = piece.startMs;
        part.endMs = piece.endMs;
        uint32_t r = 0, d = 0;
        failed = checkInput(part, left, generation, expected, r, d);
        if (!failed.isEmpty())
            return failed;
        // One FLAC stream has one rate and depth, so a 48000 Hz piece after a 44100 Hz head is
        // refused even when both are 16 bits.
        if (r != headRate || d != headDepth)
            return QStringLiteral("the pieces of this song differ");
    }
    if (rate)
        *rate = headRate;
    if (depth)
        *depth = headDepth;
    return QString();
}

} // namespace velmora
