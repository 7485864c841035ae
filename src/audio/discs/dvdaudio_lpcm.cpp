// DVD-Audio LPCM through an input of our own: the reader walks a title's packs in the image,
// checks each header against the title's format and each timestamp against the running sample
// count, and hands FFmpeg s24le stereo cut at the track's first and last frame.
#include "audio/discs/dvdaudio.h"

#include "audio/readahead.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <mutex>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace dvdaudio {

namespace {

constexpr qint64 kSector = 2048;
constexpr int kOutFrame = 6; // left then right, 24-bit little-endian
constexpr int kIoBuffer = 65536;
constexpr int kSeekProbes = 64;
const QString kScheme = QStringLiteral("dvdalpcm:");

std::mutex registryMutex;
QSet<AVIOContext *> &registry()
{
    static QSet<AVIOContext *> contexts;
    return contexts;
}

void warn(const QString &text)
{
    qWarning().noquote() << QStringLiteral("[dvda-lpcm]") << text;
}

QString percentEncoded(const QString &path)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(path));
}

} // namespace

bool isLpcmUrl(const QString &url)
{
    return url.startsWith(kScheme);
}

QString lpcmUrl(const QString &imagePath, const Disc &disc, const QList<Track> &titleTracks, int index,
                int sampleRate, bool toTitleEnd)
{
    if (index < 0 || index >= titleTracks.size() || sampleRate <= 0)
        return {};
    const Track &wanted = titleTracks.at(index);
    if (wanted.titleSet < 0 || wanted.titleSet >= disc.titleSetExtents.size())
        return {};
    int last = -1;
    for (int j = 0; j < titleTracks.size(); ++j) {
        if (titleTracks.at(j).titleSet == wanted.titleSet)
            last = j;
    }
    qint64 f0 = 0, f1 = 0, z = 0;
    for (int j = 0; j < titleTracks.size(); ++j) {
        const Track &t = titleTracks.at(j);
        if (t.titleSet != wanted.titleSet)
            continue;
        if (j > index && !toTitleEnd)
            break;
        if (t.lengthPts <= 0)
            return {};
        const qint64 ticks = qint64(sampleRate) * t.lengthPts;
        if (ticks % 90000 != 0 && j != last && !(j == index && !toTitleEnd))
            return {};
        const qint64 frames = ticks / 90000;
        if (j < index)
            f0 += frames;
        f1 += frames;
        z = t.lastSector;
    }
    if (!toTitleEnd && index + 1 < titleTracks.size() && titleTracks.at(index + 1).titleSet == wanted.titleSet)
        z = titleTracks.at(index + 1).firstSector;
    QStringList set;
    for (const Extent &e : disc.titleSetExtents.at(wanted.titleSet))
        set << QStringLiteral("%1:%2").arg(e.offset).arg(e.length);
    return QStringLiteral("dvdalpcm:t0=%1;s=%2;z=%3;f0=%4;f1=%5;set=%6;img=%7")
        .arg(titleTracks.first().firstSector)
        .arg(wanted.firstSector)
        .arg(z)
        .arg(f0)
        .arg(f1)
        .arg(set.join(QLatin1Char(',')), percentEncoded(imagePath));
}

LpcmReader::LpcmReader() = default;
LpcmReader::~LpcmReader() = default;

bool LpcmReader::stopAsked()
{
    if (interrupt && interrupt(interruptOpaque) != 0) {
        error = QStringLiteral("stopped by the caller");
        return true;
    }
    return false;
}

bool LpcmReader::clockedFrame(const LpcmPack &pack, qint64 *frame) const
{
    const int f = frameSize();
    if (!pack.hasPts || f <= 0 || pack.firstUnitOffset < 0 || pack.firstUnitOffset % f != 0)
        return false;
    const qint64 ticks = qint64(clockRate) * (pack.pts - firstPts);
    if (ticks % 90000 != 0)
        return false;
    *frame = ticks / 90000 - pack.firstUnitOffset / f;
    return true;
}

