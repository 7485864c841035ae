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

// How well one edition fits a folder; for each measure a negative value means not measured.
struct EditionFit
{
    bool valid = false;
    int mediumFit = 1;         // 0 the edition is on the folder's medium, 1 cannot tell, 2 it is not
    int trackDifference = -1;  // against the closest part of the edition
    int lengthDifference = -1; // seconds, largest over that part's tracks
    double namesShare = -1.0;  // of words shared by track names and titles

    // Wins on some measures and loses on none, or shares clearly more words without a loss.
    bool clearlyBetterThan(const EditionFit &other) const;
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
