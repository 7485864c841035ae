/*
 * Decodes an audio file from beginning to end and judges whether it is whole, broken or could not
 * be judged. checkFile goes from cheap tests to costly ones: file type and permission, the RIFF
 * header, opening through FFmpeg, then every packet of the best audio stream. It counts the
 * decoded samples, compares them with the promised duration and notes damage that good audio
 * follows. One timer, read by FFmpeg through checkStalled, stops reads that hang. trackFileFor is
 * a much lighter test that only looks for blocks of zeros in a few files of a tracklist.
 */
#include "checkfile.h"

#include "audio/flacheader.h"

#include "common/platform.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>
#include <QtCore/QtEndian>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

namespace velmora {
namespace {

// The FFmpeg release functions take the address of a pointer and clear it. Here that is the
// functor's own copy, which is enough because unique_ptr gives its pointer up anyway.
struct InputClose
{
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};
struct CodecFree
{
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree
{
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};

// Measures the wait for one step, not the whole check: checkFile restarts the timer with each
// packet it reads.
constexpr qint64 stallLimitMs = 20000;
constexpr int maxListedClicks = 6;
constexpr qint64 clickSpacing = 4;

// For verdicts on the file itself; inconclusiveBecause is for cases where the file could not be
// judged, such as missing permission or a read that stalled.
FileCheck brokenBecause(const QString &why)
{
    FileCheck c;
    c.broken = true;
    c.why = why;
    return c;
}

FileCheck inconclusiveBecause(const QString &why)
{
    FileCheck c;
    c.inconclusive = true;
    c.why = why;
    return c;
}

// How many bytes a RIFF/WAVE file lacks against its own header; 0 when it is not one or is long
// enough. Streams written before their length was known carry 0 or 0xFFFFFFFF and are not judged.
qint64 riffShortfall(const QString &path, qint64 fileSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(12);
    if (head.size() < 12 || !head.startsWith("RIFF") || head.mid(8, 4) != "WAVE")
        return 0;
    const quint32 riffSize = qFromLittleEndian<quint32>(head.constData() + 4);
    if (riffSize == 0 || riffSize == 0xFFFFFFFFu)
        return 0;
    // The RIFF size leaves out the 8 bytes of the tag and of the size field itself. A header
    // saying 1000036 expects 1000044 bytes, so a file of 900000 lacks 100044. Extra bytes at the
    // end are no shortfall.
    const qint64 expected = qint64(riffSize) + 8;
    return expected > fileSize ? expected - fileSize : 0;
}

// Minutes are not carried into hours: 65 gives "1:05" and 3725 gives "62:05".
QString minutesAndSeconds(qint64 t)
{
    return QStringLiteral("%1:%2").arg(t / 60).arg(t % 60, 2, 10, QLatin1Char('0'));
}

QString clicksText(std::vector<qint64> times)
{
    std::sort(times.begin(), times.end());
    std::vector<qint64> kept;
    // Each time is compared with the last one kept, not the last one seen: of 10, 12, 14 and 15
    // seconds, 10 and 15 remain. Sorting first is what makes this comparison enough.
    for (qint64 t : times) {
        if (kept.empty() || t > kept.back() + clickSpacing)
            kept.push_back(t);
    }
    QStringList shown;
    for (size_t i = 0; i < kept.size() && i < size_t(maxListedClicks); ++i)
        shown.append(minutesAndSeconds(kept[i]));
    QString text = QStringLiteral("clicks at ") + shown.join(QStringLiteral(", "));
    // Nine kept times show the first six and then "and 3 more".
    if (kept.size() > size_t(maxListedClicks))
        text += QStringLiteral(" and %1 more").arg(kept.size() - maxListedClicks);
    return text;
}

qint64 roundedSeconds(double s)
{
    return qint64(s + 0.5);
}

} // namespace

// Separates errors that speak about the content from those of access. An interrupted or failing
// read is not in the list, so it leads to an inconclusive result. End of file is, which also lets
// the ordinary end of the read loop pass on to the verdict.
bool isDamageError(int ffmpegError)
{
    return ffmpegError == AVERROR_INVALIDDATA || ffmpegError == AVERROR_EOF
        || ffmpegError == AVERROR(EINVAL);
}

// FFmpeg calls this while it may block; 1 makes it give up. The timer passed as opaque must
// outlive the input.
int checkStalled(void *elapsedTimer)
{
    return static_cast<const QElapsedTimer *>(elapsedTimer)->hasExpired(stallLimitMs) ? 1 : 0;
}

// Without a promised length there is nothing to fall short of. Of 300 promised seconds, 290 are
// enough and 280 are not.
bool playedEnough(double playedSeconds, double promisedSeconds)
{
    return promisedSeconds <= 0 || playedSeconds >= promisedSeconds * 0.95;
}

FileCheck checkFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return inconclusiveBecause(QStringLiteral("the file is not there"));
    // A FIFO would block in its open and a device would feed the decoder without end.
    if (!platform::isRegularFile(path))
        return brokenBecause(QStringLiteral("there is no music in it"));
    if (!info.isReadable())
        return inconclusiveBecause(QStringLiteral("no permission to read it"));
    QElapsedTimer timer;
    timer.start();

