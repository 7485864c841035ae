// The matcher's answers about a release: which release, how sure, and why; and a track list.
#pragma once
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace velmora::mb {

struct Match
{
    int certainty = 0; // 0 nothing found, 1 found with doubts, 2 found
    qint64 releaseId = 0;
    QString mbid;
    QString artist;
    QString title;
    QString year;
    int trackCount = 0;
    bool hasArt = false;
    bool anotherOrder = false;   // lengths agree only in another order
    int discCount = 1;           // layers over which lengths were matched
    int editions = 0;            // editions of the album that fit the lengths equally well
    int largestDifference = -1;  // seconds; -1 when the answer did not come from lengths
    bool nearlySameLength = false;
    QString reason;
};

// A release's track list; the three lists come from their own columns and need not agree in length.
struct TrackList
{
    QStringList titles;
    QList<int> seconds;
    QList<int> discEnds; // per medium, the track index at which the next medium begins

    bool isEmpty() const { return titles.isEmpty() && seconds.isEmpty() && discEnds.isEmpty(); }
};

} // namespace velmora::mb
