// Which way of a DVD plays by default, the listener's choice of way kept per image, the key that
// names a way across runs, and a track's sectors as byte ranges of the image.
#include "audio/discs/bluray.h"
#include "audio/discs/dvdaudio.h"

#include "common/loc.h"
#include "common/settings.h"

#include <QtCore/QCryptographicHash>

namespace dvdaudio {

namespace {

constexpr qint64 kSector = 2048;

} // namespace

// A null way is allowed and gives false.
bool isStereoMlp(const Way *way)
{
    return way && way->kind == 0 && way->channels == 2 && way->codec == QLatin1String("MLP");
}

// Returns an index into ways, or -1 only when there are none. One pass notes the first candidate
// of each sort, then the output channel count decides between them.
int Disc::defaultWay(int outputChannels) const
{
    if (ways.isEmpty())
        return -1;
    const int firstTracks = titles.isEmpty() ? -1 : int(titles.first().tracks.size());
    int a = -1, b = -1, c = -1, m = -1;
    for (int i = 0; i < ways.size(); ++i) {
        const Way &w = ways.at(i);
        if (!w.fullLength || w.channels < 2)
            continue;
        // Ways of another kind must have as many tracks as the first title, otherwise they are
        // passed over.
        if (w.kind != 0 && !titles.isEmpty() && w.trackCount != firstTracks)
            continue;
        if (w.channels == 2) {
            if (w.kind == 0 && a < 0)
                a = i;
            else if (w.lossless && b < 0)
                b = i;
            else if (c < 0)
                c = i;
        } else if (w.kind == 0 && w.lossless && m < 0) {
            m = i;
        }
    }
    if (outputChannels > 2)
        return m >= 0 ? m : 0;
    // Lossless multichannel comes before other stereo: with a lossless 6-channel way of kind 0 and
    // a stereo AC-3 one, the 6-channel way wins even on two outputs.
    for (const int pick : {a, b, m, c}) {
        if (pick >= 0)
            return pick;
    }
    return 0;
}

QString choiceKey(const QString &imagePath)
{
    const QByteArray digest =
        QCryptographicHash::hash(velmora::loc::key(imagePath).toUtf8(), QCryptographicHash::Sha1).toHex();
    // Sixteen hex digits keep 64 bits of the hash; changing this or the hashed text orphans saved
    // choices.
    return QStringLiteral("dvda/choice/") + QString::fromLatin1(digest.left(16));
}

// Empty when no choice was saved for the image.
QString chosenWayKey(const QString &imagePath)
{
    return velmora::Settings().value(choiceKey(imagePath)).toString();
}

// Gives, for example, audio/MLP/6/96000/24/0/3000 for a length of 3000500 ms. A key saved earlier
// matches only while the field order and formatting stay the same.
QString wayKey(const Way &way)
{
    return QStringLiteral("%1/%2/%3/%4/%5/%6/%7")
        .arg(way.kind == 0 ? QStringLiteral("audio") : QStringLiteral("video"), way.codec)
        .arg(way.channels)
        .arg(way.sampleRate)
        .arg(way.bits)
        .arg(way.downmix)
        .arg(way.lengthMs / 1000);
}

// Track sectors count through the title set's extents laid end to end. With extents of 100 and 50
// sectors, sectors 90 to 119 take 10 from the first and 20 from the second.
QList<Extent> Disc::byteRanges(const Track &track) const
{
    if (track.titleSet < 0 || track.titleSet >= titleSetExtents.size())
        return {};
    QList<Extent> out;
    qint64 total = 0;
    qint64 before = 0;
    for (const Extent &e : titleSetExtents.at(track.titleSet)) {
        const qint64 first = before;
        const qint64 last = before + e.length / kSector - 1;
        before = last + 1;
        // An extent shorter than one sector has last below first and adds nothing to the
        // numbering.
        if (last < first || last < track.firstSector || first > track.lastSector)
            continue;
        const qint64 from = std::max(track.firstSector, first);
        const qint64 to = std::min(track.lastSector, last);
        const Extent range{e.offset + (from - first) * kSector, (to - from + 1) * kSector};
        total += range.length;
        if (!out.isEmpty() && out.last().offset + out.last().length == range.offset)
            out.last().length += range.length;
        else
            out.append(range);
    }
    // A track that the extents cover only in part gives no ranges at all, not a shortened one.
    if (total != (track.lastSector - track.firstSector + 1) * kSector)
        return {};
    return out;
}

QString ffmpegUrl(const QString &imagePath, const QList<Extent> &ranges)
{
    QList<bluray::Extent> pieces;
    for (const Extent &e : ranges)
        pieces.append({e.offset, e.length});
    return bluray::byteRangeUrl(imagePath, pieces);
}

} // namespace dvdaudio
