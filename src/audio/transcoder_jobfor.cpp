// The decoding job of one track as the library lists it: the disc kinds mapped onto FFmpeg inputs,
// and the check that the input opens.
#include "audio/transcoder.h"

#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"

#include <QtCore/QDebug>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/time.h>
}

namespace velmora {

namespace {

// Answers an outcome of a refusal; the Job is left as it stands and must not be used.
void refuse(Transcoder::JobOutcome &outcome, int status, const char *word, const QString &message)
{
    outcome.status = status;
    outcome.word = word;
    outcome.message = message;
}

bool abandoned(std::atomic<uint64_t> *generation, uint64_t expected, std::atomic<bool> *stop)
{
    return (generation && generation->load() != expected) || (stop && stop->load());
}

bool isByteRangeUrl(const QString &path)
{
    return path.startsWith(QLatin1String("subfile,")) || path.startsWith(QLatin1String("concat:"));
}

// Whether a way named by a key (the entry's or the stored one) may be streamed: a stereo mix at
// most, and a DVD-Video stream only when it has a range for every track of the first title.
bool dvdWayQualifies(const dvdaudio::Disc &disc, const dvdaudio::Way &way)
{
    if (!way.fullLength || way.channels > 2)
        return false;
    return way.kind == 0 || way.trackRanges.size() == disc.titles.first().tracks.size();
}

int dvdWayByKey(const dvdaudio::Disc &disc, const QString &key)
{
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < disc.ways.size(); ++i)
        if (dvdaudio::wayKey(disc.ways[i]) == key)
            return dvdWayQualifies(disc, disc.ways[i]) ? i : -1;
    return -1;
}

QString dvdVideoDecoder(const QString &coding)
{
    if (coding == QLatin1String("LPCM"))
        return QStringLiteral("pcm_dvd");
    if (coding == QLatin1String("AC-3"))
        return QStringLiteral("ac3");
    if (coding == QLatin1String("DTS"))
        return QStringLiteral("dca");
    return QStringLiteral("mlp");
}

// False when the track has no input on this image (the outcome then says why).
bool dvdAudioJob(const QString &image, const QVariantMap &entry, int64_t offsetMs, Transcoder::JobOutcome &outcome)
{
    const dvdaudio::Disc disc = dvdaudio::readDisc(image);
    const auto gone = [&outcome] {
        refuse(outcome, 404, "no-dvda", QStringLiteral("that track is not on this DVD-Audio image"));
        return false;
    };
    if (disc.titles.isEmpty() || disc.titleSetExtents.isEmpty())
        return gone();

    int chosen = dvdWayByKey(disc, entry.value(QStringLiteral("wayKey")).toString());
    if (chosen < 0)
        chosen = dvdWayByKey(disc, dvdaudio::chosenWayKey(image));
    if (chosen < 0) {
        const int fallback = disc.defaultWay(2);
        chosen = fallback < disc.ways.size() ? fallback : -1;
    }
    const dvdaudio::Way *way = chosen >= 0 ? &disc.ways[chosen] : nullptr;
    if (way)
        qInfo().noquote() << QStringLiteral("dvda: streaming %1").arg(dvdaudio::wayKey(*way));

    int titleIndex = 0;
    if (way && way->kind == 0 && way->title >= 1 && way->title <= disc.titles.size())
        titleIndex = way->title - 1;
    const QList<dvdaudio::Track> &tracks = disc.titles[titleIndex].tracks;
    const int number = entry.value(QStringLiteral("track")).toInt();
    int i = -1;
    for (int k = 0; k < tracks.size() && i < 0; ++k)
        if (tracks[k].number == number)
            i = k;
    if (i < 0)
        return gone();

    Transcoder::Job &job = outcome.job;
    QString url;
    if (way && way->kind == 1 && i < way->trackRanges.size()) {
        url = dvdaudio::ffmpegUrl(image, {way->trackRanges[i]});
        job.wantCodec = dvdVideoDecoder(way->codec);
        job.wantChannels = way->channels;
    } else if (way && way->kind == 0 && way->codec == QLatin1String("LPCM")) {
        url = dvdaudio::lpcmUrl(image, disc, tracks, i, way->sampleRate, false);
    } else {
        const QList<dvdaudio::Extent> ranges = disc.byteRanges(tracks[i]);
        if (!ranges.isEmpty())
            url = dvdaudio::ffmpegUrl(image, ranges);
    }
    if (url.isEmpty())
        return gone();
    job.path = url;
    job.startMs = offsetMs;
    job.askDiscStereo = dvdaudio::isStereoMlp(way);
    return true;
}

bool blurayJob(const QString &discPath, const QVariantMap &entry, int64_t offsetMs, Transcoder::JobOutcome &outcome)
{
    QElapsedTimer timer;
    timer.start();
    const bluray::Disc disc = bluray::readDisc(discPath);
    const qint64 took = timer.elapsed();
    if (took > 499)
        qInfo().noquote() << QStringLiteral("bluray: the disc took %1 ms to read").arg(took);

    const auto gone = [&outcome] {
        refuse(outcome, 404, "no-bluray", QStringLiteral("that track is not on this Blu-ray"));
        return false;
    };
    const int record = entry.value(QStringLiteral("record")).toInt();
    const QString key = entry.value(QStringLiteral("wayKey")).toString();
    int chosen = -1;
    if (!key.isEmpty()) {
        for (int i = 0; i < disc.ways.size() && chosen < 0; ++i)
            if (disc.ways[i].record == record && bluray::wayKey(disc.ways[i]) == key)
                chosen = i;
    } else {
        chosen = disc.chosenWay(discPath, record);
    }
    // A phone gets a stereo stream: a multichannel choice gives way to the disc's best stereo one.
    if (chosen < 0 || chosen >= disc.ways.size() || disc.ways[chosen].channels > 2)
        chosen = disc.defaultWay(record, 2);
    if (chosen < 0 || chosen >= disc.ways.size())
        return gone();
    const bluray::Way &way = disc.ways[chosen];

    const QList<bluray::Piece> pieces =
        bluray::trackPieces(disc, way, entry.value(QStringLiteral("track")).toInt() - 1);
    if (pieces.isEmpty())
        return gone();
    for (const bluray::Piece &piece : pieces) {
        if (!isByteRangeUrl(piece.path) && !QFileInfo(piece.path).isFile()) {
            refuse(outcome, 404, "no-bluray",
                   QStringLiteral("the disc's audio is not here. Only its structure was copied"));
            return false;
        }
    }

    int at = 0;
    int64_t into = offsetMs;
    while (pieces.size() > 1 && at < pieces.size() - 1 && into >= pieces[at].lengthMs) {
        into -= pieces[at].lengthMs;
        ++at;
    }
    const bluray::Piece &first = pieces[at];
    if (first.lengthMs > 0) {
        if (into == first.lengthMs)
            into = first.lengthMs - 1;
        else if (into > first.lengthMs) {
            refuse(outcome, 416, "bad-range", QStringLiteral("that position is past the end of the track"));
            return false;
        }
    }

    Transcoder::Job &job = outcome.job;
    job.path = first.path;
    job.wantCodec = bluray::ffmpegDecoderFor(way.coding);
    job.wantChannels = way.channels == 2 ? 2 : 0;
    job.startMs = into + first.startMs - first.itemInMs;
    job.endMs = first.startMs + first.lengthMs - first.itemInMs;
    for (int k = at + 1; k < pieces.size(); ++k) {
        const bluray::Piece &p = pieces[k];
        job.pieces.append({p.path, p.startMs - p.itemInMs, p.startMs + p.lengthMs - p.itemInMs});
    }
    return true;
}

// The 1/75 s frame of a CD that a time in milliseconds was rounded down from, as cue sheets and
// discs' tables are read; -1 when it was not.
int64_t cdFrameOf(int64_t ms)
{
    const int64_t frame = (ms * 75 + 999) / 1000;
    return ms > 0 && frame * 1000 / 75 == ms ? frame : -1;
}

// False when the offset lies past the end of the cut.
bool plainJob(const QVariantMap &entry, int64_t offsetMs, Transcoder::JobOutcome &outcome)
{
    Transcoder::Job &job = outcome.job;
    const int64_t cutStart = entry.value(QStringLiteral("startMs")).toLongLong();
    job.startMs = cutStart + offsetMs;
    const int64_t end = entry.value(QStringLiteral("endMs"), qint64(-1)).toLongLong();
    job.endMs = end < 1 ? -1 : end;
    // A start at or past the end would read "to the end of the file": on to the next track of an
    // image. The last instant still plays, as on a Blu-ray; anything later is refused.
    if (job.endMs > 0 && job.startMs >= job.endMs) {
        if (job.startMs > job.endMs) {
            refuse(outcome, 416, "bad-range", QStringLiteral("that position is past the end of the track"));
            return false;
        }
        job.startMs = job.endMs - 1;
    }
    // Cut tracks of plain files come from CD frames: the cut is placed on them, so that an exact
    // stream starts and ends on the cue's own samples. A start moved by whole frames (every HLS
    // segment's six seconds) stays on them, on the samples a stream from the cut's start has there.
    const int64_t cutFrame = cdFrameOf(cutStart);
    if (cutFrame >= 0 && job.startMs == cutStart + offsetMs && offsetMs * 75 % 1000 == 0)
        job.cdStartFrame = cutFrame + offsetMs * 75 / 1000;
    if (job.endMs > 0)
        job.cdEndFrame = cdFrameOf(job.endMs);
    return true;
}

} // namespace

