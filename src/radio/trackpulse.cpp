/*
 * Finds a track's pulse by sending it down the path its JSON flags name: sacd, dvda or bluray,
 * tested in that order, and otherwise a plain file. DVD-Audio and Blu-ray tracks are first turned
 * into something measurePulseFile can open, using disc descriptions cached by path and shared
 * between threads. Super Audio CD tracks are decoded here, window by window, and measured from the
 * samples. A result of -1 means no pulse was found.
 */
#include "radio/trackpulse.h"

#include "radio/monoresampler.h"
#include "radio/pulsemeasure.h"
#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"
#include "audio/discs/sacd.h"
#include "audio/compare/trackalignment.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace velmora::radio {

namespace {

constexpr int discCacheSize = 4;

// A disc description read once and shared by every station thread while it stays cached.
template <typename Disc>
struct DiscCache
{
    QMutex mutex;
    QHash<QString, std::shared_ptr<const Disc>> discs; // mutex

    // The lock is held during the read, so two threads asking for the same disc read it once,
    // while a request for another disc waits too.
    template <typename Read>
    std::shared_ptr<const Disc> get(const QString &path, Read read)
    {
        QMutexLocker lock(&mutex);
        auto it = discs.constFind(path);
        if (it != discs.cend())
            return it.value();
        // The cache is emptied whole rather than by age: a fifth path clears the four before it.
        // Callers still using one of those discs keep it alive through their shared_ptr.
        if (discs.size() >= discCacheSize)
            discs.clear();
        auto disc = std::make_shared<const Disc>(read(path));
        discs.insert(path, disc);
        return disc;
    }
    int size()
    {
        QMutexLocker lock(&mutex);
        return int(discs.size());
    }
};

DiscCache<dvdaudio::Disc> &dvdaDiscCache()
{
    // Created at first use; the language guarantees a single construction even if several threads
    // arrive together.
    static DiscCache<dvdaudio::Disc> cache;
    return cache;
}

DiscCache<bluray::Disc> &blurayDiscCache()
{
    static DiscCache<bluray::Disc> cache;
    return cache;
}

// Tries each root found for the disc until one has a way with this playlist and record and a
// chapter with this number. That first match settles the result, even if it is -1.
double blurayPulse(const QJsonObject &track, int seconds)
{
    const QString playlist = track.value(QLatin1String("playlist")).toString();
    const int record = track.value(QLatin1String("record")).toInt();
    const int number = track.value(QLatin1String("track")).toInt();
    for (const QString &root : bluray::find(track.value(QLatin1String("bdDisc")).toString())) {
        const auto disc = blurayDiscCache().get(root, [](const QString &p) { return bluray::readDisc(p); });
        for (const bluray::Way &way : disc->ways) {
            if (way.playlist != playlist || way.record != record || way.chapters.isEmpty())
                continue;
            for (qsizetype i = 0; i < way.chapters.size(); ++i) {
                if (way.chapters.at(i).number != number)
                    continue;
                // Takes the chapter's position in the list, not its number.
                const QList<bluray::Piece> pieces = bluray::trackPieces(*disc, way, int(i));
                if (pieces.isEmpty())
                    return -1;
                // Only the first clip piece is listened to.
                const bluray::Piece &first = pieces.first();
                // The offset is counted from the item's in point: a start of 95000 ms with an in
                // point of 5000 ms gives 90000.
                return measurePulseFile(first.path, seconds, first.startMs - first.itemInMs);
            }
        }
    }
    return -1;
}

struct FileCloser { void operator()(std::FILE *f) const { std::fclose(f); } };
// The libav free functions want the address of a pointer, to set it to null; the by-value
// parameter supplies one here and in the two below.
struct CodecFree { void operator()(AVCodecContext *c) const { avcodec_free_context(&c); } };
struct PacketFree { void operator()(AVPacket *p) const { av_packet_free(&p); } };
struct FrameFree { void operator()(AVFrame *f) const { av_frame_free(&f); } };

// Decodes up to windowSecs of mono sound, starting w seconds into the track. Failing to open the
// image, area, decoder or track gives an empty vector; a track that ends early gives what was
// read.
std::vector<float> sacdWindow(const QString &image, int areaNumber, int trackIndex, qint64 w, const PulseParams &params)
{
    std::vector<float> samples;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(image.toLocal8Bit().constData(), "rb"));
    if (!file)
        return samples;
    sacd::Disc disc;
    if (!sacd::open(disc, image.toStdString()))
        return samples;
    const sacd::Area &area = disc.areas[areaNumber == 1 ? 1 : 0];
    if (!area.valid || trackIndex < 0 || trackIndex >= area.tracks.size())
        return samples;
    const int channels = area.channels < 1 ? 2 : area.channels;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_DSD_MSBF);
    std::unique_ptr<AVCodecContext, CodecFree> decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder)
        return samples;
    av_channel_layout_default(&decoder->ch_layout, channels);
    // One byte holds eight one-bit samples of a channel, so the decoder's rate is in bytes:
    // 2,822,400 Hz becomes 352,800.
    decoder->sample_rate = int(area.sampleRate / 8);
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return samples;
    sacd::TrackReader reader;
    if (!reader.open(file.get(), area, trackIndex))
        return samples;
    if (w > 0) {
        const uint64_t perSecond = uint64_t(area.sampleRate / 8) * uint64_t(channels);
        // A byte offset over all channels: at 2,822,400 Hz in stereo a second takes 705,600 bytes,
        // so w = 30 gives 21,168,000.
        const uint64_t at = uint64_t(w) * perSecond;
        reader.seekFrame(at - at % uint64_t(channels));
    }
    // Clamped before the cast, since a negative length would become a huge unsigned limit. With a
    // limit of 0 nothing is decoded.
    const size_t limit = size_t(std::max(0, params.windowSecs)) * size_t(params.sampleRate);
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    MonoResampler resampler(params.sampleRate);
    std::vector<uint8_t> buffer(size_t(channels) * 32768);
    while (packet && frame && samples.size() < limit) {
        const int32_t got = reader.read(buffer.data(), int32_t(buffer.size()));
        if (got < 1)
            break;
        // Allocates the payload with the padding libavcodec requires after the data, which is why
        // the bytes are copied in and the packet does not point at buffer.
        if (av_new_packet(packet.get(), got) < 0)
            break;
        std::copy(buffer.begin(), buffer.begin() + got, packet->data);
        // One packet can yield several frames, so they are drained before the next is sent. A
        // packet the decoder refuses is dropped and reading goes on.
        if (avcodec_send_packet(decoder.get(), packet.get()) == 0) {
            while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
                resampler.append(frame.get(), samples, limit);
                av_frame_unref(frame.get());
            }
        }
        av_packet_unref(packet.get());
    }
    reader.close();
    return samples;
}

