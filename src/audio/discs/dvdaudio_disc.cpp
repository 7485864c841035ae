// A DVD-Audio image read into titles, tracks and ways: the ATS information files of AUDIO_TS give
// the titles and where each set's AOB files lie, the first sector of each title tells its stream,
// and VIDEO_TS adds the DVD-Video streams.
#include "audio/discs/dvdaudio.h"
#include "audio/discs/discbytes.h"

#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdlib>

namespace dvdaudio {

namespace {

constexpr qint64 kSector = 2048;
constexpr qint64 kMaxIfoBytes = 16777216;
constexpr int kMaxTitleEntries = 64;
constexpr qint64 kShortMs = 1999;
constexpr qint64 kProbeWindow = 4194304;
constexpr int kProbeBuffer = 65536;

const QRegularExpression &atsName()
{
    static const QRegularExpression re(QStringLiteral("^ATS_(\\d\\d)_(\\d)\\.(AOB|IFO)$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// A byte window of the image that FFmpeg reads through custom I/O.
struct Window
{
    QIODevice *device = nullptr;
    qint64 start = 0;
    qint64 size = 0;
    qint64 pos = 0;
};

int windowRead(void *opaque, uint8_t *buffer, int n)
{
    auto *w = static_cast<Window *>(opaque);
    const qint64 left = w->size - w->pos;
    if (left <= 0 || !w->device->seek(w->start + w->pos))
        return AVERROR_EOF;
    const qint64 got = w->device->read(reinterpret_cast<char *>(buffer), std::min<qint64>(n, left));
    if (got <= 0)
        return AVERROR_EOF;
    w->pos += got;
    return int(got);
}

int64_t windowSeek(void *opaque, int64_t offset, int whence)
{
    auto *w = static_cast<Window *>(opaque);
    if (whence == AVSEEK_SIZE)
        return w->size;
    qint64 to = offset;
    if (whence == SEEK_CUR)
        to = offset + w->pos;
    else if (whence == SEEK_END)
        to = offset + w->size;
    w->pos = std::clamp<qint64>(to, 0, w->size);
    return w->pos;
}

struct Located
{
    qint64 offset = -1;
    qint64 length = 0;
};

// Where a track's first sector lies in the image, and the bytes up to the end of its AOB file.
Located locate(const Disc &disc, const Track &track)
{
    if (track.titleSet < 0 || track.titleSet >= disc.titleSetExtents.size())
        return {};
    qint64 before = 0;
    for (const Extent &e : disc.titleSetExtents.at(track.titleSet)) {
        const qint64 sectors = e.length / kSector;
        const qint64 end = before + sectors;
        if (end > track.firstSector) {
            const qint64 offset = e.offset + (track.firstSector - before) * kSector;
            if (offset < 0)
                return {};
            return {offset, (end - track.firstSector) * kSector};
        }
        before = end;
    }
    return {};
}

qint64 titleLength(const Title &title)
{
    qint64 sum = 0;
    for (const Track &t : title.tracks)
        sum += t.lengthMs;
    return sum;
}

struct SetFiles
{
    QList<IsoEntry> aobs;
    IsoEntry ifo;
    bool hasIfo = false;
};

} // namespace

StreamFormat probeFormat(QIODevice &device, qint64 offset, qint64 length, const QByteArray &ifo)
{
    StreamFormat format;
    if (offset >= 0 && device.seek(offset)) {
        const QByteArray sector = device.read(kSector);
        LpcmPack pack;
        if (sector.size() == kSector && parseLpcmPack(reinterpret_cast<const uint8_t *>(sector.constData()), pack)) {
            format.lpcm = true;
            format.sampleRate = pack.sampleRate;
            format.bits = pack.bits;
            format.channels =
                pack.bits == 24 && pack.sampleRate == 96000 && pack.channels == 2 && !pack.secondGroup ? 2 : 0;
            return format;
        }
    }
    if (ifo.size() > 260) {
        const int depth = quint8(ifo.at(258)) >> 4;
        format.bits = depth == 0 ? 16 : depth == 1 ? 20 : depth == 2 ? 24 : 0;
        format.sampleRate = lpcmRateOf(quint8(ifo.at(259)) >> 4);
    }

    Window window{&device, offset, std::clamp<qint64>(length, 0, kProbeWindow), 0};
    auto *buffer = static_cast<uint8_t *>(av_malloc(kProbeBuffer));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, kProbeBuffer, 0, &window, windowRead, nullptr, windowSeek)
                             : nullptr;
    AVFormatContext *ctx = io ? avformat_alloc_context() : nullptr;
    if (!ctx) {
        if (io)
            av_freep(&io->buffer);
        else
            av_free(buffer);
        avio_context_free(&io);
        return format;
    }
    ctx->pb = io;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&ctx, nullptr, av_find_input_format("mpeg"), nullptr) == 0) {
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (best >= 0) {
                const AVCodecParameters *par = ctx->streams[best]->codecpar;
                format.channels = par->ch_layout.nb_channels;
                if (par->sample_rate > 0)
                    format.sampleRate = par->sample_rate;
                if (par->bits_per_raw_sample > 0)
                    format.bits = par->bits_per_raw_sample;
            }
        }
        avformat_close_input(&ctx);
    }
    // A failed open has freed the format context but never the caller's I/O.
    av_freep(&io->buffer);
    avio_context_free(&io);
    return format;
}

