#include "library/scan/albumrecord.h"

#include "library/scan/names.h"

#include <QtCore/QVariantList>

namespace velmora::scan {

namespace {

const char *const basePalette[paletteSize] = {
    "#272019", "#143b34", "#2a2336", "#3a2620", "#2a2138",
    "#1a2230", "#311c20", "#1d2a1c", "#202433", "#3a2326",
};
const char *const accentPalette[paletteSize] = {
    "#d8a24a", "#2f7d6f", "#7a5fa0", "#d8a24a", "#8a5fb0",
    "#c9a45a", "#c9a45a", "#c9a45a", "#c9a45a", "#c75f3a",
};

int wrapIndex(int index)
{
    const int i = index % paletteSize;
    return i < 0 ? i + paletteSize : i;
}

} // namespace

int paletteIndexFor(const QString &path)
{
    if (path.isEmpty())
        return 1;
    quint32 h = 2166136261u;
    for (const QChar c : path) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return int(h % paletteSize);
}

QString baseColour(int index)
{
    return QString::fromLatin1(basePalette[wrapIndex(index)]);
}

QString accentColour(int index)
{
    return QString::fromLatin1(accentPalette[wrapIndex(index)]);
}

void setColours(QVariantMap &record)
{
    const int index = paletteIndexFor(record.value(QStringLiteral("path")).toString());
    record.insert(QStringLiteral("base"), baseColour(index));
    record.insert(QStringLiteral("accent"), accentColour(index));
}

void finishRecord(QVariantMap &record)
{
    record.insert(QStringLiteral("tracks"), int(record.value(QStringLiteral("tracklist")).toList().size()));
    setColours(record);
}

QString timeText(qint64 ms)
{
    return minutesSecondsText(ms);
}

qint64 msFromCdFrames(qint64 frames)
{
    return frames * 1000 / 75;
}

void setCdTrackSpan(QVariantMap &entry, qint64 startFrame, qint64 lengthFrames)
{
    const qint64 startMs = msFromCdFrames(startFrame);
    const qint64 lengthMs = msFromCdFrames(lengthFrames);
    entry.insert(QStringLiteral("startMs"), startMs);
    entry.insert(QStringLiteral("endMs"), startMs + lengthMs);
    entry.insert(QStringLiteral("time"), timeText(lengthMs));
}

} // namespace velmora::scan
