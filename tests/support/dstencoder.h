// A small DST encoder for the decoder's tests: it writes frames with the header forms the tests
// ask for and an arithmetic code that decodes back to the given DSD exactly.
#pragma once

#include <QtCore/QByteArray>

#include <vector>

namespace velmora::test {

struct DstEncodeOptions
{
    std::vector<int> filter{120, -60, 30, -10, 5, 0, -3, 1}; // coefficients, -256..255
    bool codedFilter = false;
    int filterMethod = 0;
    int filterRice = 3;
    std::vector<int> table{100, 90, 80, 70, 60, 50, 40, 30, 20, 10, 5, 1}; // entries 1..128
    bool codedTable = false;
    int tableMethod = 0;
    int tableRice = 3;
    bool twoSegments = false; // each channel's second half uses a second filter and table
    bool halfProbability = false;
};

// dsd: channels x frameLength bytes, interleaved byte by byte.
QByteArray dstEncodeFrame(const QByteArray &dsd, int channels, int frameLength, const DstEncodeOptions &options = {});

} // namespace velmora::test
