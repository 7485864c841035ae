// DVD-Audio ways, the listener's choice of way, DVD-Audio takes and the arming of the next track,
// continuing inside the stream that plays when the next track follows in it.
#include "audio/audioengine.h"

#include "common/settings.h"
#include "audio/discs/dvdaudio.h"

#include <QtCore/QMetaObject>

#include <memory>

namespace {

// Titles and sector lists to play from; a disc locked by its key block has nothing to play.
bool readable(const dvdaudio::Disc &disc)
{
    return !disc.titles.isEmpty() && !disc.titleSetExtents.isEmpty() && !disc.encrypted;
}

// The way rows list: audio-zone ways, ways of the first title's video title set, or every way of
// an image without titles.
bool listed(const dvdaudio::Disc &disc, const dvdaudio::Way &way)
{
    if (disc.titles.isEmpty())
        return true;
    // Ways that do not run the full length are not offered; dvdAudioWayFor passes over a stored
    // one for the same reason.
    if (!way.fullLength)
        return false;
    // The track counts must agree because resolveDvdAudioTake finds a video-zone track by its
    // position in the first title.
    return way.kind == 0 || way.trackCount == disc.titles.first().tracks.size();
}

// Builds a row for each listed way. The index in a row is the place in disc.ways, not the row
// number, so setDvdAudioChoice can use it even when ways are left out: with way 1 hidden, the rows
// carry 0 and 2.
QVariantList wayRows(const dvdaudio::Disc &disc, int best)
{
    QVariantList rows;
    for (int i = 0; i < disc.ways.size(); ++i) {
        const dvdaudio::Way &w = disc.ways[i];
        if (!listed(disc, w))
            continue;
        const QString channels = w.channels == 2   ? QStringLiteral("Stereo")
                                 : w.channels == 6 ? QStringLiteral("5.1")
                                 : w.channels == 5 ? QStringLiteral("5.0")
                                                   : QStringLiteral("%1ch").arg(w.channels);
        QVariantMap row;
        row.insert(QStringLiteral("index"), i);
        row.insert(QStringLiteral("label"), channels + QStringLiteral(" · ") + w.codec);
        row.insert(QStringLiteral("detail"), w.bits > 0 ? QStringLiteral("%1 Hz · %2-bit").arg(w.sampleRate).arg(w.bits)
                                                        : QStringLiteral("%1 Hz").arg(w.sampleRate));
        row.insert(QStringLiteral("note"), !w.lossless      ? QStringLiteral("lossy")
                                           : w.kind == 0    ? QStringLiteral("lossless · the disc's own")
                                                            : QStringLiteral("uncompressed"));
        row.insert(QStringLiteral("channels"), w.channels);
        row.insert(QStringLiteral("best"), i == best);
        rows.append(row);
    }
    return rows;
}

// The index of the stored way, or -1.
int storedWay(const dvdaudio::Disc &disc, const QString &imagePath)
{
    // The choice is kept as a key made from the way, not as an index, so it is found again
    // wherever the way stands in the list.
    const QString key = dvdaudio::chosenWayKey(imagePath);
    if (key.isEmpty())
        return -1;
    for (int i = 0; i < disc.ways.size(); ++i)
        if (dvdaudio::wayKey(disc.ways[i]) == key)
            return i;
    return -1;
}

// The title a way plays: its own for an audio-zone way, else the first.
int titleOf(const dvdaudio::Disc &disc, const dvdaudio::Way *way)
{
    // A way counts titles from 1 and the list from 0, so title 3 is index 2. The result is a valid
    // index only if the disc has titles, which the callers test with readable first.
    if (way && way->kind == 0 && way->title >= 1 && way->title <= disc.titles.size())
        return way->title - 1;
    return 0;
}

// Looks a track up by its number, which need not match its place in the list.
int positionOf(const dvdaudio::Title &title, int track)
{
    for (int i = 0; i < title.tracks.size(); ++i)
        if (title.tracks[i].number == track)
            return i;
    return -1;
}

// The rate a way's stream decodes at; 0 when not known.
int rateOf(const dvdaudio::Disc &disc, const dvdaudio::Way *way)
{
    return way ? way->sampleRate : disc.sampleRate;
}

// A track's length in sample frames, as its 90 kHz length counts them.
qint64 framesOf(const dvdaudio::Track &track, int rate)
{
    // 900000 ticks are 10 s; at 96000 Hz that is 900000 * 96000 / 90000 = 960000 frames. A
    // fraction of a frame is cut off.
    return track.lengthPts * rate / 90000;
}

} // namespace