std::unique_ptr<LpcmReader> LpcmReader::open(const QString &url, QString *errorOut)
{
    const auto fail = [errorOut](const QString &why) {
        if (errorOut)
            *errorOut = why;
        return nullptr;
    };
    if (!isLpcmUrl(url))
        return fail(QStringLiteral("not a DVD-Audio LPCM address"));
    std::unique_ptr<LpcmReader> r(new LpcmReader);
    QString imagePath;
    for (const QString &piece : url.mid(kScheme.size()).split(QLatin1Char(';'))) {
        const int eq = piece.indexOf(QLatin1Char('='));
        const QString key = eq < 0 ? piece : piece.left(eq);
        const QString value = eq < 0 ? QString() : piece.mid(eq + 1);
        const qint64 number = value.toLongLong();
        if (key == QLatin1String("t0"))
            r->t0 = number;
        else if (key == QLatin1String("s"))
            r->s = number;
        else if (key == QLatin1String("z"))
            r->z = number;
        else if (key == QLatin1String("f0"))
            r->f0 = number;
        else if (key == QLatin1String("f1"))
            r->f1 = number;
        else if (key == QLatin1String("set")) {
            for (const QString &range : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const int colon = range.indexOf(QLatin1Char(':'));
                r->extents.append({range.left(colon).toLongLong(), colon < 0 ? 0 : range.mid(colon + 1).toLongLong()});
            }
        } else if (key == QLatin1String("img")) {
            imagePath = QUrl::fromPercentEncoding(value.toLatin1());
        }
    }
    r->image = std::make_unique<QFile>(imagePath);
    if (r->extents.isEmpty() || r->f0 >= r->f1 || r->s < r->t0 || r->s > r->z || imagePath.isEmpty()
        || !r->image->open(QIODevice::ReadOnly))
        return fail(QStringLiteral("the DVD-Audio image could not be opened"));

    uint8_t buffer[kSector];
    LpcmPack first;
    // The title's format is not known yet: the first pack is read without the format check.
    const auto readFirst = [&]() {
        qint64 before = 0;
        for (const Extent &e : std::as_const(r->extents)) {
            const qint64 sectors = e.length / kSector;
            if (r->t0 >= before && r->t0 < before + sectors) {
                const qint64 offset = e.offset + (r->t0 - before) * kSector;
                return offset >= 0 && r->image->seek(offset) && r->image->read(reinterpret_cast<char *>(buffer), kSector) == kSector
                       && parseLpcmPack(buffer, first) && first.hasPts;
            }
            before += sectors;
        }
        return false;
    };
    if (!readFirst())
        return fail(QStringLiteral("the first packet of the title is not DVD-Audio LPCM"));
    if (first.channels != 2 || first.bits != 24 || first.sampleRate != 96000 || first.secondGroup)
        return fail(QStringLiteral("a DVD-Audio LPCM variant Velmora can't decode yet (%1 channels, %2-bit)")
                        .arg(first.channels)
                        .arg(first.bits));
    if (first.firstUnitOffset != 0)
        return fail(QStringLiteral("the title's first packet does not start with its timed sample"));
    r->clockRate = 96000;
    r->channels = first.channels;
    r->sampleRate = first.sampleRate;
    r->bits = first.bits;
    r->secondGroup = first.secondGroup;
    r->firstPts = first.pts;
    if (r->s == r->t0) {
        r->curSector = r->s;
        r->nextFrame = -1;
        r->posFrame = r->f0;
        return r;
    }

    LpcmPack pack;
    qint64 frame = 0;
    if (!r->readSector(r->s, buffer, pack) || pack.payloadBytes <= 0 || !r->clockedFrame(pack, &frame))
        return fail(r->error.isEmpty() ? QStringLiteral("the track's first packet has no clock") : r->error);
    r->packetBytes = pack.payloadBytes;
    if (!r->seekToFrame(r->f0, r->s) || (r->curSector != r->s - 1 && r->curSector != r->s))
        return fail(QStringLiteral("the track does not begin where the disc's tables say (%1, near sector %2: %3)")
                        .arg(r->f0)
                        .arg(r->s)
                        .arg(r->error.isEmpty() ? QString::number(r->curSector) : r->error));
    r->posFrame = r->f0;
    return r;
}

bool LpcmReader::readSector(qint64 n, uint8_t *buffer, LpcmPack &pack)
{
    qint64 before = 0;
    qint64 offset = -1;
    for (const Extent &e : std::as_const(extents)) {
        const qint64 sectors = e.length / kSector;
        if (n >= before && n < before + sectors) {
            offset = e.offset + (n - before) * kSector;
            break;
        }
        before += sectors;
    }
    if (offset < 0 || !image->seek(offset)) {
        error = QStringLiteral("sector %1 is outside the disc image").arg(n);
        return false;
    }
    if (image->read(reinterpret_cast<char *>(buffer), kSector) != kSector) {
        error = QStringLiteral("the disc image could not be read at sector %1").arg(n);
        return false;
    }
    if (!parseLpcmPack(buffer, pack)) {
        pack = LpcmPack();
        return true;
    }
    if (pack.bits != bits || pack.sampleRate != sampleRate || pack.channels != channels || pack.secondGroup) {
        error = QStringLiteral("the audio format changes inside the title (sector %1)").arg(n);
        return false;
    }
    return true;
}

