// Choosing a running station's next tracks: candidates scored for artist, era and language, the
// ones akin to where the station stands, a weighted draw among the best, a track of a fitting
// length, and its pulse held near the last track's and the seed's.
#pragma once
#include "radio/stationmemory.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QSet>

namespace velmora::radio {

struct ScoredRecord
{
    double weight = 0;
    QString dir;
};

// The two era terms of a candidate's weight, apart: the anchor's fades out over the first eight
// picks, the last record's stays.
struct EraTerms
{
    double anchor = 0;
    double last = 0;
};
EraTerms eraTerms(int era, int anchorEra, int lastEra, int pickCount);

// Up to count picks in playing order; fewer, or none, when nothing more fits.
QList<RadioPick> planBatch(StationState &state, int count);
RadioPick planPick(StationState &state, int pickCount);
DrawResult drawPick(StationState &state, int pickCount, QSet<QString> &tried);
// 0 to 4: strong shared shelves (at most 2), a shared person, an era within 15 years.
int kinship(StationState &state, const AlbumFacts &facts, const QSet<QString> &shelves, const QSet<QString> &people, int era);
// The index of a track near the seed's length not yet used, or -1.
int chooseTrack(StationState &state, const QString &dir, const QString &artist, QString *title, int *seconds, QJsonObject *track);
// The reason shown for a pick, from where the station stands before it is recorded.
QString pickReason(const StationState &state, const AlbumFacts &facts);

} // namespace velmora::radio