// The URL of the track at position i of a title: it begins at the track and runs to the end of
// the track's group, so a following track of the group plays on inside it.
static QString dvdAudioTrackUrl(const QString &imagePath, const dvdaudio::Disc &disc, const QList<dvdaudio::Track> &tracks,
                                int i, const dvdaudio::Way *way)
{
    // The empty URL becomes a plain false at the end of resolveDvdAudioTake.
    if (i < 0 || i >= tracks.size())
        return {};
    if (way && way->codec == QLatin1String("LPCM"))
        return dvdaudio::lpcmUrl(imagePath, disc, tracks, i, way->sampleRate, true);
    QList<dvdaudio::Extent> ranges;
    // Stops at the first track of another title set. With sets 1, 1, 1, 2, the URL of the track at
    // index 1 covers indexes 1 and 2. armNextDvdAudio counts on this when it looks for the next
    // track inside the URL that plays.
    for (int j = i; j < tracks.size() && tracks[j].titleSet == tracks[i].titleSet; ++j)
        ranges += disc.byteRanges(tracks[j]);
    return dvdaudio::ffmpegUrl(imagePath, ranges);
}

// Takes the stored choice if it runs the full length, else the disc's default for the wanted
// channel count. On -1 the callers go on with a null way, which means the first title at the
// disc's own rate.
int AudioEngine::dvdAudioWayFor(const dvdaudio::Disc &disc, const QString &imagePath)
{
    const int stored = storedWay(disc, imagePath);
    if (stored >= 0 && disc.ways[stored].fullLength)
        return stored;
    const int fallback = disc.defaultWay(targetChannels(disc.channels));
    return fallback >= 0 && fallback < disc.ways.size() ? fallback : -1;
}

// Reads the disc on the calling thread; requestDvdAudioWays does that reading in a pool instead.
QVariantList AudioEngine::dvdAudioWays(const QString &imagePath)
{
    const dvdaudio::Disc disc = dvdaudio::readDisc(imagePath);
    if (!readable(disc))
        return {};
    return wayRows(disc, disc.defaultWay(targetChannels(disc.channels)));
}

// Tells what is stored, which is not always what plays: a stored way that is not full length is
// returned here but passed over by dvdAudioWayFor.
int AudioEngine::dvdAudioChoice(const QString &imagePath)
{
    const dvdaudio::Disc disc = dvdaudio::readDisc(imagePath);
    return readable(disc) ? storedWay(disc, imagePath) : -1;
}

// A negative index forgets the choice. With an unreadable disc or an index past the last way, the
// stored choice stays as it was.
void AudioEngine::setDvdAudioChoice(const QString &imagePath, int index)
{
    if (index < 0) {
        velmora::Settings().remove(dvdaudio::choiceKey(imagePath));
        return;
    }
    const dvdaudio::Disc disc = dvdaudio::readDisc(imagePath);
    if (readable(disc) && index < disc.ways.size())
        velmora::Settings().setValue(dvdaudio::choiceKey(imagePath), dvdaudio::wayKey(disc.ways[index]));
}

// Stores a ready key without reading the disc. A key that fits none of the ways counts in
// storedWay as no choice.
void AudioEngine::setDvdAudioChoiceKey(const QString &imagePath, const QString &key)
{
    velmora::Settings s;
    if (key.isEmpty())
        s.remove(dvdaudio::choiceKey(imagePath));
    else
        s.setValue(dvdaudio::choiceKey(imagePath), key);
}

// The disc is read on a pool thread; the rows are built and waysReady is emitted in the thread of
// this object. The ticket comes back unchanged, so the receiver can match an answer to its
// request.
void AudioEngine::requestDvdAudioWays(const QString &imagePath, int ticket)
{
    waysPool.start([this, imagePath, ticket] {
        // The shared pointer carries one disc from the pool thread into the queued call, and const
        // keeps both sides from changing it.
        auto disc = std::make_shared<const dvdaudio::Disc>(dvdaudio::readDisc(imagePath));
        const int chosen = readable(*disc) ? storedWay(*disc, imagePath) : -1;
        QMetaObject::invokeMethod(
            this,
            [this, disc, chosen, ticket] {
                const QVariantList rows =
                    readable(*disc) ? wayRows(*disc, disc->defaultWay(targetChannels(disc->channels))) : QVariantList();
                emit waysReady(ticket, rows, chosen);
            },
            Qt::QueuedConnection);
    });
}

