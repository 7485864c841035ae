// ffprobe and ffmpeg as a player runs them against the media server: an https URL on the loopback
// port, the Bearer token in "-headers", no certificate check. It answers what the stream is
// (container, codec, rate, channels, duration) and what it decodes to. It turns the event loop
// while it waits, so a server of the test's own thread answers it.
#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::test {

struct StreamProbe
{
    bool ok = false;
    QString error;            // ffprobe's complaint when it failed
    QString formatName;       // "flac", "ogg", "hls", "mov,mp4,m4a,3gp,3g2,mj2"...
    QString codec;            // of the first audio stream: "flac", "opus", "alac", "aac", "dsd_msbf"...
    QString sampleFormat;     // "s32", "s16", "fltp"...
    int rate = 0;
    int channels = 0;
    int bitsPerRawSample = 0; // 0 when not given
    double duration = -1;     // seconds; -1 when ffprobe gives none
};

struct DecodedStream
{
    bool ok = false;
    QString error;
    QByteArray pcm;   // little-endian samples of the asked form, channels interleaved
    qint64 frames = 0; // samples per channel
};

class FfprobeClient
{
public:
    // token empty: no Authorization header.
    FfprobeClient(int port, const QString &token);

    QString url(const QString &target) const;
    // The options placed before "-i" (or the URL): the header, no certificate check, an I/O limit.
    QStringList inputOptions() const;

    StreamProbe probe(const QString &target, int timeoutMs = 60000) const;
    // "ffmpeg -f md5" of the first audio stream in that PCM codec (pcm_s16le, pcm_s32le...):
    // lower-case hex, empty on failure.
    QByteArray md5(const QString &target, const QString &pcmCodec, int timeoutMs = 120000) const;
    // The first audio stream decoded to raw samples ("s16le", "s32le", "f32le"), channels as the
    // stream has them unless channels is given.
    DecodedStream decode(const QString &target, const QString &rawFormat, int channels = 0, int timeoutMs = 120000) const;
    // The same for a file the test holds, such as an init segment and a media segment joined.
    static DecodedStream decodeFile(const QString &path, const QString &rawFormat, int channels = 0,
                                    int timeoutMs = 120000);

private:
    static DecodedStream decodeInput(const QString &input, const QStringList &options, const QString &rawFormat,
                                     int channels, int timeoutMs);
    int m_port;
    QString m_token;
};

} // namespace velmora::test
