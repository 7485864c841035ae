/*
 * Muxes one audio stream into fragmented MP4 held in memory. open() must come first and succeed:
 * it builds the muxer, routes its output through append() into m_bytes and notes where the header
 * ends. Packets then go through write(), and flush() completes the fragment that the accessors
 * hand out.
 */
#include "media/hlsfragmentwriter.h"

#include "media/hlsformat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

namespace velmora::hls {

namespace {
constexpr int ioBufferSize = 65536;
} // namespace

FragmentWriter::~FragmentWriter()
{
    if (m_muxer)
        avformat_free_context(m_muxer);
    if (m_io) {
        // Freed through the context because libavformat may have replaced the buffer open()
        // allocated; avio_context_free does not free it.
        av_freep(&m_io->buffer);
        avio_context_free(&m_io);
    }
}

int FragmentWriter::append(void *opaque, uint8_t *data, int size)
{
    static_cast<FragmentWriter *>(opaque)->m_bytes.append(reinterpret_cast<const char *>(data), size);
    return size;
}

QString FragmentWriter::open(const AVCodecContext *encoder, int fragmentIndex, bool aac)
{
    if (avformat_alloc_output_context2(&m_muxer, nullptr, "mp4", nullptr) < 0 || !m_muxer)
        return QStringLiteral("no mp4 muxer");
    AVStream *stream = avformat_new_stream(m_muxer, nullptr);
    if (!stream || avcodec_parameters_from_context(stream->codecpar, encoder) < 0)
        return QStringLiteral("no mp4 stream");
    // Only a request: writing the header may change it, so write() rescales to the stream's actual
    // time base.
    stream->time_base = AVRational{1, sampleRate};
    auto *buffer = static_cast<unsigned char *>(av_malloc(ioBufferSize));
    if (!buffer)
        return QStringLiteral("no memory for the segment");
    m_io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &FragmentWriter::append, nullptr);
    if (!m_io) {
        av_free(buffer);
        return QStringLiteral("no memory for the segment");
    }
    m_muxer->pb = m_io;
    m_muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", movFlags, 0);
    av_dict_set_int(&options, "fragment_index", fragmentIndex, 0);
    if (aac)
        av_dict_set_int(&options, "use_editlist", 0, 0);
    // Accepted options are removed from the dictionary, so whatever remains was not recognised.
    const int written = avformat_write_header(m_muxer, &options);
    // An option the muxer did not take would leave fragments that do not join.
    const bool allTaken = av_dict_count(options) == 0;
    av_dict_free(&options);
    if (written < 0 || !allTaken)
        return QStringLiteral("could not write the mp4 header");
    // Pushes buffered bytes through append(); otherwise the size taken next could miss part of the
    // header.
    avio_flush(m_io);
    m_headerSize = int(m_bytes.size());
    return QString();
}

bool FragmentWriter::write(AVPacket *packet)
{
    packet->stream_index = 0;
    av_packet_rescale_ts(packet, AVRational{1, sampleRate}, m_muxer->streams[0]->time_base);
    return av_write_frame(m_muxer, packet) >= 0;
}

bool FragmentWriter::flush()
{
    // An empty packet makes a muxer with custom fragments write the one it holds.
    if (av_write_frame(m_muxer, nullptr) < 0)
        return false;
    avio_flush(m_io);
    return m_io->error >= 0;
}

} // namespace velmora::hls
