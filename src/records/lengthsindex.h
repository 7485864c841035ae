// A folder's track lengths and the short rows the lengths and box-set indexes keep per release, per
// disc: what they are made of, decoded from a release's stored track list.
#pragma once
#include "records/match.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>

namespace velmora::mb {

// A folder's track lengths in whole seconds, in track order.
class Durations : public QList<qint32>
{
public:
    using QList<qint32>::QList;
    Durations() = default;
    Durations(const QList<qint32> &lengths) : QList<qint32>(lengths) {}

    // At least 80 % of the tracks lie within 5 s of the middle length: lengths then tell little.
    bool nearlyAllSameLength() const;
};

// One row of the lengths index: the shape of a release in six numbers.
struct LengthsFingerprint
{
    qint32 n = 0;
    qint32 dur = 0;
    qint32 s1 = 0;
    qint32 s2 = 0;
    qint32 smin = 0;
    qint32 smin2 = 0;
    qint64 rid = 0;
};

// False when the release gets no row: its lengths do not match its track count, or one is 0.
bool lengthsFingerprintOf(qint64 releaseId, qint32 trackCount, qint32 totalLength, const QByteArray &secs,
                          LengthsFingerprint *out);

// One row of the box-set index: a disc of four or more tracks inside a release's track list.
struct BoxDiscRow
{
    qint32 n = 0;
    qint32 bucket = 0; // the disc's total length in tens of seconds
    qint32 off = 0;    // the disc's first track in the release's list, from 0
    qint64 tl = 0;
};

// Appends the discs of one track list that the box-set index keeps.
void boxDiscRowsOf(qint64 trackListId, const QString &discs, const QByteArray &secs, QList<BoxDiscRow> &rows);

// Lower-cased words of three or more letters or digits, accents dropped.
QSet<QString> wordSetOf(const QString &text);

// A release whose lengths fit a folder's, with what the choice between several needs.
struct LengthsCandidate
{
    qint32 largestDifference = 0;
    bool anotherOrder = false;
    qint32 layers = 1;
    Match match;
    qint64 album = 0;
    qint32 mediumFit = 1;
    qint32 status = 0;
};

} // namespace velmora::mb
