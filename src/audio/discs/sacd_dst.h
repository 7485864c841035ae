// Decoder of DST, the lossless coding of SACD audio: one frame at a time back into plain DSD,
// channels interleaved byte by byte with the earliest bit in each byte's top bit.
#pragma once

#include <cstdint>
#include <vector>

namespace sacd {

class BitReader
{
public:
    BitReader(const uint8_t *data, int64_t bytes) : m_data(data), m_bits(bytes * 8) {}
    uint32_t getBit()
    {
        if (m_pos >= m_bits) {
            ++m_pos;
            return 0;
        }
        const uint32_t bit = (m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1;
        ++m_pos;
        return bit;
    }
    uint32_t getBits(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | getBit();
        return v;
    }
    bool atEnd() const { return m_pos >= m_bits; }
    int64_t position() const { return m_pos; }

private:
    const uint8_t *m_data;
    int64_t m_bits;
    int64_t m_pos = 0;
};

class DstDecoder
{
public:
    explicit DstDecoder(int channels) : channels(channels) {}
    // output holds channels x frameLength bytes; false when the frame is refused (output zeroed,
    // or untouched for a channel count outside 1 to 6).
    bool decodeFrame(const uint8_t *data, int64_t bytes, uint8_t *output, int frameLength);

    int32_t channels;
    std::vector<int32_t> filterOrders;
    std::vector<int32_t> tableLengths;
    std::vector<std::vector<int32_t>> filterCoefs;
    std::vector<std::vector<int32_t>> tables;
    // Each filter's coefficients in reverse order behind zeros that round its length up to a
    // multiple of 8, so the prediction sum runs eight products at a time.
    std::vector<std::vector<int16_t>> reversedCoefs;
    std::vector<std::vector<int16_t>> history;

    struct Segmentation
    {
        int count = 1;
        int boundaries[9] = {};
        int tableNumbers[8] = {};
    };

private:
    void readSegmentation(BitReader &in, std::vector<Segmentation> &records, int frameLength, int minimum);
    void readSegments(BitReader &in, Segmentation &record, int frameLength, int minimum, int &resolution);
    int readMapping(BitReader &in, std::vector<Segmentation> &records);
    bool readRice(BitReader &in, int m, int32_t &value);

    // Per filter, the prediction's share of the last eight bits for each of their 256 patterns
    // (bit 0 the latest, set for +1).
    std::vector<int32_t> m_recentSums;
    std::vector<Segmentation> m_filterSegments;
    std::vector<Segmentation> m_tableSegments;
};

// The number of binary digits of x: 0 for 0, 1 for 1, 2 for 2 and 3, ...
inline int bitWidth(uint32_t x)
{
    int y = 0;
    while (y < 32 && (uint64_t(1) << y) <= x)
        ++y;
    return y;
}

} // namespace sacd
