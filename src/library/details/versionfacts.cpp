/*
 * Reads what an album's badge and stored track list say about its sound: track lengths, how many
 * ways it can be played, and the format of each. The JSON goes through arrayOf, so unreadable text
 * acts as an empty list. Facts about the whole album come mostly from the first track. In
 * waysOfFolder, DVD and Blu-ray list their own sounds, narrowed to the way chosen for that disc,
 * SACDs get DSD ways, and other folders a single way that formatFromBadge derives from the badge.
 */
#include "library/details/versionfacts.h"

#include "audio/compare/trackalignment.h"
#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QStringList>

#include <algorithm>
#include <limits>

namespace velmora::family {

namespace {

QJsonArray arrayOf(const QString &json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    return doc.isArray() ? doc.array() : QJsonArray();
}

QJsonObject firstOf(const QJsonArray &tracks)
{
    return tracks.isEmpty() ? QJsonObject() : tracks.first().toObject();
}

bool isDiscBadge(const QString &badge)
{
    return badge.startsWith(QLatin1String("DVD")) || badge.startsWith(QLatin1String("Blu"));
}

// 2822400 is 64 times 44100, the one-bit rate of SACD; area 0 is used for stereo and 1 for
// multichannel.
SoundWay sacdWay(int area, int channels)
{
    return SoundWay{QStringLiteral("sacd/%1").arg(area), true, 2822400, 1, channels, true};
}

} // namespace

QList<int> tracklistSecondsOf(const QString &tracklistJson)
{
    QList<int> seconds;
    const QJsonArray tracks = arrayOf(tracklistJson);
    seconds.reserve(tracks.size());
    for (const QJsonValue &t : tracks)
        seconds.append(secondsOfTime(t.toObject().value(QLatin1String("time")).toString()));
    return seconds;
}

// A positive count stored on the first track wins for DVD and Blu-ray. Otherwise the flags are
// gathered over the whole list, so stereo and multichannel may come from different tracks: an SACD
// with hasStereo on one and mchChannels 6 on another gives 2. Other badges, and lists without
// flags, give 1.
int wayCount(const QString &badge, const QString &tracklistJson)
{
    const bool sacd = badge == QLatin1String("SACD");
    if (!isDiscBadge(badge) && !sacd)
        return 1;
    const QJsonArray tracks = arrayOf(tracklistJson);
    if (isDiscBadge(badge) && !tracks.isEmpty()) {
        const int ways = firstOf(tracks).value(QLatin1String("ways")).toInt();
        if (ways > 0)
            return ways;
    }
    bool stereo = false, multi = false, six = false;
    for (const QJsonValue &t : tracks) {
        const QJsonObject o = t.toObject();
        stereo = stereo || o.value(QLatin1String("hasStereo")).toBool();
        multi = multi || o.value(QLatin1String("mchChannels")).toInt() > 2;
        six = six || o.value(QLatin1String("channels")).toInt() == 6;
    }
    if (badge.startsWith(QLatin1String("DVD")) && six)
        return stereo ? 2 : 1;
    if (sacd && multi)
        return stereo ? 2 : 1;
    return badge.startsWith(QLatin1String("Blu")) && stereo && multi ? 2 : 1;
}

// True when the first track is marked dvda yet carries neither a way count nor a channel count; an
// empty list gives false.
bool dvdaLacksStreams(const QString &tracklistJson)
{
    const QJsonArray tracks = arrayOf(tracklistJson);
    if (tracks.isEmpty())
        return false;
    const QJsonObject first = firstOf(tracks);
    return first.value(QLatin1String("dvda")).toBool() && first.value(QLatin1String("ways")).toInt() == 0
           && first.value(QLatin1String("channels")).toInt() == 0;
}

BadgeFormat formatFromBadge(const QString &badgeIn)
{
    static const QStringList lossy{QStringLiteral("MP3"), QStringLiteral("AAC"), QStringLiteral("WMA"),
                                   QStringLiteral("OGG"), QStringLiteral("OPUS")};
    const QString badge = badgeIn.trimmed();
    BadgeFormat f;
    if (lossy.contains(badge.toUpper())) {
        f.lossless = false;
        f.rate = 44100;
        f.bits = 16;
    } else if (badge.startsWith(QLatin1String("DSD"), Qt::CaseInsensitive)) {
        f.dsd = true;
        f.bits = 1;
        QString n = badge.mid(3);
        // A range joined by an en dash counts by its last number: "DSD64–128" leaves 128, giving
        // 128*44100 = 5644800.
        const int dash = n.lastIndexOf(QChar(0x2013));
        if (dash >= 0)
            n = n.mid(dash + 1);
        bool ok = false;
        const qint64 multiple = n.toLongLong(&ok);
        const qint64 rate = multiple * 44100;
        f.rate = ok && rate >= 0 && rate <= std::numeric_limits<int>::max() ? int(rate) : 0;
    } else if (badge.compare(QLatin1String("SACD"), Qt::CaseInsensitive) == 0) {
        f.dsd = true;
        f.rate = 2822400;
        f.bits = 1;
    } else if (badge.endsWith(QLatin1String("kHz"), Qt::CaseInsensitive)) {
        bool ok = false;
        const double khz = badge.left(badge.size() - 3).trimmed().toDouble(&ok);
        if (ok && khz > 0 && khz < 1e6) {
            // "88.2kHz" gives 88200 and 24 bits, "48kHz" 48000 and 16; the added 0.5 rounds, as
            // 88.2 has no exact binary form. The limit above keeps the product within an int.
            f.rate = int(khz * 1000 + 0.5);
            f.bits = f.rate <= 48000 ? 16 : 24;
        }
    } else if (badge.compare(QLatin1String("CD"), Qt::CaseInsensitive) == 0
               || badge.compare(QLatin1String("FLAC"), Qt::CaseInsensitive) == 0
               || badge.compare(QLatin1String("WAV"), Qt::CaseInsensitive) == 0) {
        f.rate = 44100;
        f.bits = 16;
    }
    return f;
}

// One scale for PCM and DSD. PCM steps at 88200, 176400 and 352800 through 1, 2, 3 and 5; DSD
// steps at 5644800, 11289600 and 22579200 through 4, 6, 7 and 8. So 192000 PCM is 3, 2822400 DSD
// is 4 and 352800 PCM is 5. A rate of 0 or less gives 0.
int rateClass(bool dsd, int rate)
{
    if (rate <= 0)
        return 0;
    if (!dsd) {
        if (rate > 352799)
            return 5;
        if (rate > 176399)
            return 3;
        return rate < 88200 ? 1 : 2;
    }
    if (rate > 22579199)
        return 8;
    if (rate > 11289599)
        return 7;
    return rate < 5644800 ? 4 : 6;
}

// The result holds at least one way: a disc without listed sounds gets a default SoundWay, and an
// SACD without flags is taken as stereo.
QList<SoundWay> waysOfFolder(const QString &badge, const QString &tracklistJson)
{
    const QJsonObject first = firstOf(arrayOf(tracklistJson));
    QList<SoundWay> ways;
    if (isDiscBadge(badge)) {
        for (const QJsonValue &v : first.value(QLatin1String("sounds")).toArray()) {
            const QJsonObject s = v.toObject();
            ways.append(SoundWay{s.value(QLatin1String("key")).toString(), false, s.value(QLatin1String("rate")).toInt(),
                                 s.value(QLatin1String("bits")).toInt(), s.value(QLatin1String("ch")).toInt(),
                                 s.value(QLatin1String("lossless")).toBool(true)});
        }
        if (ways.isEmpty())
            ways.append(SoundWay{});
        const QString disc = first.value(badge.startsWith(QLatin1String("DVD")) ? QLatin1String("iso")
                                                                                : QLatin1String("bdDisc")).toString();
        QString chosen;
        if (!disc.isEmpty())
            chosen = badge.startsWith(QLatin1String("DVD"))
                         ? dvdaudio::chosenWayKey(disc)
                         : bluray::chosenWayKey(disc, first.value(QLatin1String("record")).toInt());
        // A chosen key that matches none of the listed sounds is passed over, and the full list is
        // returned.
        if (!chosen.isEmpty()) {
            for (const SoundWay &w : ways) {
                if (w.key == chosen)
                    return {w};
            }
        }
        return ways;
    }
    if (badge == QLatin1String("SACD")) {
        if (first.value(QLatin1String("hasStereo")).toBool())
            ways.append(sacdWay(0, 2));
        const int mch = first.value(QLatin1String("mchChannels")).toInt();
        if (mch > 2)
            ways.append(sacdWay(1, mch));
        if (ways.isEmpty())
            ways.append(sacdWay(0, 2));
        return ways;
    }
    const BadgeFormat f = formatFromBadge(badge);
    const int channels = first.value(QLatin1String("channels")).toInt();
    // A plain folder has one way with an empty key; an absent channel count is taken as 2.
    ways.append(SoundWay{QString(), f.dsd, f.rate, f.bits, channels > 0 ? channels : 2, f.lossless});
    return ways;
}

} // namespace velmora::family