bool isDvdAudioImage(const QString &imagePath)
{
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<IsoEntry> entries = listIsoFolder(file, QStringLiteral("AUDIO_TS"));
    return std::any_of(entries.cbegin(), entries.cend(), [](const IsoEntry &e) {
        return e.name.endsWith(QLatin1String(".AOB"), Qt::CaseInsensitive) && e.size > 0;
    });
}

Disc readDisc(const QString &imagePath)
{
    Disc disc;
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return disc;
    const QList<IsoEntry> listing = listIsoFolder(file, QStringLiteral("AUDIO_TS"));

    QMap<int, SetFiles> sets;
    for (const IsoEntry &e : listing) {
        const QRegularExpressionMatch m = atsName().match(e.name);
        if (!m.hasMatch())
            continue;
        const int n = m.captured(1).toInt();
        if (n <= 0)
            continue;
        if (m.captured(3).compare(QLatin1String("AOB"), Qt::CaseInsensitive) == 0) {
            if (e.size > 0)
                sets[n].aobs.append(e);
        } else if (m.captured(2) == QLatin1String("0")) {
            sets[n].ifo = e;
            sets[n].hasIfo = true;
        }
    }

    QList<QByteArray> ifos;
    for (auto it = sets.begin(); it != sets.end(); ++it) {
        SetFiles &set = it.value();
        if (set.aobs.isEmpty() || !set.hasIfo)
            continue;
        std::stable_sort(set.aobs.begin(), set.aobs.end(), [](const IsoEntry &a, const IsoEntry &b) {
            const int c = a.name.compare(b.name, Qt::CaseInsensitive);
            return c != 0 ? c < 0 : a.sector < b.sector;
        });
        if (set.ifo.size < 1 || set.ifo.size > kMaxIfoBytes || !file.seek(set.ifo.sector * kSector))
            continue;
        const QByteArray ifo = file.read((set.ifo.size + kSector - 1) / kSector * kSector);
        if (ifo.size() < 2064 || !ifo.startsWith("DVDAUDIO-ATS"))
            continue;
        QList<Extent> extents;
        for (const IsoEntry &aob : std::as_const(set.aobs))
            extents.append({aob.sector * kSector, aob.size});

        const int s = int(disc.titleSetExtents.size());
        QList<Title> titles;
        const qint64 count = discbytes::be16(ifo, 2048);
        if (count != 0) {
            for (int i = 0; i < kMaxTitleEntries && 2064 + 8 * qint64(i) <= ifo.size(); ++i) {
                QList<Track> tracks = parseTitle(ifo, discbytes::be32(ifo, 2060 + 8 * i));
                if (!tracks.isEmpty()) {
                    for (Track &t : tracks)
                        t.titleSet = s;
                    titles.append({i + 1, s, tracks});
                }
                if (i + 1 >= count)
                    break;
            }
        }
        if (titles.isEmpty())
            continue;

        // A set that keeps every track as a title of its own is one title.
        QList<Title> kept;
        for (const Title &t : std::as_const(titles)) {
            if (!(t.tracks.size() == 1 && t.tracks.first().lengthMs <= kShortMs))
                kept.append(t);
        }
        bool merge = kept.size() > 2;
        for (int i = 0; merge && i < kept.size(); ++i) {
            if (kept[i].tracks.size() != 1
                || (i > 0 && kept[i].tracks.first().firstSector <= kept[i - 1].tracks.first().lastSector))
                merge = false;
        }
        if (merge) {
            Title one{kept.first().number, kept.first().titleSet, {}};
            for (const Title &t : std::as_const(kept)) {
                Track track = t.tracks.first();
                track.number = int(one.tracks.size()) + 1;
                one.tracks.append(track);
            }
            titles = {one};
        }
        disc.titleSetExtents.append(extents);
        ifos.append(ifo);
        disc.titles += titles;
    }
    if (disc.titles.isEmpty() || disc.titleSetExtents.isEmpty()) {
        disc.titles.clear();
        disc.titleSetExtents.clear();
        return disc;
    }

    for (Title &t : disc.titles) {
        while (t.tracks.size() > 1 && t.tracks.last().lengthMs <= kShortMs)
            t.tracks.removeLast();
    }
    for (qsizetype i = disc.titles.size() - 1; i >= 1; --i) {
        if (titleLength(disc.titles.at(i)) < 2000)
            disc.titles.removeAt(i);
    }

    // The stream of each title, from its first track's first sector.
    const auto formatOf = [&](const Title &title, int *substreams) -> StreamFormat {
        const Track &first = title.tracks.first();
        const Located at = locate(disc, first);
        if (at.offset < 0)
            return {};
        const StreamFormat format = probeFormat(file, at.offset, at.length, ifos.at(first.titleSet));
        *substreams = format.lpcm ? 1 : mlpSubstreams(file, at.offset, at.length);
        return format;
    };
    int firstSubstreams = 0;
    const StreamFormat firstFormat = formatOf(disc.titles.first(), &firstSubstreams);
    disc.channels = firstFormat.channels;
    disc.sampleRate = firstFormat.sampleRate;
    disc.bits = firstFormat.bits;
    disc.lpcm = firstFormat.lpcm;
    disc.substreams = firstSubstreams;

    for (int k = 0; k < disc.titles.size(); ++k) {
        const Title &title = disc.titles.at(k);
        int substreams = firstSubstreams;
        const StreamFormat format = k == 0 ? firstFormat : formatOf(title, &substreams);
        if (format.channels < 1)
            continue;
        Way way;
        way.kind = 0;
        way.codec = format.lpcm ? QStringLiteral("LPCM") : QStringLiteral("MLP");
        way.channels = format.channels;
        way.sampleRate = format.sampleRate;
        way.bits = format.bits;
        way.lossless = true;
        way.title = k + 1;
        way.lengthMs = titleLength(title);
        way.trackCount = int(title.tracks.size());
        if (!format.lpcm && substreams > 1 && format.channels > 2) {
            Way stereo = way;
            stereo.channels = 2;
            stereo.downmix = 1;
            disc.ways.append(stereo);
        }
        disc.ways.append(way);
    }
    disc.ways += readVideoTs(file);

    for (qsizetype i = disc.ways.size() - 1; i >= 0; --i) {
        if (disc.ways.at(i).lengthMs <= kShortMs)
            disc.ways.removeAt(i);
    }
    const qint64 full = titleLength(disc.titles.first());
    for (Way &w : disc.ways)
        w.fullLength = full > 0 && std::llabs(w.lengthMs - full) * 20 <= full;

    if (disc.channels == 0) {
        disc.encrypted = std::any_of(listing.cbegin(), listing.cend(), [](const IsoEntry &e) {
            return e.name.compare(QLatin1String("DVDAUDIO.MKB"), Qt::CaseInsensitive) == 0;
        });
    }
    return disc;
}