Transcoder::JobOutcome Transcoder::jobFor(const QString &path, const QVariantMap &entry, int64_t offsetMs, bool opus,
                                          int64_t openTimeoutUs, std::atomic<uint64_t> *generation,
                                          uint64_t expected, std::atomic<bool> *stop)
{
    JobOutcome outcome;
    Job &job = outcome.job;
    job.path = path;
    if (opus)
        job.codec = QStringLiteral("opus");
    job.openTimeoutUs = openTimeoutUs;
    job.stop = stop;
    // A position before the track's start is its start.
    offsetMs = std::max<int64_t>(0, offsetMs);

    const auto flag = [&entry](const char *key) { return entry.value(QLatin1String(key)).toBool(); };
    if (flag("sacd")) {
        job.isoArea = entry.value(QStringLiteral("area")).toInt();
        job.isoTrack = entry.value(QStringLiteral("track")).toInt();
        job.startMs = offsetMs;
    } else if (flag("dvda") || flag("bluray")) {
        // Reading a disc can take seconds: not for a request already given up.
        if (abandoned(generation, expected, stop))
            return outcome;
        const bool found = flag("dvda") ? dvdAudioJob(path, entry, offsetMs, outcome)
                                        : blurayJob(path, entry, offsetMs, outcome);
        if (!found)
            return outcome;
    } else if (!plainJob(entry, offsetMs, outcome)) {
        return outcome;
    }
    const bool plain = !flag("sacd") && !flag("dvda") && !flag("bluray");

    QElapsedTimer timer;
    timer.start();
    int64_t lengthMs = -1;
    const QString why = probeJob(job, generation, expected, &lengthMs);
    const qint64 took = timer.elapsed();
    if (took > 499)
        qInfo().noquote() << QStringLiteral("transcode: opening the file took %1 ms").arg(took);
    if (!why.isEmpty())
        refuse(outcome, 422, "unreadable", QStringLiteral("this file cannot be read: %1").arg(why));
    // A whole file's end is known only once it is open: a start beyond it would send nothing.
    else if (plain && job.endMs < 1 && lengthMs > 0 && job.startMs > lengthMs)
        refuse(outcome, 416, "bad-range", QStringLiteral("that position is past the end of the track"));
    // The limit covers the check only; decoding runs without a deadline.
    job.openTimeoutUs = 0;
    return outcome;
}

QString Transcoder::probeJob(const Job &job, std::atomic<uint64_t> *generation, uint64_t expected,
                             int64_t *durationMs)
{
    if (job.isoTrack >= 0)
        return QString();
    // The guard outlives the input: FFmpeg's interrupt callback reads it until the input is closed.
    OpenGuard guard;
    guard.stop = job.stop;
    guard.deadlineUs = job.openTimeoutUs >= 1 ? av_gettime() + job.openTimeoutUs : 0;
    guard.generation = generation;
    guard.expected = expected;
    AVFormatContext *format = nullptr;
    QString why;
    if (openSource(&format, job.path, guard) < 0)
        why = QStringLiteral("could not open the file");
    else if (avformat_find_stream_info(format, nullptr) < 0)
        why = QStringLiteral("could not read the stream info");
    else {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index < 0)
            why = QStringLiteral("no audio stream in the file");
        else if (!avcodec_find_decoder(format->streams[index]->codecpar->codec_id))
            why = QStringLiteral("no decoder for this format");
        else if (durationMs && format->duration > 0)
            *durationMs = format->duration / 1000;
    }
    ::closeInput(&format);
    return why;
}

} // namespace velmora
