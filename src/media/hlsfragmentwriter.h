// One fragmented MP4 muxer with a single audio stream writing into memory: the header first (cut
// off by the session, kept by the init segment), then one fragment completed by flush(). Lives on
// one thread (its owner's).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstdint>

struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace velmora::hls {

class FragmentWriter
{
public:
    FragmentWriter() = default;
    ~FragmentWriter();
    FragmentWriter(const FragmentWriter &) = delete;
    FragmentWriter &operator=(const FragmentWriter &) = delete;

    // The muxer with one stream of the encoder's parameters and its header written with
    // "fragment_index" = fragmentIndex; AAC also turns off the edit list.
    QString open(const AVCodecContext *encoder, int fragmentIndex, bool aac);
    // A packet in the stream's time base (1/48000); false when the muxer refuses it.
    bool write(AVPacket *packet);
    // Completes the fragment; false when the muxer fails.
    bool flush();

    const QByteArray &bytes() const { return m_bytes; }
    int headerSize() const { return m_headerSize; }
    // Everything after the header: the fragment (moof and mdat).
    QByteArray fragment() const { return m_bytes.mid(m_headerSize); }

private:
    static int append(void *opaque, uint8_t *data, int size);

    AVFormatContext *m_muxer = nullptr;
    AVIOContext *m_io = nullptr;
    QByteArray m_bytes;
    int m_headerSize = 0;
};

} // namespace velmora::hls
