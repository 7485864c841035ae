// The PCM forms of a transcoded stream: FLAC at 24 bits, the exact FLAC of the source's own
// samples, and Ogg Opus; the whole run happens on the caller's thread.
#include "audio/encodehooks.h"
#include "audio/streamencoder.h"
#include "audio/transcoder.h"

#include <QtCore/QDebug>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace velmora {

namespace {

// Encodes what the decoder yields, on one of two paths that run sets up as hooks for
// decodeForEncoding. On the exact path checkExactDecoder opens the encoder in the first decoder's
// own format and writeExactFrame passes the sample values on unchanged. On the other path float
// frames become 16-bit samples for Opus and 24-bit ones otherwise. Both paths share the encoder
// and the hooks: encoder.stopped() means the consumer has had enough and counts as success, while
// hooks.failed marks a real encoding failure.
int32_t to24Bits(float f)
{
    const long v = std::lrint(double(f) * 8388608.0);
    // 1.0 scales to 8388608, one above the 24-bit range, and is clamped to 8388607. The factor 256
    // then moves the value into the upper 24 bits of the 32-bit sample.
    return int32_t(std::clamp(v, -8388608L, 8388607L)) * 256;
}

// Clamping comes before the narrowing cast: 1.0 gives 32768, which would otherwise wrap to -32768.
int16_t to16Bits(float f)
{
    const long v = std::lrint(double(f) * 32768.0);
    return int16_t(std::clamp(v, -32768L, 32767L));
}

// Whether a decoder's output can go on unchanged; opens the encoder for the first input.
QString checkExactDecoder(const AVCodecContext *decoder, StreamEncoder &encoder)
{
    if (decoder->ch_layout.nb_channels != 2)
        return QStringLiteral("not two channels");
    const AVSampleFormat packed = av_get_packed_sample_fmt(decoder->sample_fmt);
    if (packed != AV_SAMPLE_FMT_S16 && packed != AV_SAMPLE_FMT_S32)
        return QStringLiteral("not integer samples");
    // The 32-bit format says nothing of the real depth, so the decoder must declare it; 20 bits
    // are accepted and go out as 24.
    if (packed == AV_SAMPLE_FMT_S32) {
        if (decoder->bits_per_raw_sample == 0)
            return QStringLiteral("bit depth unknown");
        if (decoder->bits_per_raw_sample < 16 || decoder->bits_per_raw_sample > 24)
            return QStringLiteral("bit depth not 16 to 24");
    }
    if (decoder->sample_rate < 1 || decoder->sample_rate > maxExactRate)
        return QStringLiteral("sample rate");
    const int bits = packed == AV_SAMPLE_FMT_S16 ? 16 : 24;
    // The first input fixes rate, format and depth; each further piece must match, as one FLAC
    // stream carries them all.
    if (!encoder.isOpen())
        return encoder.open(QStringLiteral("flac"), decoder->sample_rate, packed, bits);
    if (decoder->sample_rate != encoder.rate() || packed != encoder.format() || bits != encoder.bits())
        return QStringLiteral("the pieces of this song differ");
    return QString();
}

// The samples [offset, offset + count) of a decoded frame, interleaved, into the encoder.
bool writeExactFrame(const AVFrame *frame, int offset, int count, StreamEncoder &encoder,
                     std::vector<uint8_t> &buffer, EncodeHooks &hooks)
{
    if (encoder.stopped())
        return false;
    if (!encoder.isOpen())
        return true;
    const auto format = AVSampleFormat(frame->format);
    if (av_get_packed_sample_fmt(format) != encoder.format() || frame->sample_rate != encoder.rate()
        || frame->ch_layout.nb_channels != 2) {
        qWarning().noquote() << QStringLiteral("[transcoder] exact: the stream changed shape "
                                               "mid-way (format/rate/channels) - stopped");
        hooks.failed = true;
        return false;
    }
    const int bytes = av_get_bytes_per_sample(format);
    const bool planar = av_sample_fmt_is_planar(format);
    if (encoder.format() == AV_SAMPLE_FMT_S32) {
        // 24-bit audio sits in the upper three bytes, so 0x12345600 passes while 0x12345601 would
        // lose its low byte. The OR shows whether any sample of the frame, even outside the cut,
        // uses that byte.
        uint32_t bitsUsed = 0;
        for (int ch = 0; ch < (planar ? 2 : 1); ++ch) {
            const auto *v = reinterpret_cast<const int32_t *>(frame->extended_data[ch]);
            const int n = planar ? frame->nb_samples : frame->nb_samples * 2;
            for (int i = 0; i < n; ++i)
                bitsUsed |= uint32_t(v[i]);
        }
        if (bitsUsed & 0xffu) {
            qWarning().noquote() << QStringLiteral("[transcoder] exact: samples use the low byte "
                                                   "that a 24-bit FLAC drops - stopped");
            hooks.failed = true;
            return false;
        }
    }
    const size_t size = size_t(count) * 2 * size_t(bytes);
    const uint8_t *data = nullptr;
    // Packed samples go straight from the frame: offset 100 in 16-bit stereo is 400 bytes in.
    // Planar ones are interleaved first: 16-bit sample 3 of channel 1 lands at byte (3 * 2 + 1) *
    // 2 = 14.
    if (!planar) {
        data = frame->extended_data[0] + size_t(offset) * 2 * size_t(bytes);
    } else {
        buffer.resize(size);
        for (int i = 0; i < count; ++i)
            for (int ch = 0; ch < 2; ++ch)
                std::memcpy(buffer.data() + (size_t(i) * 2 + size_t(ch)) * size_t(bytes),
                            frame->extended_data[ch] + size_t(offset + i) * size_t(bytes),
                            size_t(bytes));
        data = buffer.data();
    }
    if (!encoder.write(data, count)) {
        // A write that ends because the sink has had enough is not an encoding failure.
        hooks.failed = !encoder.stopped();
        return false;
    }
    return true;
}

} // namespace