    // A WAVE file cut short still opens and decodes; only its own header tells it is not whole.
    if (const qint64 shortBy = riffShortfall(path, info.size()))
        return brokenBecause(QStringLiteral("it is %1 bytes short of what its own header says").arg(shortBy));

    // Allocated by hand so that the interrupt callback is in place before the open, which can
    // itself hang.
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return inconclusiveBecause(QStringLiteral("out of memory"));
    raw->interrupt_callback.callback = checkStalled;
    raw->interrupt_callback.opaque = &timer;

    const QByteArray url = checkFlacHeader(path).toUtf8();
    int ret = avformat_open_input(&raw, url.constData(), nullptr, nullptr);
    if (ret < 0) // FFmpeg has freed the context
        return isDamageError(ret) ? brokenBecause(QStringLiteral("it does not open as music"))
                                  : inconclusiveBecause(QStringLiteral("could not be reached"));
    std::unique_ptr<AVFormatContext, InputClose> input(raw);

    ret = avformat_find_stream_info(input.get(), nullptr);
    if (ret < 0)
        return isDamageError(ret) ? brokenBecause(QStringLiteral("its stream cannot be read"))
                                  : inconclusiveBecause(QStringLiteral("could not be reached"));
    // The container gives its duration in microseconds; an unknown one is not positive and becomes
    // 0, which switches the length test off.
    const double promised = input->duration > 0 ? double(input->duration) / 1000000.0 : 0.0;

