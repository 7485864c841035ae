// The look's sense of pace: how long one beat (a folder walked or read) takes per music folder,
// the paces remembered from earlier looks, and the two outside questions a look asks while it
// runs (is playback starving, what time is it).
#pragma once
#include <QtCore/QString>

#include <atomic>

namespace velmora::scan {

// One kind of beat (walk or read) in the current pass. Only the look thread writes; the fields
// are atomics because the GUI thread reads a few of them.
struct PaceMeter
{
    std::atomic<int> beats{0};
    std::atomic<qint64> firstBeatMs{0};      // moved later by every read-ahead wait
    std::atomic<qint64> readingStartedMs{0}; // walk meter only: the pass's first read beat
    std::atomic<qint64> lastSampleMs{0};     // moved later by every read-ahead wait
    std::atomic<int> lastSampleBeats{0};
    std::atomic<qint64> passBaseline{0};     // the pass's own early pace, 0 before it is known
    std::atomic<qint64> storedPace{0};       // remembered from earlier looks, 0 when none
    std::atomic<qint64> bestThisLook{0};     // fastest pass of this kind in the look
    std::atomic<int> slowStrikes{0};

    // Everything but bestThisLook and storedPace, as at the start of a pass.
    void startPass();
};

// The pace the current one is too slow against (all in microseconds per beat), or 0 when it is
// not slow: eight times slower than the folder's remembered pace, than the fastest folder of
// this look or than the pass's own start. Nothing under 10 ms a beat is ever slow.
qint64 slowAgainst(qint64 pace, qint64 baseline, qint64 stored, qint64 best);

// The meta key of a music folder's remembered pace: "walk_us:" or "read_us:" and the SHA-1 of
// its location key, so a drive mounted elsewhere keeps its paces.
QString paceMetaKey(const QString &root, bool walk);

// Wall-clock milliseconds for the pace meters. Tests replace the clock; nullptr restores it.
using PaceClock = qint64 (*)();
void setPaceClock(PaceClock clock);
qint64 paceNowMs();

// Whether playback has too little read ahead. The audio engine installs its read-ahead registry's
// answer at start-up; until it does, nothing ever starves.
using StarvingProbe = bool (*)();
void setReadAheadProbe(StarvingProbe probe);
bool readAheadStarving();

} // namespace velmora::scan

class QObject;
namespace velmora::scan {

// The count of albums still without a sleeve is refreshed when a look's records are on the shelf.
// The sleeve store installs its refresher when it lands; until then nothing is counted.
using CoversPendingRefresher = void (*)(QObject *library);
void setCoversPendingRefresher(CoversPendingRefresher refresher);
void refreshCoversPending(QObject *library);

} // namespace velmora::scan
