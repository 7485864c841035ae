// What a comparison's preparation starts from: the listener's picks, the track lists the library
// holds for the record page and for each pick, the song on the page and where it starts, and the
// rates the output can play.
#pragma once
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QVariantList>

#include <cstdint>
#include <vector>

namespace velmora {

struct CompareRequest
{
    QVariantList picks; // A, B, C ... as the listener ticked them
    bool tracklistsRead = false; // the library could be read
    QVariantList pageTracklist; // paths made full
    QList<QVariantList> tracklists; // one per pick, paths made full; empty when its row is missing
    // One per pick, or none: the loudness the library has already measured of its tracks, by
    // track index, for the album as it is now. What is there is not measured again.
    QList<QHash<int, double>> storedLufs;
    int pageTrack = 0;
    int64_t atMs = 0;
    std::vector<int> dacRates;
};

} // namespace velmora
