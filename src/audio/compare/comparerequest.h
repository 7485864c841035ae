// What a comparison's preparation starts from: the listener's picks, the track lists the library
// holds for the record page and for each pick, the song on the page and where it starts, and the
// rates the output can play.
#pragma once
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
    int pageTrack = 0;
    int64_t atMs = 0;
    std::vector<int> dacRates;
};

} // namespace velmora
