/*
 * Scores a disc's ways to find a default for the output's channel count, and keeps the listener's
 * own choices in the settings. A choice is stored as text, a way's key or a record's playlist
 * name, under a key hashed from the disc's location. Lookups match that text against the ways just
 * read, so a choice that no longer fits the disc gives -1 and not a wrong index.
 */
#include "audio/discs/bluray.h"

#include "common/loc.h"
#include "common/settings.h"

#include <QtCore/QCryptographicHash>

namespace bluray {

namespace {

// Stays at 25 or less, so the rate decides only between ways equal in layout and losslessness:
// 48000 gives 6, 96000 gives 12, 192000 gives 24.
int rateBonus(int sampleRate)
{
    return sampleRate >= 200000 ? 25 : sampleRate / 8000;
}

// A mono way does not match a stereo output. Six channels match an output of eight but not one of
// four.
bool layoutMatches(int channels, int outputChannels)
{
    if (outputChannels <= 2)
        return channels == 2;
    return channels > 2 && channels <= outputChannels;
}

QString storedText(const QString &key)
{
    return velmora::Settings().value(key).toString();
}

quint16 tagOf(const QString &key)
{
    const QString value = storedText(key);
    if (value.isEmpty())
        return 0;
    const QByteArray digest = QCryptographicHash::hash(value.toUtf8(), QCryptographicHash::Sha1);
    return quint16(quint8(digest.at(0)) << 8 | quint8(digest.at(1)));
}

} // namespace

int Disc::defaultWay(int record, int outputChannels) const
{
    int best = -1;
    // Starts below 0 so that a way scoring nothing is still taken over none.
    int bestScore = -1;
    for (int i = 0; i < ways.size(); ++i) {
        const Way &w = ways[i];
        if (w.record != record)
            continue;
        // Losslessness outweighs layout: on a stereo output a lossless six-channel way at 192 kHz
        // scores 124, a lossy stereo one at 48 kHz only 66.
        const int score = (layoutMatches(w.channels, outputChannels) ? 60 : 0) + (w.lossless ? 100 : 0)
                          + rateBonus(w.sampleRate);
        // The strict comparison leaves a tie with the earlier way.
        if (score > bestScore) {
            best = i;
            bestScore = score;
        }
    }
    return best;
}

int Disc::chosenWay(const QString &path, int record) const
{
    const QString stored = chosenWayKey(path, record);
    if (stored.isEmpty())
        return -1;
    for (int i = 0; i < ways.size(); ++i) {
        if (ways[i].record == record && wayKey(ways[i]) == stored)
            return i;
    }
    return -1;
}

int Disc::chosenRecord(const QString &path) const
{
    const QString stored = storedText(recordKey(path));
    if (stored.isEmpty())
        return -1;
    for (int n = 0; n < recordCount; ++n) {
        for (const Way &w : ways) {
            // Only a record's first way is compared, the same one whose playlist setChosenRecord
            // stores; the two must keep to the same rule.
            if (w.record == n) {
                if (w.playlist == stored)
                    return n;
                break;
            }
        }
    }
    return -1;
}

QString wayLabel(const Way &way)
{
    const QString layout = way.channels <= 1 ? QStringLiteral("Mono")
                           : way.channels == 2 ? QStringLiteral("Stereo")
                                               : QStringLiteral("Multichannel");
    const QString rate = way.sampleRate == 0
                             ? QString()
                             : QStringLiteral(" %1 kHz").arg(QString::number(way.sampleRate / 1000.0, 'g', 4));
    return QStringLiteral("%1 · %2%3").arg(layout, way.coding, rate);
}

// Gives text such as "00001/TrueHD/6/96000". It is stored in the settings, so a change of format
// orphans the choices already made.
QString wayKey(const Way &way)
{
    return QStringLiteral("%1/%2/%3/%4").arg(way.playlist, way.coding).arg(way.channels).arg(way.sampleRate);
}

QString ffmpegDecoderFor(const QString &coding)
{
    if (coding == QLatin1String("LPCM"))
        return QStringLiteral("pcm_bluray");
    if (coding == QLatin1String("TrueHD"))
        return QStringLiteral("truehd");
    if (coding == QLatin1String("DTS-HD MA") || coding == QLatin1String("DTS-HD") || coding == QLatin1String("DTS"))
        return QStringLiteral("dca");
    if (coding == QLatin1String("AC3"))
        return QStringLiteral("ac3");
    if (coding == QLatin1String("AC3+"))
        return QStringLiteral("eac3");
    return {};
}

QString discKey(const QString &path)
{
    const QByteArray digest = QCryptographicHash::hash(velmora::loc::key(path).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().left(16));
}

QString choiceKey(const QString &path, int record)
{
    return QStringLiteral("bluray/choice/%1/%2").arg(discKey(path)).arg(record);
}

QString recordKey(const QString &path)
{
    return QStringLiteral("bluray/record/") + discKey(path);
}

QString chosenWayKey(const QString &path, int record)
{
    return storedText(choiceKey(path, record));
}

void setChosenWayKey(const QString &path, int record, const QString &key)
{
    velmora::Settings settings;
    if (key.isEmpty())
        settings.remove(choiceKey(path, record));
    else
        settings.setValue(choiceKey(path, record), key);
}

void setChosenWay(const QString &path, int record, const Way &way)
{
    setChosenWayKey(path, record, wayKey(way));
}

void forgetChosenWay(const QString &path, int record)
{
    velmora::Settings().remove(choiceKey(path, record));
}

quint16 chosenWayTag(const QString &path, int record)
{
    return tagOf(choiceKey(path, record));
}

quint16 chosenRecordTag(const QString &path)
{
    return tagOf(recordKey(path));
}

// A record without ways, or whose first way has no playlist name, clears the stored choice.
void setChosenRecord(const QString &path, const Disc &disc, int record)
{
    velmora::Settings settings;
    for (const Way &w : disc.ways) {
        if (w.record == record) {
            if (!w.playlist.isEmpty()) {
                settings.setValue(recordKey(path), w.playlist);
                return;
            }
            break;
        }
    }
    settings.remove(recordKey(path));
}

} // namespace bluray
