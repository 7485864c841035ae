#include "library/scan/discalbums.h"

#include "audio/discs/bluray.h"
#include "audio/discs/cdimage.h"
#include "audio/discs/dvdaudio.h"
#include "common/encodings/textrepair.h"
#include "library/scan/albumrecord.h"
#include "library/scan/filetags.h"
#include "library/scan/joindiscs.h"
#include "library/scan/names.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>

namespace velmora::scan {

namespace {

const QString kUnspecified = QStringLiteral("Unspecified");

QString coverOf(const QString &folder)
{
    QString picture;
    if (const auto &find = discJoinHelpers().folderPicture)
        picture = find(folder);
    return picture.isEmpty() ? QString() : QUrl::fromLocalFile(picture).toString();
}

QVariantMap imageRecord(const QString &imagePath, bool dvdAudio, const QString &badge, const QVariantList &tracks)
{
    QString artist, title;
    imageAlbumNames(imagePath, dvdAudio, &artist, &title);
    QVariantMap record;
    record.insert(QStringLiteral("dir"), imagePath);
    record.insert(QStringLiteral("title"), title);
    record.insert(QStringLiteral("artist"), artist);
    record.insert(QStringLiteral("genre"), kUnspecified);
    record.insert(QStringLiteral("cover"), coverOf(QFileInfo(imagePath).absolutePath()));
    record.insert(QStringLiteral("badge"), badge);
    record.insert(QStringLiteral("path"), imagePath);
    record.insert(QStringLiteral("tracklist"), tracks);
    finishRecord(record);
    return record;
}

} // namespace

QString audioFormatText(int channels, const QString &codec, int sampleRate, bool lossless)
{
    QString text;
    if (channels < 2)
        text = QStringLiteral("Mono");
    else if (channels == 2)
        text = QStringLiteral("Stereo");
    else if (channels == 5)
        text = QStringLiteral("Surround 5.0");
    else if (channels == 6)
        text = QStringLiteral("Surround 5.1");
    else if (channels == 8)
        text = QStringLiteral("Surround 7.1");
    else
        text = QStringLiteral("%1 channels").arg(channels);
    if (!codec.isEmpty())
        text += QStringLiteral(" · ") + codec;
    if (sampleRate > 0)
        text += QStringLiteral(" %1 kHz").arg(QString::number(sampleRate / 1000.0, 'g', 4));
    if (!lossless)
        text += QStringLiteral(" · lossy");
    return text;
}

QList<BadgePart> badgeText3(const bluray::Disc &disc, int record)
{
    QList<BadgePart> parts;
    QSet<QString> seen;
    for (int i = 0; i < disc.ways.size(); ++i) {
        const bluray::Way &w = disc.ways.at(i);
        if (w.record != record)
            continue;
        const QString identity = QStringLiteral("%1/%2/%3").arg(w.channels).arg(w.sampleRate).arg(w.lossless ? 1 : 0);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        parts.append({audioFormatText(w.channels, w.coding, w.sampleRate, w.lossless), i, bluray::wayKey(w), w.channels,
                      w.sampleRate, w.bits, w.lossless, false});
    }
    return parts;
}

QList<BadgePart> badgeText4(const dvdaudio::Disc &disc)
{
    QList<BadgePart> parts;
    QSet<QString> seen;
    const int firstTracks = disc.titles.isEmpty() ? -1 : int(disc.titles.first().tracks.size());
    for (int i = 0; i < disc.ways.size(); ++i) {
        const dvdaudio::Way &w = disc.ways.at(i);
        // The ways the default is chosen from.
        if (!w.fullLength || w.channels < 2 || (w.kind != 0 && !disc.titles.isEmpty() && w.trackCount != firstTracks))
            continue;
        const QString identity =
            QStringLiteral("%1/%2/%3/%4").arg(w.channels).arg(w.sampleRate).arg(w.bits).arg(w.lossless ? 1 : 0);
        if (seen.contains(identity))
            continue;
        seen.insert(identity);
        parts.append({audioFormatText(w.channels, w.codec, w.sampleRate, w.lossless), i, dvdaudio::wayKey(w), w.channels,
                      w.sampleRate, w.bits, w.lossless, false});
    }
    return parts;
}

QVariantList soundsList(const QList<BadgePart> &sounds)
{
    QVariantList list;
    for (const BadgePart &s : sounds) {
        list.append(QVariantMap{{QStringLiteral("label"), s.label},
                                {QStringLiteral("index"), s.index},
                                {QStringLiteral("key"), s.key},
                                {QStringLiteral("ch"), s.ch},
                                {QStringLiteral("rate"), s.rate},
                                {QStringLiteral("bits"), s.bits},
                                {QStringLiteral("lossless"), s.lossless}});
    }
    return list;
}

QVariantList blurayTrackEntries(const QString &discPath, const bluray::Disc &disc, int record, int way)
{
    const QList<BadgePart> sounds = recordSounds(disc, record);
    bool hasStereo = false;
    int mch = 0;
    for (const bluray::Way &w : disc.ways) {
        if (w.record != record)
            continue;
        hasStereo = hasStereo || w.channels == 2;
        mch = std::max(mch, int(w.channels));
    }
    const bluray::Way &used = disc.ways.at(way);
    QVariantList tracks;
    for (const bluray::Chapter &c : used.chapters) {
        QVariantMap entry;
        if (tracks.isEmpty())
            entry.insert(QStringLiteral("sounds"), soundsList(sounds));
        entry.insert(QStringLiteral("title"), QStringLiteral("Track %1").arg(c.number));
        entry.insert(QStringLiteral("time"), minutesSecondsText(c.lengthMs));
        entry.insert(QStringLiteral("path"), discPath);
        entry.insert(QStringLiteral("bluray"), true);
        entry.insert(QStringLiteral("bdDisc"), discPath);
        entry.insert(QStringLiteral("record"), record);
        entry.insert(QStringLiteral("records"), disc.recordCount);
        entry.insert(QStringLiteral("playlist"), used.playlist);
        entry.insert(QStringLiteral("track"), c.number);
        entry.insert(QStringLiteral("channels"), used.channels);
        entry.insert(QStringLiteral("hasStereo"), hasStereo);
        entry.insert(QStringLiteral("mchChannels"), mch);
        entry.insert(QStringLiteral("ways"), int(sounds.size()));
        tracks.append(entry);
    }
    return tracks;
}

QVariantList blurayAlbumRecord(const QString &path, const QFileInfo &info, QString *problem,
                               const std::function<bool()> &stop)
{
    const bluray::Disc disc = bluray::readDisc(path, stop);
    if (disc.ways.isEmpty()) {
        *problem = stop && stop() ? QStringLiteral("stopped") : bluray::check(path);
        return {};
    }
    int record = disc.chosenRecord(path);
    if (record < 0)
        record = 0;
    int way = disc.chosenWay(path, record);
    if (way < 0)
        way = disc.defaultWay(record, 2);
    if (way < 0) {
        *problem = QStringLiteral("a Blu-ray with no record long enough to be one");
        return {};
    }
    if (disc.ways.at(way).chapters.isEmpty()) {
        *problem = QStringLiteral("a Blu-ray whose record has no tracks");
        return {};
    }
    // An image is named without its suffix, like a folder.
    QString artist, title;
    splitFolderName(info.isDir() ? info.fileName() : info.completeBaseName(), QString(), &artist, &title);
    if (title.isEmpty())
        title = info.fileName();
    QVariantMap album;
    album.insert(QStringLiteral("dir"), path);
    album.insert(QStringLiteral("title"), withoutWebAddresses(title));
    album.insert(QStringLiteral("artist"), withoutWebAddresses(artist));
    album.insert(QStringLiteral("genre"), kUnspecified);
    album.insert(QStringLiteral("cover"), coverOf(path));
    album.insert(QStringLiteral("badge"), QStringLiteral("Blu-ray"));
    album.insert(QStringLiteral("path"), path);
    album.insert(QStringLiteral("tracklist"), blurayTrackEntries(path, disc, record, way));
    finishRecord(album);
    album.insert(QStringLiteral("tracks"), qint64(album.value(QStringLiteral("tracks")).toInt()));
    return {album};
}

qint64 bluraySignature(const QString &path, qint64 mtime, int record)
{
    return mtime + 7 + bluray::chosenRecordTag(path) + bluray::chosenWayTag(path, record);
}

QVariantMap reusedBlurayRecord(const QString &path, const ReuseIndex *reuse, const QHash<QString, qint64> *stored,
                               QHash<QString, qint64> *fresh, ScanStats *stats)
{
    if (!reuse || !stored || !reuse->rows.contains(path))
        return {};
    const StoredRow row = reuse->rows.value(path);
    if (row.trackCount <= 0 || row.dvdBadge || !reuse->blurayRecord || !reuse->load)
        return {};
    const int record = reuse->blurayRecord(path);
    if (record < 0)
        return {};
    const qint64 signature = bluraySignature(path, folderModifiedMs(path), record);
    if (signature != stored->value(path, -1))
        return {};
    QVariantMap album = reuse->load(path);
    if (album.isEmpty())
        return {};
    album.insert(QStringLiteral("path"), path);
    setColours(album);
    if (fresh)
        fresh->insert(path, signature);
    if (stats)
        ++stats->reused;
    return album;
}

void imageAlbumNames(const QString &imagePath, bool dvdAudio, QString *artistOut, QString *titleOut)
{
    static const QRegularExpression cdWord(QStringLiteral("^(audio\\s*cd|clonecd|image|disc|disk)[\\s._-]*"),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dvdWord(
        QStringLiteral("^(dvd[\\s._-]*audio|dvda|audio[\\s._-]*ts|album|image|disc|disk)[\\s._-]*"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression dvdTail(
        QStringLiteral("[\\s._\\-\\[\\(]*(dvd[\\s._-]*audio|dvd-?a|audio[\\s._-]*dvd)[\\s._\\-\\]\\)]*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression &leading = dvdAudio ? dvdWord : cdWord;
    const QFileInfo info(imagePath);
    const QString fullBase = info.completeBaseName();
    const QString folderName = QFileInfo(info.absolutePath()).fileName();
    const QString base = QString(fullBase).remove(leading).trimmed();

    QString artist, title;
    splitFolderName(base, folderName, &artist, &title);
    const QString fromFolder =
        QString(folderName).remove(leading).replace(QLatin1Char('_'), QStringLiteral(" - ")).trimmed();
    QString folderArtist, folderTitle;
    splitFolderName(fromFolder, QString(), &folderArtist, &folderTitle);
    if (artist.isEmpty() && !folderArtist.isEmpty()) {
        artist = folderArtist;
        title = folderTitle;
    }
    if (title.isEmpty())
        title = base.isEmpty() ? fullBase : base;
    if (isPlaceholderTag(title))
        title = fullBase;
    if (dvdAudio)
        title = title.remove(dvdTail).trimmed();
    // An image named only for its kind ("DVD-Audio.iso") is named by its folder.
    if (title.isEmpty()) {
        title = folderTitle.isEmpty() ? fromFolder : folderTitle;
        if (title.isEmpty())
            title = fullBase;
    }
    *titleOut = withoutWebAddresses(title);
    *artistOut = withoutWebAddresses(artist);
}

QVariantMap cdImageRecord(const QString &imagePath, const QList<cdimage::Track> &spans)
{
    QVariantList tracks;
    for (const cdimage::Track &t : spans) {
        QVariantMap entry;
        entry.insert(QStringLiteral("title"), QStringLiteral("Track %1").arg(t.number));
        setCdTrackSpan(entry, t.start, t.length);
        entry.insert(QStringLiteral("path"), imagePath);
        entry.insert(QStringLiteral("track"), t.number);
        tracks.append(entry);
    }
    return imageRecord(imagePath, false, QStringLiteral("CD"), tracks);
}

QVariantMap dvdAudioRecord(const QString &imagePath, const dvdaudio::Disc &disc)
{
    const QList<BadgePart> sounds = dvdAudioSounds(disc);
    QVariantList tracks;
    if (!disc.titles.isEmpty()) {
        for (const dvdaudio::Track &t : disc.titles.first().tracks) {
            QVariantMap entry;
            if (tracks.isEmpty())
                entry.insert(QStringLiteral("sounds"), soundsList(sounds));
            entry.insert(QStringLiteral("title"), QStringLiteral("Track %1").arg(t.number));
            entry.insert(QStringLiteral("time"), timeText(t.lengthMs));
            entry.insert(QStringLiteral("path"), imagePath);
            entry.insert(QStringLiteral("dvda"), true);
            entry.insert(QStringLiteral("iso"), imagePath);
            entry.insert(QStringLiteral("track"), t.number);
            entry.insert(QStringLiteral("channels"), disc.channels);
            entry.insert(QStringLiteral("hasStereo"), disc.substreams >= 2);
            entry.insert(QStringLiteral("ways"), int(sounds.size()));
            tracks.append(entry);
        }
    }
    return imageRecord(imagePath, true, QStringLiteral("DVD-A"), tracks);
}

QString cdImageSizeProblem(const QString &imagePath)
{
    const qint64 size = QFileInfo(imagePath).size();
    if (size <= 0 || size % cdimage::kSectorBytes == 0)
        return {};
    const QString descriptor = cdimage::descriptorFor(imagePath);
    if (descriptor.isEmpty())
        return {};
    // A cue sheet of a data disc (an ISO of 2,048-byte sectors) describes no music.
    if (descriptor.endsWith(QLatin1String(".cue"), Qt::CaseInsensitive)) {
        QFile cue(descriptor);
        static const QRegularExpression audioTrack(QStringLiteral("^\\s*TRACK\\s+\\d+\\s+AUDIO\\b"),
                                                   QRegularExpression::CaseInsensitiveOption
                                                       | QRegularExpression::MultilineOption);
        if (!cue.open(QIODevice::ReadOnly) || !audioTrack.match(decodeTextBytes(cue.read(1 << 20))).hasMatch())
            return {};
    }
    return QStringLiteral("an audio CD image of %1 bytes, which is not a whole number of 2,352-byte sectors: "
                          "the file is cut short or damaged")
        .arg(size);
}

QString isoSkipReason(const QString &folder, const QString &imagePath, bool sacdDamaged)
{
    QString text = QStringLiteral("not a disc Velmora can read");
    if (!imagePath.isEmpty()) {
        QString reason = QStringLiteral("holds no music Velmora can read");
        QFile file(imagePath);
        if (sacdDamaged)
            reason = QStringLiteral("is an SACD image whose track tables do not lead to its audio (cut short or damaged)");
        else if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.read(2097152);
            if (head.contains("BDMV"))
                reason = QStringLiteral("is a Blu-ray whose UDF volume could not be read");
            else if (head.contains("VIDEO_TS"))
                reason = QStringLiteral("is a video DVD, not an album");
        }
        text = QStringLiteral("%1 %2").arg(QFileInfo(imagePath).fileName(), reason);
    }
    if (!QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot).isEmpty())
        text += QStringLiteral(". Only this file; the folders inside were read");
    return text;
}

} // namespace velmora::scan