bool LpcmReader::decodeNext()
{
    if (curSector > z)
        return true;
    if (stopAsked())
        return false;
    uint8_t buffer[kSector];
    LpcmPack pack;
    const qint64 sector = curSector;
    if (!readSector(sector, buffer, pack))
        return false;
    ++curSector;
    if (pack.payloadBytes <= 0)
        return true;
    const int f = frameSize();
    if (pack.payloadBytes % (2 * f) != 0) {
        error = QStringLiteral("a packet that does not hold whole sample groups (sector %1)").arg(sector);
        return false;
    }
    qint64 t = 0;
    if (clockedFrame(pack, &t)) {
        if (nextFrame >= 0 && t != nextFrame) {
            error = QStringLiteral("the sample count and the disc's clock disagree at sector %1 (%2 against %3)")
                        .arg(sector)
                        .arg(nextFrame)
                        .arg(t);
            return false;
        }
    } else if (nextFrame < 0) {
        error = QStringLiteral("no timestamp where one is needed (sector %1)").arg(sector);
        return false;
    } else {
        t = nextFrame;
    }
    nextFrame = t + pack.payloadBytes / f;
    const qint64 u = std::max(t, posFrame);
    const qint64 v = std::min(nextFrame, f1);
    if (u < v) {
        out.resize((v - u) * kOutFrame);
        auto *o = reinterpret_cast<uint8_t *>(out.data());
        const uint8_t *payload = buffer + pack.payload;
        for (qint64 k = u - t; k < v - t; ++k) {
            const uint8_t *g = payload + (k / 2) * 12;
            const int q = int(k % 2);
            *o++ = g[8 + 2 * q];
            *o++ = g[4 * q + 1];
            *o++ = g[4 * q];
            *o++ = g[9 + 2 * q];
            *o++ = g[4 * q + 3];
            *o++ = g[4 * q + 2];
        }
        outPos = 0;
        posFrame = v;
    }
    return true;
}

bool LpcmReader::seekToFrame(qint64 target, qint64 hint)
{
    target = std::clamp(target, f0, f1);
    const int f = frameSize();
    qint64 sector;
    if (hint >= t0)
        sector = std::min(hint, z);
    else if (hint >= 0)
        sector = t0;
    else
        sector = std::min(std::max(t0, t0 + f * target / std::max(1, packetBytes)), z);

    bool found = false;
    qint64 bestSector = 0, bestFrame = 0;
    uint8_t buffer[kSector];
    for (int probe = 0; probe < kSeekProbes; ++probe) {
        if (stopAsked())
            return false;
        LpcmPack pack;
        if (!readSector(sector, buffer, pack))
            return false;
        qint64 c = 0;
        if (pack.payloadBytes <= 0 || !clockedFrame(pack, &c)) {
            if (sector > t0) {
                --sector;
                continue;
            }
            break;
        }
        const qint64 n = pack.payloadBytes / f;
        if (target < c) {
            if (sector <= t0)
                break;
            sector = std::max(t0, sector - std::max<qint64>(1, (c - target) * f / std::max(1, packetBytes)));
            continue;
        }
        if (!found || c > bestFrame) {
            found = true;
            bestSector = sector;
            bestFrame = c;
        }
        if (target < c + n || sector >= z)
            break;
        sector = std::min(z, sector + std::max<qint64>(1, (target - c - n) * f / std::max(1, packetBytes)));
    }
    if (!found) {
        error = QStringLiteral("could not find the place asked for");
        return false;
    }
    posFrame = target;
    curSector = bestSector;
    nextFrame = bestFrame;
    out.clear();
    outPos = 0;
    return true;
}