    const int streamIndex = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (streamIndex < 0) {
        FileCheck c = brokenBecause(QStringLiteral("there is no music in it"));
        c.promisedSeconds = promised;
        return c;
    }
    AVStream *stream = input->streams[streamIndex];
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0) {
        FileCheck c = inconclusiveBecause(QStringLiteral("this build cannot decode it"));
        c.promisedSeconds = promised;
        return c;
    }
    // A decoder that reports no rate gets 44100, so the division that yields heldSeconds has a
    // usable divisor.
    const int sampleRate = decoder->sample_rate < 1 ? 44100 : decoder->sample_rate;
    const AVRational timeBase = stream->time_base;

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!packet || !frame)
        return inconclusiveBecause(QStringLiteral("out of memory"));

    qint64 samples = 0;
    bool damagePending = false;
    bool damageSurvived = false;
    std::vector<qint64> pendingTimes;
    std::vector<qint64> clickTimes;
    int readResult = 0;

    auto frameReceived = [&] {
        samples += frame->nb_samples;
        av_frame_unref(frame.get());
        // Only a good frame turns pending damage into damage survived; its times move to
        // clickTimes then and not before.
        if (damagePending) {
            // Good audio after the damage: the listener hears a click, not an ending.
            damagePending = false;
            damageSurvived = true;
            clickTimes.insert(clickTimes.end(), pendingTimes.begin(), pendingTimes.end());
            pendingTimes.clear();
        }
    };

    for (;;) {
        readResult = av_read_frame(input.get(), packet.get());
        if (readResult < 0)
            break;
        timer.restart();
        if (packet->stream_index != streamIndex) {
            av_packet_unref(packet.get());
            continue;
        }
        bool failed = avcodec_send_packet(decoder.get(), packet.get()) < 0;
        // Takes out every frame that is ready before the next packet is sent, so the decoder has
        // room for it. EAGAIN only means that it wants more input and is not a failure.
        while (!failed) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                break;
            if (r < 0)
                failed = true;
            else
                frameReceived();
        }
        if (failed) {
            damagePending = true;
            // The timestamp counts in units of the stream's time base and becomes whole seconds. A
            // packet without one still counts as damage but adds no time.
            if (packet->pts != AV_NOPTS_VALUE)
                pendingTimes.push_back(qint64(av_q2d(timeBase) * double(packet->pts)));
        }
        av_packet_unref(packet.get());
    }

    // The null packet makes the decoder hand over the frames it still holds. They count towards
    // the length but bypass frameReceived, so they do not turn damage in the last packets into a
    // click.
    if (avcodec_send_packet(decoder.get(), nullptr) >= 0) {
        while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0)
            samples += frame->nb_samples;
    }
    packet.reset();
    frame.reset();
    decoder.reset();
    input.reset();

    // The loop ended on an access error or a stall, so the samples counted so far say nothing
    // about the file's true length.
    if (readResult < 0 && !isDamageError(readResult)) {
        FileCheck c = inconclusiveBecause(QStringLiteral("could not be reached"));
        c.promisedSeconds = promised;
        return c;
    }

    FileCheck c;
    c.heldSeconds = double(samples) / double(sampleRate);
    c.promisedSeconds = promised;
    const bool enough = playedEnough(c.heldSeconds, promised);
    // Damage at the very end that no good frame followed is judged by the length alone.
    if (damageSurvived) {
        c.broken = true;
        // Click times are listed only when the length is sufficient and at least one time is
        // known; otherwise the general reason stands.
        c.why = enough && !clickTimes.empty() ? clicksText(clickTimes)
                                              : QStringLiteral("the music inside it is broken");
    } else if (!enough) {
        c.broken = true;
        c.why = QStringLiteral("it promises %1 and holds %2")
                    .arg(roundedSeconds(promised))
                    .arg(roundedSeconds(c.heldSeconds));
    }
    return c;
}

// Returns the first sampled file with a block of 4096 zero bytes, or an empty string when none is
// found. One disc image or BDMV path among the tracks read before the end of the list gives up on
// the whole list.
QString trackFileFor(const QVariantList &tracks)
{
    QStringList paths;
    QSet<QString> seen;
    for (const QVariant &track : tracks) {
        const QString path = track.toMap().value(QStringLiteral("path")).toString();
        if (path.isEmpty())
            continue;
        if (path.endsWith(QLatin1String(".iso"), Qt::CaseInsensitive) || path.contains(QLatin1String("/BDMV/")))
            return QString();
        // Several tracks can lie in one file; each path is kept once, in the order of the list.
        if (!seen.contains(path)) {
            seen.insert(path);
            paths.append(path);
        }
    }
    const qsizetype n = paths.size();
    if (n == 0)
        return QString();
    // Up to four files are all looked at. Of 10 files, those at positions 0, 3, 6 and 9 are taken.
    const qsizetype k = std::min<qsizetype>(n, 4);
    for (qsizetype i = 0; i < k; ++i) {
        // Spread over the list; the first and the last are always sampled.
        const qsizetype index = k == 1 ? 0 : qsizetype(std::lround(double(n - 1) * double(i) / double(k - 1)));
        QFile file(paths.at(index));
        const qint64 size = file.size();
        if (size < 65536 || !platform::isRegularFile(paths.at(index)) || !file.open(QIODevice::ReadOnly))
            continue;
        // Looks at one, two, three and four fifths of the file, leaving out its beginning and end.
        // From the minimum of 65536 bytes the last block starts at 52428, so all four blocks fit.
        for (int j = 1; j <= 4; ++j) {
            if (!file.seek(size * j / 5))
                break;
            const QByteArray block = file.read(4096);
            if (block.size() == 4096 && block.count('\0') == 4096)
                return paths.at(index);
        }
    }
    return QString();
}

} // namespace velmora
