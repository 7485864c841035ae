#include "scanpace.h"

#include "common/loc.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>

namespace velmora::scan {

namespace {
std::atomic<PaceClock> paceClock{nullptr};
std::atomic<StarvingProbe> starvingProbe{nullptr};
std::atomic<CoversPendingRefresher> coversRefresher{nullptr};
} // namespace

void PaceMeter::startPass()
{
    beats = 0;
    firstBeatMs = 0;
    readingStartedMs = 0;
    lastSampleMs = 0;
    lastSampleBeats = 0;
    passBaseline = 0;
    slowStrikes = 0;
}

qint64 slowAgainst(qint64 pace, qint64 baseline, qint64 stored, qint64 best)
{
    if (pace < 10000)
        return 0;
    // A folder that has always been this slow (but never worse than 0.1 s a beat) is left alone.
    if (stored >= 1 && stored <= 99999 && pace <= stored)
        return 0;
    if (stored > 0 && pace >= 8 * stored)
        return stored;
    if (best > 0 && pace >= 8 * best)
        return best;
    if (baseline > 0 && pace >= 8 * baseline)
        return baseline;
    return 0;
}

QString paceMetaKey(const QString &root, bool walk)
{
    const QByteArray digest =
        QCryptographicHash::hash(velmora::loc::key(root).toUtf8(), QCryptographicHash::Sha1).toHex();
    return (walk ? QStringLiteral("walk_us:") : QStringLiteral("read_us:")) + QString::fromLatin1(digest);
}

void setPaceClock(PaceClock clock)
{
    paceClock = clock;
}

qint64 paceNowMs()
{
    const PaceClock clock = paceClock.load();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void setReadAheadProbe(StarvingProbe probe)
{
    starvingProbe = probe;
}

bool readAheadStarving()
{
    const StarvingProbe probe = starvingProbe.load();
    return probe && probe();
}

void setCoversPendingRefresher(CoversPendingRefresher refresher)
{
    coversRefresher = refresher;
}

void refreshCoversPending(QObject *library)
{
    if (const CoversPendingRefresher refresher = coversRefresher.load())
        refresher(library);
}

} // namespace velmora::scan