QString check(const QString &imagePath)
{
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("a DVD-Audio image that could not be opened");
    const QList<IsoEntry> listing = listIsoFolder(file, QStringLiteral("AUDIO_TS"));
    file.close();
    if (listing.isEmpty())
        return QStringLiteral("an image with no AUDIO_TS to read (a DVD-Audio pressed only as UDF would look like this)");
    if (std::none_of(listing.cbegin(), listing.cend(), [](const IsoEntry &e) {
            return e.name.compare(QLatin1String("ATS_01_0.IFO"), Qt::CaseInsensitive) == 0;
        }))
        return QStringLiteral("a DVD-Audio image with no ATS_01_0.IFO, the file that says where the tracks are");
    const Disc disc = readDisc(imagePath);
    if (disc.encrypted)
        return QStringLiteral("a DVD-Audio image whose audio is still encrypted (CPPM); the disc's key block is there "
                              "and the audio will not decode");
    if (disc.titles.isEmpty() || disc.titleSetExtents.isEmpty())
        return QStringLiteral("a DVD-Audio image whose track tables could not be read");
    if (!disc.ways.isEmpty() && disc.channels > 0)
        return {};
    return QStringLiteral("a DVD-Audio whose audio format Velmora can't decode yet");
}

} // namespace dvdaudio