// Turns a track number into a URL, its ends and a take. A video-zone way has a byte range for each
// track, while other URLs run on to the end of the track's group and need an end to be cut at. On
// false the outputs hold nothing to play.
bool AudioEngine::resolveDvdAudioTake(const QString &imagePath, int track, QString &url, qint64 &startMs,
                                      qint64 &endMs, Take &take)
{
    const dvdaudio::Disc disc = dvdaudio::readDisc(imagePath);
    if (!readable(disc))
        return false;
    const int wayIndex = dvdAudioWayFor(disc, imagePath);
    if (wayIndex < 0 && disc.channels < 1)
        return false;
    const dvdaudio::Way *way = wayIndex >= 0 ? &disc.ways[wayIndex] : nullptr;
    const dvdaudio::Title &title = disc.titles[titleOf(disc, way)];
    const int i = positionOf(title, track);
    if (i < 0)
        return false;
    take = Take();
    take.timesFromFirstFrame = true;
    startMs = 0;
    if (way && way->kind != 0 && i < way->trackRanges.size()) {
        url = dvdaudio::ffmpegUrl(imagePath, {way->trackRanges[i]});
        // The range ends with the track, so no cut is needed and the play runs to the end of the
        // URL.
        endMs = -1;
        take.channelHint = way->channels;
        // The decoder name and the channel hint let chooseStream find this way's stream if the
        // range holds several.
        take.decoderName = way->codec == QLatin1String("LPCM")   ? QStringLiteral("pcm_dvd")
                           : way->codec == QLatin1String("AC-3") ? QStringLiteral("ac3")
                           : way->codec == QLatin1String("DTS")  ? QStringLiteral("dca")
                                                                 : QStringLiteral("mlp");
    } else {
        url = dvdAudioTrackUrl(imagePath, disc, title.tracks, i, way);
        endMs = title.tracks[i].lengthMs > 0 ? title.tracks[i].lengthMs : -1;
        take.stereoDownmix = dvdaudio::isStereoMlp(way);
        // The milliseconds are for the clock; the end is cut at the track's last sample.
        const int rate = rateOf(disc, way);
        if (endMs > 0 && rate > 0) {
            take.frameRate = rate;
            take.startFrame = 0;
            take.endFrame = framesOf(title.tracks[i], rate);
        }
    }
    return !url.isEmpty();
}

// Turns the queued track into an armed next file. If it lies inside the stream that plays, it is
// armed under the same URL and joinInsideStream carries on into it; otherwise it gets a URL of its
// own.
void AudioEngine::armNextDvdAudio(const QString &currentUrl)
{
    QString image;
    int track = -1;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        if (!nextDvdAudioArmed.load())
            return;
        image = nextDvdAudioImage;
        track = nextDvdAudioTrack;
        // The request is taken and cleared under the lock, and the disc is read only after the
        // lock is released, so a slow image does not hold up others who need it.
        nextDvdAudioArmed.store(false);
    }
    const dvdaudio::Disc disc = dvdaudio::readDisc(image);
    if (readable(disc)) {
        const int wayIndex = dvdAudioWayFor(disc, image);
        const dvdaudio::Way *way = wayIndex >= 0 ? &disc.ways[wayIndex] : nullptr;
        if (way && way->kind == 0) {
            const dvdaudio::Title &title = disc.titles[titleOf(disc, way)];
            const int i = positionOf(title, track);
            // Looks for the track at which the playing URL begins by building the URL of each
            // earlier track of the group and comparing.
            for (int j = 0; j < i; ++j) {
                if (title.tracks[j].titleSet != title.tracks[i].titleSet)
                    continue;
                if (dvdAudioTrackUrl(image, disc, title.tracks, j, way) != currentUrl)
                    continue;
                const int rate = rateOf(disc, way);
                qint64 start = 0;
                qint64 startFrame = 0;
                // Adds up the tracks between the start of the URL and the next one: after 200000
                // and 180000 ms it begins at 380000 ms. Frames are added track by track with
                // framesOf, so the start falls on the very frame at which the track before is cut.
                for (int k = j; k < i; ++k) {
                    start += title.tracks[k].lengthMs;
                    startFrame += framesOf(title.tracks[k], rate);
                }
                std::lock_guard<std::mutex> lock(engineMutex);
                nextFilePath = currentUrl;
                nextFileStartMs = start;
                nextFileEndMs = start + title.tracks[i].lengthMs;
                // The track continues the stream that plays: nothing of an earlier arming applies.
                nextFileTake = Take();
                nextFileTake.timesFromFirstFrame = true;
                nextFileTake.stereoDownmix = dvdaudio::isStereoMlp(way);
                if (rate > 0) {
                    nextFileTake.frameRate = rate;
                    nextFileTake.startFrame = startFrame;
                    nextFileTake.endFrame = startFrame + framesOf(title.tracks[i], rate);
                }
                nextFileArmed = true;
                // Only one kind of next track may be armed, so an armed SACD track gives way.
                nextSacdArmed = false;
                return;
            }
        }
    }
    QString url;
    qint64 start = 0, end = -1;
    Take take;
    if (!resolveDvdAudioTake(image, track, url, start, end, take)) {
        clearQueue();
        return;
    }
    std::lock_guard<std::mutex> lock(engineMutex);
    nextFilePath = url;
    nextFileStartMs = start;
    nextFileEndMs = end;
    nextFileTake = std::move(take);
    nextFileArmed = true;
    nextSacdArmed = false;
}

// The image is checked for a problem only after resolving has failed. If the check finds none, the
// track itself is what is missing.
void AudioEngine::playDvdAudioTake(const QString &imagePath, int track, int gen)
{
    QString url;
    qint64 startMs = 0, endMs = -1;
    Take take;
    if (resolveDvdAudioTake(imagePath, track, url, startMs, endMs, take)) {
        decodeAndPlay(url, startMs, endMs, take, gen);
        return;
    }
    const QString problem = dvdaudio::check(imagePath);
    fail(problem.isEmpty() ? QStringLiteral("That track is not on this disc any more.") : problem, true, gen);
}
