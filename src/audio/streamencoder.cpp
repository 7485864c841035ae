#include "audio/streamencoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
}

namespace velmora {

namespace {
constexpr int ioBufferSize = 32768;
constexpr int opusBitRate = 160000;
} // namespace

StreamEncoder::StreamEncoder(const Transcoder::ByteSink &sink)
    : m_sink(sink)
{
}

StreamEncoder::~StreamEncoder()
{
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    if (m_io) {
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
    if (m_container)
        avformat_free_context(m_container);
    avcodec_free_context(&m_encoder);
}

int StreamEncoder::writeBridge(void *opaque, uint8_t *data, int size)
{
    auto *self = static_cast<StreamEncoder *>(opaque);
    if (self->m_stopped)
        return AVERROR_EOF;
    if (!self->m_sink(reinterpret_cast<const char *>(data), size)) {
        self->m_stopped = true;
        return AVERROR_EOF;
    }
    return size;
}

QString StreamEncoder::open(const QString &codec, int rate, int format, int bits)
{
    const bool opus = codec == QLatin1String("opus");
    // FFmpeg's own Opus encoder is experimental and opens only with strict -2: libopus or nothing.
    const AVCodec *encoder = opus ? avcodec_find_encoder_by_name("libopus")
                                  : avcodec_find_encoder(AV_CODEC_ID_FLAC);
    if (!encoder)
        return opus ? QStringLiteral("this build's FFmpeg has no Opus encoder (libopus)")
                    : QStringLiteral("this build's FFmpeg has no FLAC encoder");
    m_encoder = avcodec_alloc_context3(encoder);
    if (!m_encoder)
        return QStringLiteral("out of memory");
    m_encoder->sample_rate = rate;
    m_encoder->sample_fmt = AVSampleFormat(format);
    av_channel_layout_default(&m_encoder->ch_layout, 2);
    m_encoder->time_base = AVRational{1, rate};
    if (opus) {
        m_encoder->bit_rate = opusBitRate;
    } else {
        m_encoder->bits_per_raw_sample = bits;
        m_encoder->compression_level = 2;
    }
    if (avcodec_open2(m_encoder, encoder, nullptr) < 0) {
        avcodec_free_context(&m_encoder);
        return QStringLiteral("could not open the %1 encoder").arg(codec);
    }
    m_rate = rate;
    m_format = format;
    m_bits = bits;

    if (avformat_alloc_output_context2(&m_container, nullptr, opus ? "ogg" : "flac", nullptr) < 0
        || !m_container)
        return QStringLiteral("could not create the output container");
    auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    if (!buffer)
        return QStringLiteral("out of memory");
    m_io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &StreamEncoder::writeBridge,
                              nullptr);
    if (!m_io) {
        av_free(buffer);
        return QStringLiteral("out of memory");
    }
    m_container->pb = m_io;
    m_container->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream *stream = avformat_new_stream(m_container, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, m_encoder) < 0)
        return QStringLiteral("could not describe the output stream");
    stream->time_base = AVRational{1, rate};
    if (avformat_write_header(m_container, nullptr) < 0)
        return QStringLiteral("could not write the FLAC header");
    avio_flush(m_io);
    if (m_stopped)
        return QString();

    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    m_fifo = av_audio_fifo_alloc(AVSampleFormat(format), 2, rate);
    if (!m_packet || !m_frame || !m_fifo)
        return QStringLiteral("out of memory");
    return QString();
}

bool StreamEncoder::write(const void *samples, int count)
{
    if (m_stopped || !m_fifo)
        return false;
    void *planes[1] = {const_cast<void *>(samples)};
    if (av_audio_fifo_write(m_fifo, planes, count) < count)
        return false;
    const int frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 4096;
    return encodeFrames(frameSize, false);
}

bool StreamEncoder::encodeFrames(int frameSize, bool partial)
{
    while (av_audio_fifo_size(m_fifo) >= (partial ? 1 : frameSize)) {
        const int count = std::min(av_audio_fifo_size(m_fifo), frameSize);
        av_frame_unref(m_frame);
        m_frame->format = m_format;
        m_frame->sample_rate = m_rate;
        av_channel_layout_default(&m_frame->ch_layout, 2);
        m_frame->nb_samples = count;
        if (av_frame_get_buffer(m_frame, 0) < 0)
            return false;
        if (av_audio_fifo_read(m_fifo, reinterpret_cast<void **>(m_frame->data), count) < count)
            return false;
        m_frame->pts = m_nextPts;
        m_nextPts += count;
        if (!sendFrame(m_frame))
            return false;
    }
    return true;
}

bool StreamEncoder::sendFrame(AVFrame *frame)
{
    const int sent = avcodec_send_frame(m_encoder, frame);
    if (sent < 0 && sent != AVERROR_EOF)
        return false;
    return drainPackets();
}

bool StreamEncoder::drainPackets()
{
    for (;;) {
        const int rc = avcodec_receive_packet(m_encoder, m_packet);
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0)
            return false;
        m_packet->stream_index = 0;
        av_packet_rescale_ts(m_packet, AVRational{1, m_rate}, m_container->streams[0]->time_base);
        const int written = av_interleaved_write_frame(m_container, m_packet);
        av_packet_unref(m_packet);
        if (written < 0 || m_stopped)
            return false;
    }
}

bool StreamEncoder::finish()
{
    if (m_stopped || !m_fifo)
        return false;
    const int frameSize = m_encoder->frame_size > 0 ? m_encoder->frame_size : 4096;
    if (!encodeFrames(frameSize, true) || !sendFrame(nullptr))
        return false;
    if (av_write_trailer(m_container) < 0)
        return false;
    avio_flush(m_io);
    return !m_stopped;
}

} // namespace velmora