// The highest pulse among the windows wins, and windows without one are left out: -1, 96 and 120
// give 120. Each window opens the image and decoder anew.
double sacdPulse(const QJsonObject &track, int seconds)
{
    const QString image = track.value(QLatin1String("iso")).toString();
    const int area = track.value(QLatin1String("area")).toInt();
    const int index = track.value(QLatin1String("track")).toInt();
    const PulseParams &params = pulseParams();
    double best = -1;
    for (const qint64 w : pulseWindowStarts(seconds, 0)) {
        const double p = pulseFromSamples(sacdWindow(image, area, index, w, params), params);
        if (p != -1)
            best = best == -1 ? p : std::max(best, p);
    }
    return best;
}

} // namespace

// Looks for the track's number, not its position, and only in the first title. The result is empty
// when the disc has no titles or the number is not there.
QString dvdaInputFor(const QString &image, int number)
{
    const auto disc = dvdaDiscCache().get(image, [](const QString &p) { return dvdaudio::readDisc(p); });
    if (disc->titles.isEmpty())
        return QString();
    const QList<dvdaudio::Track> &tracks = disc->titles.first().tracks;
    qsizetype at = -1;
    for (qsizetype i = 0; i < tracks.size() && at < 0; ++i) {
        if (tracks.at(i).number == number)
            at = i;
    }
    if (at < 0)
        return QString();
    if (disc->lpcm)
        return dvdaudio::lpcmUrl(image, *disc, tracks, int(at), disc->sampleRate, true);
    QList<dvdaudio::Extent> ranges;
    // The input runs from the track through the ones after it in the same title set. With title
    // sets 1, 1, 1, 2 and the second track wanted, it covers the second and third. It begins at
    // the track itself, so measurePulse passes a start of 0.
    for (qsizetype j = at; j < tracks.size() && tracks.at(j).titleSet == tracks.at(at).titleSet; ++j)
        ranges += disc->byteRanges(tracks.at(j));
    return dvdaudio::ffmpegUrl(image, ranges);
}

double measurePulse(const QJsonObject &track)
{
    const int seconds = family::secondsOfTime(track.value(QLatin1String("time")).toString());
    if (track.value(QLatin1String("sacd")).toBool())
        return sacdPulse(track, seconds);
    if (track.value(QLatin1String("dvda")).toBool()) {
        const QString input = dvdaInputFor(track.value(QLatin1String("iso")).toString(), track.value(QLatin1String("track")).toInt());
        return input.isEmpty() ? -1 : measurePulseFile(input, seconds, 0);
    }
    if (track.value(QLatin1String("bluray")).toBool())
        return blurayPulse(track, seconds);
    // A missing startMs reads as 0, the start of the file.
    return measurePulseFile(track.value(QLatin1String("path")).toString(), seconds,
                            qint64(track.value(QLatin1String("startMs")).toDouble()));
}

// Takes the cache's lock, so it waits while a disc is being read.
int cachedDvdaDiscs()
{
    return dvdaDiscCache().size();
}

int cachedBlurayDiscs()
{
    return blurayDiscCache().size();
}

} // namespace velmora::radio
