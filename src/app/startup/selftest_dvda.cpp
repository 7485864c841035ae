// --dvdatest: the DVD-Audio reader over real images, each track's byte ranges opened and timed
// against the title table: LPCM through the program's own input (the one playback uses, since
// FFmpeg's MPEG reader does not take 24-bit DVD-Audio LPCM), MLP by FFmpeg's MPEG reader.
#include "selftest.h"

#include "audio/discs/dvdaudio.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace velmora::selftest {

namespace {

// The length FFmpeg's MPEG demuxer finds in the ranges, or -1.
qint64 demuxedLength(const QString &image, const QList<dvdaudio::Extent> &ranges)
{
    const QString url = dvdaudio::ffmpegUrl(image, ranges);
    if (url.isEmpty())
        return -1;
    // Must start as null, because avformat_open_input allocates the context itself when given a
    // null pointer.
    AVFormatContext *fmt = nullptr;
    qint64 ms = -1;
    // Naming the "mpeg" format skips FFmpeg's probing, so the ranges are read by that demuxer
    // whatever their first bytes look like. A failed open leaves no context behind, which is why
    // the close sits inside this branch.
    if (avformat_open_input(&fmt, url.toUtf8().constData(), av_find_input_format("mpeg"), nullptr) >= 0) {
        // FFmpeg gives the duration in microseconds, so 245300000 becomes 245300 ms. An unknown
        // duration is a negative marker, and the test for a positive value keeps it out of the
        // result.
        if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->duration > 0)
            ms = fmt->duration / 1000;
        avformat_close_input(&fmt);
    }
    return ms;
}

// The length of the sample frames the LPCM input hands out for the address, or -1 when it does
// not open or gives nothing.
qint64 lpcmLength(const QString &url)
{
    AVFormatContext *fmt = nullptr;
    if (url.isEmpty() || dvdaudio::openLpcmInput(&fmt, url) < 0 || !fmt)
        return -1;
    qint64 ms = -1;
    // Anything but exactly one stream leaves this null, which makes the frame size zero and the
    // result -1.
    const AVCodecParameters *par = fmt->nb_streams == 1 ? fmt->streams[0]->codecpar : nullptr;
    // One frame is one sample for each channel: 24-bit stereo gives 24 / 8 * 2 = 6 bytes. A codec
    // without a fixed sample size yields 0 bits, and the check below then keeps it from becoming a
    // divisor.
    const int frameBytes = par ? av_get_bits_per_sample(par->codec_id) / 8 * par->ch_layout.nb_channels : 0;
    if (frameBytes > 0 && par->sample_rate > 0) {
        AVPacket *packet = av_packet_alloc();
        qint64 bytes = 0;
        int r = 0;
        // The whole track is read and its packet sizes added up, so the length comes from data
        // actually delivered and not from a header. Each packet is released before the next read
        // reuses it.
        while (packet && (r = av_read_frame(fmt, packet)) >= 0) {
            bytes += packet->size;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        // Only a clean end of file counts; a read error midway leaves -1 instead of a shorter
        // length. For 24-bit stereo at 96000 Hz, 57600000 bytes / 6 = 9600000 frames, times 1000 /
        // 96000 = 100000 ms. Multiplying before dividing by the rate keeps the milliseconds.
        if (r == AVERROR_EOF && bytes > 0)
            ms = bytes / frameBytes * 1000 / par->sample_rate;
    }
    closeInput(&fmt);
    return ms;
}

// The decoded length of track i of the title heard as the way's codec, or -1.
qint64 decodedLength(const QString &image, const dvdaudio::Disc &disc, const dvdaudio::Title &title, int i,
                     bool lpcm, int sampleRate)
{
    // The two ways differ in cost and evidence: LPCM is read to its end and measured by bytes,
    // while the other branch takes the duration the demuxer reports. The index must be valid for
    // the title's track list.
    if (lpcm)
        return lpcmLength(dvdaudio::lpcmUrl(image, disc, title.tracks, i, sampleRate, false));
    return demuxedLength(image, disc.byteRanges(title.tracks.at(i)));
}

// Keeps the -1 of the measuring functions from being formatted as a time.
QString lengthText(qint64 ms)
{
    return ms < 0 ? QStringLiteral("\u2014") : minSecText(ms);
}

} // namespace

