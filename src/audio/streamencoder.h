// One audio encoder with its muxer writing into a byte sink: samples come in interleaved, pass
// through a FIFO cut to the encoder's frame size, and the container's bytes leave in writes of at
// most 32 KiB. Lives on one thread (the caller's).
#pragma once

#include "audio/transcoder.h"

#include <QtCore/QString>

#include <cstdint>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;

namespace velmora {

class StreamEncoder
{
public:
    explicit StreamEncoder(const Transcoder::ByteSink &sink);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder &) = delete;
    StreamEncoder &operator=(const StreamEncoder &) = delete;

    // "opus" (libopus only, 160 kb/s, Ogg) or anything else (FLAC, compression level 2, the given
    // bits per raw sample); format is an FFmpeg packed sample format. Writes the container header.
    QString open(const QString &codec, int rate, int format, int bits);
    bool isOpen() const { return m_fifo != nullptr; }
    int rate() const { return m_rate; }
    int format() const { return m_format; }
    int bits() const { return m_bits; }
    // Interleaved stereo samples of the open format; false on an encoder failure or a sink that
    // stopped (see stopped()).
    bool write(const void *samples, int count);
    // Encodes what the FIFO holds, drains the encoder and writes the trailer.
    bool finish();
    // The sink refused bytes: nothing more is written.
    bool stopped() const { return m_stopped; }

private:
    static int writeBridge(void *opaque, uint8_t *data, int size);
    bool encodeFrames(int frameSize, bool partial);
    bool sendFrame(AVFrame *frame);
    bool drainPackets();

    const Transcoder::ByteSink &m_sink;
    bool m_stopped = false;
    int m_rate = 0;
    int m_format = -1;
    int m_bits = 0;
    int64_t m_nextPts = 0;
    AVCodecContext *m_encoder = nullptr;
    AVFormatContext *m_container = nullptr;
    AVIOContext *m_io = nullptr;
    AVAudioFifo *m_fifo = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
};

} // namespace velmora
