// Blu-ray records, their ways and track times, the listener's choice of way, and what the decoder
// opens for a Blu-ray track.
#include "audio/audioengine.h"

#include "audio/discs/bluray.h"
#include "audio/playbackinput.h"

#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <map>
#include <memory>

namespace {

// "m:ss", minutes not folded into hours.
QString minSec(qint64 ms)
{
    const qint64 minutes = ms / 60000;
    const qint64 seconds = ms / 1000 - 60 * minutes;
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

// The text a stream's profile gives for object audio, cached for the run by the stream's URL.
std::mutex objectAudioMutex;
std::map<QString, QString> objectAudioCache; // under objectAudioMutex

QString probeStream(const QString &url)
{
    {
        std::lock_guard<std::mutex> lock(objectAudioMutex);
        const auto it = objectAudioCache.find(url);
        if (it != objectAudioCache.end())
            return it->second;
    }
    QString answer;
    AVFormatContext *fmt = nullptr;
    AVDictionary *opts = nullptr;
    av_dict_set(&opts, "probesize", "4000000", 0);
    av_dict_set(&opts, "analyzeduration", "2000000", 0);
    if (avformat_open_input(&fmt, url.toUtf8().constData(), nullptr, &opts) >= 0
        && avformat_find_stream_info(fmt, nullptr) >= 0) {
        QString atmos, dtsx;
        for (unsigned i = 0; i < fmt->nb_streams; ++i) {
            const AVCodecParameters *par = fmt->streams[i]->codecpar;
            if (par->codec_type != AVMEDIA_TYPE_AUDIO)
                continue;
            const char *name = avcodec_profile_name(par->codec_id, par->profile);
            const QString profile = name ? QString::fromLatin1(name) : QString();
            if (atmos.isEmpty() && profile.contains(QLatin1String("Atmos"), Qt::CaseInsensitive))
                atmos = QStringLiteral("Atmos");
            if (dtsx.isEmpty() && profile.contains(QLatin1String("DTS:X"), Qt::CaseInsensitive))
                dtsx = QStringLiteral("DTS:X");
        }
        answer = !atmos.isEmpty() ? atmos : dtsx;
    }
    av_dict_free(&opts);
    velmora::closePlaybackInput(fmt);
    std::lock_guard<std::mutex> lock(objectAudioMutex);
    objectAudioCache[url] = answer;
    return answer;
}

// Way index -> "Atmos" or "DTS:X" for the lossless multichannel ways of one record.
using ObjectAudio = QMap<int, QString>;

ObjectAudio probeObjectAudio(const bluray::Disc &disc, int record)
{
    ObjectAudio answer;
    for (int i = 0; i < disc.ways.size(); ++i) {
        const bluray::Way &way = disc.ways[i];
        if (way.record != record || way.channels <= 2 || !way.lossless)
            continue;
        const QList<bluray::Piece> pieces = bluray::trackPieces(disc, way, 0);
        if (pieces.isEmpty())
            continue;
        const QString text = probeStream(pieces.first().path);
        if (!text.isEmpty())
            answer.insert(i, text);
    }
    return answer;
}

} // namespace

int AudioEngine::targetChannels(int count)
{
    return count > 2 && sink->supportsChannels(currentDevice(), count) ? count : 2;
}

// Rows of one record's ways, with the way the engine would choose marked "best" (GUI thread: it
// asks the output about its channels).
static QVariantList blurayWayRows(const bluray::Disc &disc, int record, const ObjectAudio &objects, int best)
{
    QVariantList rows;
    QStringList labels;
    for (int i = 0; i < disc.ways.size(); ++i) {
        const bluray::Way &way = disc.ways[i];
        if (way.record != record)
            continue;
        const QString layout = way.channels == 2   ? QStringLiteral("Stereo")
                               : way.channels == 1 ? QStringLiteral("Mono")
                                                   : QStringLiteral("Surround");
        QString label = layout + QStringLiteral(" · ") + way.coding;
        if (objects.contains(i))
            label = layout + QStringLiteral(" · ") + objects.value(i);
        QVariantMap row;
        row.insert(QStringLiteral("index"), i);
        row.insert(QStringLiteral("detail"), way.sampleRate == 0
                                                 ? QString()
                                                 : QStringLiteral("%1 kHz").arg(QString::number(way.sampleRate / 1000.0, 'g', 4)));
        row.insert(QStringLiteral("note"), way.lossless ? QStringLiteral("lossless") : QStringLiteral("lossy"));
        row.insert(QStringLiteral("best"), i == best);
        labels.append(label);
        rows.append(row);
    }
    // Equal labels are numbered from the second on.
    for (int i = 0; i < rows.size(); ++i) {
        int earlier = 0;
        for (int j = 0; j < i; ++j)
            if (labels[j].section(QStringLiteral(" ("), 0, 0) == labels[i])
                ++earlier;
        QVariantMap row = rows[i].toMap();
        row.insert(QStringLiteral("label"), earlier > 0 ? QStringLiteral("%1 (%2)").arg(labels[i]).arg(earlier + 1)
                                                        : labels[i]);
        rows[i] = row;
    }
    return rows;
}

static int largestChannels(const bluray::Disc &disc, int record)
{
    int c = 2;
    for (const bluray::Way &way : disc.waysOf(record))
        c = std::max(c, int(way.channels));
    return c;
}

QVariantList AudioEngine::blurayWays(const QString &discPath, int record)
{
    const bluray::Disc disc = bluray::readDisc(discPath);
    if (disc.ways.isEmpty())
        return {};
    const ObjectAudio objects = probeObjectAudio(disc, record);
    const int best = disc.defaultWay(record, targetChannels(largestChannels(disc, record)));
    return blurayWayRows(disc, record, objects, best);
}

int AudioEngine::blurayChoice(const QString &discPath, int record)
{
    const bluray::Disc disc = bluray::readDisc(discPath);
    if (disc.ways.isEmpty())
        return -1;
    return disc.chosenWay(discPath, record);
}

void AudioEngine::setBlurayChoice(const QString &discPath, int record, int index)
{
    if (index < 0) {
        bluray::forgetChosenWay(discPath, record);
        return;
    }
    const bluray::Disc disc = bluray::readDisc(discPath);
    if (index < disc.ways.size())
        bluray::setChosenWay(discPath, record, disc.ways[index]);
}

void AudioEngine::setBlurayChoiceKey(const QString &discPath, int record, const QString &key)
{
    bluray::setChosenWayKey(discPath, record, key);
}

QVariantList AudioEngine::blurayRecords(const QString &discPath)
{
    const bluray::Disc disc = bluray::readDisc(discPath);
    if (disc.ways.isEmpty())
        return {};
    int chosen = disc.chosenRecord(discPath);
    if (chosen < 0)
        chosen = 0;
    QVariantList rows;
    for (int r = 0; r < disc.recordCount; ++r) {
        const QList<bluray::Way> ways = disc.waysOf(r);
        if (ways.isEmpty())
            continue;
        QVariantMap row;
        row.insert(QStringLiteral("record"), r);
        row.insert(QStringLiteral("tracks"), qlonglong(ways.first().chapters.size()));
        row.insert(QStringLiteral("label"), minSec(ways.first().durationMs));
        row.insert(QStringLiteral("chosen"), r == chosen);
        rows.append(row);
    }
    return rows;
}

void AudioEngine::requestBlurayRecords(const QString &discPath, int ticket)
{
    if (discPath.isEmpty()) {
        emit blurayRecordsReady(ticket, QVariantList());
        return;
    }
    waysPool.start([this, discPath, ticket] {
        const QVariantList rows = blurayRecords(discPath);
        QMetaObject::invokeMethod(this, [this, ticket, rows] { emit blurayRecordsReady(ticket, rows); },
                                  Qt::QueuedConnection);
    });
}

QVariantList AudioEngine::blurayTrackTimes(const QString &discPath, int record, int index)
{
    const bluray::Disc disc = bluray::readDisc(discPath);
    if (index < 0 || index >= disc.ways.size() || disc.ways[index].record != record)
        return {};
    const bluray::Way &way = disc.ways[index];
    QVariantList rows;
    for (const bluray::Chapter &ch : way.chapters) {
        QVariantMap row;
        row.insert(QStringLiteral("track"), ch.number);
        row.insert(QStringLiteral("time"), minSec(ch.lengthMs));
        row.insert(QStringLiteral("playlist"), way.playlist);
        rows.append(row);
    }
    return rows;
}

bool AudioEngine::resolveBlurayTake(const QString &discPath, int record, int track, QString &url, qint64 &startMs,
                                    qint64 &endMs, Take &take, QString &problem)
{
    const bluray::Disc disc = bluray::readDisc(discPath);
    if (disc.ways.isEmpty()) {
        problem = bluray::check(discPath);
        return false;
    }
    int way = disc.chosenWay(discPath, record);
    if (way < 0)
        way = disc.defaultWay(record, targetChannels(largestChannels(disc, record)));
    if (way < 0 || way >= disc.ways.size()) {
        problem = QStringLiteral("that record is not on this disc any more");
        return false;
    }
    const bluray::Way &w = disc.ways[way];
    if (track - 1 < 0 || track - 1 >= w.chapters.size()) {
        problem = QStringLiteral("that track is not on this record any more");
        return false;
    }
    const QList<bluray::Piece> pieces = bluray::trackPieces(disc, w, track - 1);
    if (pieces.isEmpty()) {
        problem = QStringLiteral("that track has no stream behind it");
        return false;
    }
    for (const bluray::Piece &piece : pieces) {
        if (piece.path.startsWith(QLatin1String("subfile,")) || piece.path.startsWith(QLatin1String("concat:")))
            continue;
        if (!QFileInfo(piece.path).isFile()) {
            problem = QStringLiteral("the disc's audio is not here. Only its structure was copied");
            return false;
        }
    }
    url = pieces.first().path;
    startMs = pieces.first().startMs;
    endMs = pieces.first().startMs + pieces.first().lengthMs;
    take = Take();
    for (int i = 1; i < pieces.size(); ++i)
        take.morePieces.append({pieces[i].path, pieces[i].startMs, pieces[i].startMs + pieces[i].lengthMs});
    take.decoderName = bluray::ffmpegDecoderFor(w.coding);
    if (w.channels == 2)
        take.channelHint = 2;
    return true;
}

void AudioEngine::queueNextBluray(const QString &discPath, int record, int track)
{
    // Reading the disc may take seconds on a slow drive, so it is resolved off the caller's thread;
    // whatever is queued after this call wins over its late answer.
    int seq = 0;
    {
        std::lock_guard<std::mutex> lock(engineMutex);
        seq = ++queueSeq;
        nextFileArmed = false;
        nextSacdArmed = false;
        nextDvdAudioArmed.store(false);
    }
    waysPool.start([this, discPath, record, track, seq] {
        QString url, problem;
        qint64 startMs = 0, endMs = -1;
        Take take;
        const bool ok = resolveBlurayTake(discPath, record, track, url, startMs, endMs, take, problem);
        std::lock_guard<std::mutex> lock(engineMutex);
        if (!ok || queueSeq != seq)
            return;
        nextFilePath = url;
        nextFileStartMs = startMs;
        nextFileEndMs = endMs;
        nextFileTake = std::move(take);
        nextFileArmed = true;
        nextSacdArmed = false;
        nextDvdAudioArmed.store(false);
    });
}

void AudioEngine::playBlurayTake(const QString &discPath, int record, int track, int gen)
{
    QString url, problem;
    qint64 startMs = 0, endMs = -1;
    Take take;
    if (resolveBlurayTake(discPath, record, track, url, startMs, endMs, take, problem)) {
        decodeAndPlay(url, startMs, endMs, take, gen);
        return;
    }
    fail(problem.isEmpty() ? QStringLiteral("That track is not on this disc any more.") : problem, true, gen);
}

void AudioEngine::requestWays(const QString &iso, const QString &bdDisc, int record, int ticket)
{
    if (iso.isEmpty() && bdDisc.isEmpty()) {
        emit waysReady(ticket, QVariantList(), -1);
        return;
    }
    if (!bdDisc.isEmpty()) {
        waysPool.start([this, bdDisc, record, ticket] {
            auto disc = std::make_shared<const bluray::Disc>(bluray::readDisc(bdDisc));
            ObjectAudio objects;
            int chosen = -1;
            if (!disc->ways.isEmpty()) {
                objects = probeObjectAudio(*disc, record);
                chosen = disc->chosenWay(bdDisc, record);
            }
            QMetaObject::invokeMethod(
                this,
                [this, disc, record, objects, chosen, ticket] {
                    QVariantList rows;
                    if (!disc->ways.isEmpty()) {
                        const int best = disc->defaultWay(record, targetChannels(largestChannels(*disc, record)));
                        rows = blurayWayRows(*disc, record, objects, best);
                    }
                    emit waysReady(ticket, rows, chosen);
                },
                Qt::QueuedConnection);
        });
        return;
    }
    requestDvdAudioWays(iso, ticket);
}