// Failures add up over all the images, and a bad disc or track does not stop the rest. A path that
// is not a DVD-Audio image is reported and passed over without counting as a failure.
int runDvdaTest(const Context &context)
{
    int failures = 0;
    for (const QString &path : context.args) {
        qInfo().noquote() << QStringLiteral("\n%1").arg(QFileInfo(path).fileName());
        if (!dvdaudio::isDvdAudioImage(path)) {
            qInfo().noquote() << QStringLiteral("  not a DVD-Audio image");
            continue;
        }
        const dvdaudio::Disc disc = dvdaudio::readDisc(path);
        // Leaving here on an empty title list is what makes the later calls to titles.first()
        // valid.
        if (disc.titles.isEmpty() || disc.titleSetExtents.isEmpty()) {
            qInfo().noquote() << QStringLiteral("  ") << dvdaudio::check(path);
            ++failures;
            continue;
        }
        qInfo().noquote() << QStringLiteral("  %1 ch · %2 Hz · %3-bit · %4 substream(s)%5")
                                 .arg(disc.channels)
                                 .arg(disc.sampleRate)
                                 .arg(disc.bits)
                                 .arg(disc.substreams)
                                 .arg(disc.substreams > 1 ? QStringLiteral("  \u2014 carries its own stereo mix")
                                                          : QStringLiteral("  \u2014 multichannel only"));
        const int chosen = disc.defaultWay(2);
        const int firstTracks = int(disc.titles.first().tracks.size());
        // A video way must also match the first title's track count: with 10 tracks there, a
        // full-length video way of 1 track is not offered. Audio ways, kind 0, need only the full
        // length.
        auto offered = [&](const dvdaudio::Way &w) {
            return w.fullLength && (w.kind == 0 || w.trackCount == firstTracks);
        };
        qInfo().noquote() << QStringLiteral("  ways to hear it (> = chosen for a stereo output):");
        for (int i = 0; i < disc.ways.size(); ++i) {
            const dvdaudio::Way &w = disc.ways[i];
            // The chosen way is tested first, so it keeps its ">" even if it would not count as
            // offered.
            const QString mark = i == chosen ? QStringLiteral(">") : offered(w) ? QStringLiteral(" ") : QStringLiteral("\u00b7");
            // Each arg() fills the lowest-numbered marker left, so the mark, passed last, lands in
            // %9 at the start of the line. A bit depth of 0 drops the "/bits" part.
            qInfo().noquote() << QStringLiteral("   %9 %1 %2 · %3 ch · %4 Hz%5 · %6 · %7 · %8")
                                     .arg(w.kind == 0 ? QStringLiteral("audio") : QStringLiteral("video"), -5)
                                     .arg(w.codec, -5)
                                     .arg(w.channels)
                                     .arg(w.sampleRate)
                                     .arg(w.bits != 0 ? QStringLiteral("/%1").arg(w.bits) : QString())
                                     .arg(w.lossless ? QStringLiteral("lossless") : QStringLiteral("lossy   "))
                                     .arg(minSecText(w.lengthMs))
                                     .arg(QStringLiteral("%1 tracks").arg(w.trackCount))
                                     .arg(mark);
        }
        for (int t = 0; t < disc.titles.size(); ++t) {
            qint64 sum = 0;
            for (const dvdaudio::Track &tr : disc.titles[t].tracks)
                sum += tr.lengthMs;
            qInfo().noquote() << QStringLiteral("  title %1: %2 tracks · %3")
                                     .arg(disc.titles[t].number)
                                     .arg(disc.titles[t].tracks.size())
                                     .arg(minSecText(sum));
        }
        // Several ways can name the same title; it is measured once, with the codec and rate of
        // the first such way.
        QSet<int> seen;
        for (const dvdaudio::Way &w : disc.ways) {
            // What remains are the audio ways that are not offered. Way titles count from 1, so
            // the range check must come before the lookup: title 3 is titles[2].
            if (offered(w) || w.kind != 0 || w.title < 1 || w.title > disc.titles.size() || seen.contains(w.title))
                continue;
            seen.insert(w.title);
            const dvdaudio::Title &title = disc.titles[w.title - 1];
            if (title.tracks.isEmpty())
                continue;
            // The first track stands for the whole extra title here, unlike the main title below,
            // where each track is measured.
            const qint64 expected = title.tracks.first().lengthMs;
            const qint64 decoded =
                decodedLength(path, disc, title, 0, w.codec == QLatin1String("LPCM"), w.sampleRate);
            // The sign test is needed besides the tolerance: with an expected 1500 ms, a result of
            // -1 differs by only 1501 and would otherwise pass the 2000 ms limit.
            const bool bad = decoded < 0 || std::llabs(decoded - expected) > 2000;
            if (bad)
                ++failures;
            qInfo().noquote() << QStringLiteral("  extra: title %1 · %2 track(s) · %3  decoded %4%5")
                                     .arg(title.number)
                                     .arg(title.tracks.size())
                                     .arg(minSecText(expected), 8)
                                     .arg(lengthText(decoded), 8)
                                     .arg(bad ? QStringLiteral("   \u2190 WOULD NOT OPEN") : QString());
        }
        // Collects differences of passing tracks only, so it cannot exceed 60 ms; failed tracks
        // are marked on their own lines.
        qint64 worst = 0;
        const dvdaudio::Title &first = disc.titles.first();
        for (int i = 0; i < first.tracks.size(); ++i) {
            const dvdaudio::Track &tr = first.tracks[i];
            const QList<dvdaudio::Extent> ranges = disc.byteRanges(tr);
            // The main title is measured with the disc's own codec flag and rate, not with those
            // of a listed way.
            const qint64 decoded = decodedLength(path, disc, first, i, disc.lpcm, disc.sampleRate);
            QString suffix;
            // The missing length is sorted out before any subtraction, so -1 is not taken for a
            // real length. After that, 245260 ms against a table value of 245300 differs by 40 and
            // passes, while 245200 differs by 100 and fails.
            if (decoded < 0) {
                ++failures;
                suffix = QStringLiteral("   \u2190 WOULD NOT OPEN");
            } else if (std::llabs(decoded - tr.lengthMs) > 60) {
                ++failures;
                suffix = QStringLiteral("   \u2190 WRONG LENGTH");
            } else {
                worst = std::max(worst, std::llabs(decoded - tr.lengthMs));
            }
            qInfo().noquote() << QStringLiteral("   %1  %2  %3 range(s)  decoded %4%5")
                                     .arg(tr.number, 2, 10, QLatin1Char('0'))
                                     .arg(minSecText(tr.lengthMs), 8)
                                     .arg(ranges.size())
                                     .arg(lengthText(decoded), 8)
                                     .arg(suffix);
        }
        qInfo().noquote() << QStringLiteral("  worst disagreement with the table: %1 ms").arg(worst);
    }
    // The number mixes unreadable discs, extra titles and main tracks, each adding one.
    qInfo().noquote() << (failures == 0 ? QStringLiteral("\ndvdatest: all good")
                                        : QStringLiteral("\ndvdatest: %1 FAILED").arg(failures));
    return failures == 0 ? passed : failed;
}

} // namespace velmora::selftest