int lpcmReadPacket(void *opaque, uint8_t *buffer, int size)
{
    auto *r = static_cast<LpcmReader *>(opaque);
    if (size <= 0)
        return AVERROR_EOF;
    int given = 0;
    while (given < size) {
        const int left = int(r->out.size()) - r->outPos;
        if (left > 0) {
            const int take = std::min(left, size - given);
            memcpy(buffer + given, r->out.constData() + r->outPos, size_t(take));
            r->outPos += take;
            given += take;
            continue;
        }
        if (r->posFrame >= r->f1 || r->curSector > r->z)
            return given > 0 ? given : AVERROR_EOF;
        r->out.clear();
        r->outPos = 0;
        if (!r->decodeNext()) {
            if (given > 0)
                return given;
            warn(r->error);
            return AVERROR(EIO);
        }
    }
    return given;
}

int64_t lpcmSeek(void *opaque, int64_t offset, int whence)
{
    auto *r = static_cast<LpcmReader *>(opaque);
    whence &= ~AVSEEK_FORCE;
    const qint64 size = (r->f1 - r->f0) * kOutFrame;
    if (whence == AVSEEK_SIZE)
        return size;
    if (whence == SEEK_END)
        offset += size;
    else if (whence == SEEK_CUR)
        offset += (r->posFrame - r->f0) * kOutFrame + r->outPos - r->out.size();
    else if (whence != SEEK_SET)
        return -1;
    if (offset < 0 || offset > size || offset % kOutFrame != 0)
        return -1;
    if (!r->seekToFrame(r->f0 + offset / kOutFrame, -1)) {
        warn(r->error);
        return -1;
    }
    return offset;
}

int openLpcmInput(AVFormatContext **context, const QString &url)
{
    const auto dropCallers = [context]() {
        if (*context) {
            avformat_free_context(*context);
            *context = nullptr;
        }
    };
    QString why;
    std::unique_ptr<LpcmReader> reader = LpcmReader::open(url, &why);
    if (!reader) {
        warn(why);
        dropCallers();
        return AVERROR_INVALIDDATA;
    }
    auto *buffer = static_cast<uint8_t *>(av_malloc(kIoBuffer));
    AVIOContext *io = buffer ? avio_alloc_context(buffer, kIoBuffer, 0, reader.get(), lpcmReadPacket, nullptr, lpcmSeek)
                             : nullptr;
    AVFormatContext *ctx = *context;
    if (io && !ctx)
        ctx = avformat_alloc_context();
    if (!io || !ctx) {
        if (io)
            av_freep(&io->buffer);
        else
            av_free(buffer);
        avio_context_free(&io);
        dropCallers();
        return AVERROR(ENOMEM);
    }
    ctx->pb = io;
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    reader->interrupt = ctx->interrupt_callback.callback;
    reader->interruptOpaque = ctx->interrupt_callback.opaque;

    AVDictionary *options = nullptr;
    av_dict_set_int(&options, "sample_rate", reader->clockRate, 0);
    av_dict_set(&options, "ch_layout", "stereo", 0);
    const int r = avformat_open_input(&ctx, nullptr, av_find_input_format("s24le"), &options);
    const int unconsumed = av_dict_count(options);
    av_dict_free(&options);
    *context = ctx;
    if (r < 0) {
        // FFmpeg has freed the format context; the I/O and the reader are ours.
        *context = nullptr;
        av_freep(&io->buffer);
        avio_context_free(&io);
        return r;
    }
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        registry().insert(io);
    }
    reader.release(); // owned by the input now, freed by closeInput
    const AVCodecParameters *par = ctx->nb_streams == 1 ? ctx->streams[0]->codecpar : nullptr;
    if (unconsumed != 0 || !par || par->codec_id != AV_CODEC_ID_PCM_S24LE || par->sample_rate != 96000
        || par->ch_layout.nb_channels != 2) {
        warn(QStringLiteral("FFmpeg did not take the raw format as given — refusing to play"));
        closeInput(context);
        return AVERROR(EINVAL);
    }
    return 0;
}

} // namespace dvdaudio

void closeInput(AVFormatContext **context)
{
    if (!context || !*context)
        return;
    AVFormatContext *ctx = *context;
    AVIOContext *io = (ctx->flags & AVFMT_FLAG_CUSTOM_IO) ? ctx->pb : nullptr;
    bool ours = false;
    if (io) {
        std::lock_guard<std::mutex> lock(dvdaudio::registryMutex);
        ours = dvdaudio::registry().remove(io);
    }
    if (ours) {
        auto *reader = static_cast<dvdaudio::LpcmReader *>(io->opaque);
        avformat_close_input(context);
        delete reader;
        av_freep(&io->buffer);
        avio_context_free(&io);
        return;
    }
    avformat_close_input(context);
    velmora::readahead::closeInput(io);
}