QString Transcoder::run(const Job &job, const ByteSink &sink)
{
    if (job.dff)
        return runDff(job, sink);

    StreamEncoder encoder(sink);
    EncodeHooks hooks;
    Job work = job;
    work.rate = 0; // the output rate is the form's, chosen below or by the source
    std::vector<uint8_t> exactBuffer;
    std::vector<int32_t> wide;
    std::vector<int16_t> narrow;
    bool sixteen = false;

    // The encoder stays closed here, since its rate and format are known only once checkDecoder
    // sees the decoder.
    if (job.exact) {
        hooks.exact = true;
        hooks.checkDecoder = [&](const AVCodecContext *decoder) {
            return checkExactDecoder(decoder, encoder);
        };
        hooks.onRawFrames = [&](const AVFrame *frame, int offset, int count) {
            return writeExactFrame(frame, offset, count, encoder, exactBuffer, hooks);
        };
    } else {
        QString failed;
        if (job.codec == QLatin1String("opus")) {
            sixteen = true;
            failed = encoder.open(QStringLiteral("opus"), 48000, AV_SAMPLE_FMT_S16, 16);
        } else if (job.encodeRate > 0) {
            hooks.wantRate = job.encodeRate;
            // The encoder is opened later, at the rate the decoding side passes in, so failed
            // stays empty on this branch.
            hooks.openAtRate = [&](int rate) {
                return encoder.open(job.codec, rate, AV_SAMPLE_FMT_S32, 24);
            };
        } else {
            failed = encoder.open(job.codec, 48000, AV_SAMPLE_FMT_S32, 24);
        }
        if (!failed.isEmpty())
            return encoder.stopped() ? QString() : failed;
        if (encoder.stopped())
            return QString();
        hooks.onFrames = [&](const float *frames, int count) {
            const size_t n = size_t(count) * 2;
            bool ok = false;
            if (sixteen) {
                narrow.resize(n);
                for (size_t i = 0; i < n; ++i)
                    narrow[i] = to16Bits(frames[i]);
                ok = encoder.write(narrow.data(), count);
            } else {
                wide.resize(n);
                for (size_t i = 0; i < n; ++i)
                    wide[i] = to24Bits(frames[i]);
                ok = encoder.write(wide.data(), count);
            }
            if (!ok)
                hooks.failed = !encoder.stopped();
            return ok;
        };
    }

    const QString result = decodeForEncoding(work, hooks);
    // The order matters: an end asked for by the sink or the stop flag wins over errors, since it
    // can break off the decode too, and an encoding failure wins over the decoder's text.
    if (encoder.stopped() || (job.stop && job.stop->load()))
        return QString();
    if (hooks.failed)
        return QStringLiteral("encode failed");
    if (!result.isEmpty())
        return result;
    // The stream is finished only after a clean decode. An encoder still closed at this point
    // means that no input opened it, which is a failure.
    if (!encoder.isOpen() || !encoder.finish())
        return encoder.stopped() ? QString() : QStringLiteral("encode failed");
    return QString();
}

} // namespace velmora
