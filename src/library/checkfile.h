#pragma once
#include "common/ffmpeglog.h" // the decode-error counter that playback watches

#include <QtCore/QString>
#include <QtCore/QVariantList>

namespace velmora {

// The verdict of one check. At most one of broken and inconclusive is set; a whole file has
// neither and an empty why. Reasons are lower-case phrases without a full stop.
struct FileCheck
{
    bool broken = false;       // the file itself is damaged or incomplete
    bool inconclusive = false; // no verdict: missing, unreadable, not decodable here, cut off
    QString why;
    double heldSeconds = 0;     // decoded audio; set only when the decode ran to its end
    double promisedSeconds = 0; // the container's stated duration, 0 when it states none
};

// Decodes the whole file without playing it and says whether it is whole, and if not, why.
// Blocking; any thread; keeps no state.
FileCheck checkFile(const QString &path);

// Whether a decoded or played length counts as the promised one (95 %); true when nothing is
// promised.
bool playedEnough(double playedSeconds, double promisedSeconds);

// From a record's tracks (maps with a "path"), a file that shows a 4 KiB block of zeros inside
// it, the mark of a file still being copied; empty when none does. Disc images and Blu-ray
// folders are never sampled.
QString trackFileFor(const QVariantList &tracks);

// FFmpeg results that mean the data itself is bad, as opposed to the file being out of reach.
bool isDamageError(int ffmpegError);

// FFmpeg interrupt callback over a QElapsedTimer: gives up after 20 s without progress.
int checkStalled(void *elapsedTimer);

} // namespace velmora
