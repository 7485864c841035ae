/*
 * Runs ffprobe and ffmpeg on a server URL or a local file and turns their output into plain
 * structs. A probe reads ffprobe's JSON, and a decode asks ffmpeg for a WAVE stream on standard
 * output and walks its chunks. The requests to the server share url() and inputOptions(), while
 * the decodes of a URL and of a file meet in decodeInput(). Failures come back as ok = false with
 * an error text, or as an empty digest from md5().
 */
#include "ffprobeclient.h"

#include "mediafixtures.h"
#include "servedtool.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QtEndian>

namespace velmora::test {

FfprobeClient::FfprobeClient(int port, const QString &token) : m_port(port), m_token(token) {}

QString FfprobeClient::url(const QString &target) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(target);
}

QStringList FfprobeClient::inputOptions() const
{
    // rw_timeout keeps a stalled server from holding the tool forever, yet outlasts a server's
    // longest wait for a segment (45 s).
    QStringList o{QStringLiteral("-tls_verify"), QStringLiteral("0"), QStringLiteral("-rw_timeout"),
                  QStringLiteral("60000000")};
    // The header line carries its own CR LF, since ffmpeg puts the text into the request as it
    // stands.
    if (!m_token.isEmpty())
        o << QStringLiteral("-headers") << QStringLiteral("Authorization: Bearer ") + m_token + QStringLiteral("\r\n");
    return o;
}

StreamProbe FfprobeClient::probe(const QString &target, int timeoutMs) const
{
    StreamProbe p;
    QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
    args << inputOptions()
         << QStringLiteral("-show_entries")
         << QStringLiteral("format=format_name,duration:stream=codec_type,codec_name,sample_fmt,sample_rate,channels,"
                           "bits_per_raw_sample,duration")
         << QStringLiteral("-of") << QStringLiteral("json") << url(target);
    const ToolRun run = runServed(QStringLiteral("ffprobe"), args, timeoutMs);
    if (!run.ok()) {
        p.error = run.describe(QStringLiteral("ffprobe"));
        return p;
    }
    // Output that is not JSON gives an empty object here, so it ends in the "no audio stream"
    // error below.
    const QJsonObject doc = QJsonDocument::fromJson(run.out).object();
    const QJsonObject format = doc.value(QStringLiteral("format")).toObject();
    p.formatName = format.value(QStringLiteral("format_name")).toString();
    bool known = false;
    // ffprobe writes durations and sample rates as JSON strings but the channel count as a number,
    // hence the differing conversions here and below.
    const double formatDuration = format.value(QStringLiteral("duration")).toString().toDouble(&known);
    for (const QJsonValue &v : doc.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject s = v.toObject();
        if (s.value(QStringLiteral("codec_type")).toString() != QLatin1String("audio"))
            continue;
        p.codec = s.value(QStringLiteral("codec_name")).toString();
        p.sampleFormat = s.value(QStringLiteral("sample_fmt")).toString();
        p.rate = s.value(QStringLiteral("sample_rate")).toString().toInt();
        p.channels = s.value(QStringLiteral("channels")).toInt();
        p.bitsPerRawSample = s.value(QStringLiteral("bits_per_raw_sample")).toString().toInt();
        bool streamKnown = false;
        const double d = s.value(QStringLiteral("duration")).toString().toDouble(&streamKnown);
        // The stream's own duration wins, then the container's: with no stream value and a
        // container value of 12.5 the result is 12.5, and with neither it is -1.
        p.duration = streamKnown ? d : known ? formatDuration : -1;
        p.ok = true;
        // Later audio streams are ignored, in keeping with the "0:a:0" that decodeInput() maps.
        break;
    }
    if (!p.ok)
        p.error = QStringLiteral("ffprobe found no audio stream: ") + QString::fromUtf8(run.out.left(2000));
    return p;
}

QByteArray FfprobeClient::md5(const QString &target, const QString &pcmCodec, int timeoutMs) const
{
    return MediaFixtures::ffmpegMd5(url(target), pcmCodec, inputOptions(), timeoutMs);
}

DecodedStream FfprobeClient::decode(const QString &target, const QString &rawFormat, int channels, int timeoutMs) const
{
    return decodeInput(url(target), inputOptions(), rawFormat, channels, timeoutMs);
}

DecodedStream FfprobeClient::decodeFile(const QString &path, const QString &rawFormat, int channels, int timeoutMs)
{
    return decodeInput(path, {}, rawFormat, channels, timeoutMs);
}

// Decodes to WAVE rather than to headerless samples because the header tells the channel count,
// which the frame count needs.
DecodedStream FfprobeClient::decodeInput(const QString &input, const QStringList &options, const QString &rawFormat,
                                         int channels, int timeoutMs)
{
    DecodedStream d;
    // The width is read from the name: "s16le" gives "16" and so 2 bytes. Names without "le", such
    // as "u8", are refused, as are those with no number in that place.
    const int sampleBytes = rawFormat.mid(1, 2).toInt() / 8;
    if (sampleBytes <= 0 || !rawFormat.endsWith(QLatin1String("le"))) {
        d.error = QStringLiteral("unknown raw format ") + rawFormat;
        return d;
    }
    // A WAVE stream names its channel count in the same single request.
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")};
    // The options must stand before "-i", because ffmpeg applies them to the input that follows.
    args << options << QStringLiteral("-i") << input << QStringLiteral("-map") << QStringLiteral("0:a:0");
    if (channels > 0)
        args << QStringLiteral("-ac") << QString::number(channels);
    args << QStringLiteral("-c:a") << QStringLiteral("pcm_") + rawFormat << QStringLiteral("-f") << QStringLiteral("wav")
         << QStringLiteral("-");
    const ToolRun run = runServed(QStringLiteral("ffmpeg"), args, timeoutMs);
    if (!run.ok()) {
        d.error = run.describe(QStringLiteral("ffmpeg"));
        return d;
    }
    const QByteArray &w = run.out;
    int n = 0;
    // Skips "RIFF", the 4-byte size and "WAVE"; the first chunk starts at byte 12.
    qsizetype at = 12;
    while (at + 8 <= w.size()) {
        const QByteArray id = w.mid(at, 4);
        const quint32 size = qFromLittleEndian<quint32>(w.constData() + at + 4);
        // The 8-byte chunk header is followed by a 2-byte format tag and then the 2-byte channel
        // count, so the count lies at offset 10 and needs 12 bytes to be present.
        if (id == "fmt " && at + 12 <= w.size())
            n = qFromLittleEndian<quint16>(w.constData() + at + 10);
        if (id == "data") {
            // A piped WAVE cannot go back to write the data size: take everything after it.
            d.pcm = w.mid(at + 8);
            break;
        }
        // Chunks are padded to an even length: one of 5 bytes moves on by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    // n is still 0 when no "fmt " chunk came before the data; the test also keeps the division
    // below from dividing by zero.
    if (n <= 0 || !w.startsWith("RIFF")) {
        d.error = QStringLiteral("ffmpeg gave no WAVE stream");
        return d;
    }
    // Two channels of s16le make 4 bytes a frame, so 400 bytes are 100 frames; a trailing partial
    // frame is not counted.
    d.frames = d.pcm.size() / (sampleBytes * n);
    d.ok = true;
    return d;
}

} // namespace velmora::test
