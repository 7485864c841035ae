#include "audio/discs/sacd_dst.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sacd {

namespace {

// The prediction: coefficients times the +1/-1 history, n a multiple of 8. Both are 16-bit, so
// SSE2's multiply-add takes eight products at once; a sum never leaves 32 bits (8 x 128 x 256).
int32_t predictionSum(const int16_t *coefs, const int16_t *history, int n)
{
#if defined(__SSE2__)
    __m128i even = _mm_setzero_si128();
    __m128i odd = _mm_setzero_si128();
    int j = 0;
    for (; j + 16 <= n; j += 16) {
        even = _mm_add_epi32(even, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + j)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(history + j))));
        odd = _mm_add_epi32(odd, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + j + 8)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(history + j + 8))));
    }
    if (j < n)
        even = _mm_add_epi32(even, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + j)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(history + j))));
    __m128i sum = _mm_add_epi32(even, odd);
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
#else
    int32_t sum = 0;
    for (int j = 0; j < n; ++j)
        sum += int32_t(coefs[j]) * history[j];
    return sum;
#endif
}

// The standard's predictors for coded filter coefficients and (scaled by 1/8) table entries.
constexpr int kFilterPrediction[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
constexpr int kTablePrediction[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};
constexpr int kMaxRiceRun = 1024;

int32_t twosComplement(uint32_t v, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return int32_t(v ^ sign) - int32_t(sign);
}

struct ArithmeticDecoder
{
    uint32_t a = 4095;
    uint32_t c = 0;
    BitReader &in;

    uint32_t decode(int p)
    {
        const uint32_t q = ((a >> 8) | ((a >> 7) & 1)) * uint32_t(p);
        const uint32_t h = a - q;
        uint32_t r;
        if (c < h) {
            r = 0;
            a = h;
        } else {
            r = 1;
            c -= h;
            a = q;
        }
        while (a < 2048) {
            a <<= 1;
            c = (c << 1) | in.getBit();
        }
        return r;
    }
};

// The segment holding byte position pos: the first whose end lies above it, else the last.
int segmentAt(const DstDecoder::Segmentation &s, int pos)
{
    for (int i = 0; i < s.count; ++i) {
        if (s.boundaries[i + 1] > pos)
            return s.tableNumbers[i];
    }
    return s.tableNumbers[s.count - 1];
}

} // namespace

void DstDecoder::readSegments(BitReader &in, Segmentation &record, int frameLength, int minimum, int &resolution)
{
    record = Segmentation();
    record.boundaries[0] = 0;
    if (in.getBit() == 1) {
        record.boundaries[1] = frameLength;
        return;
    }
    for (;;) {
        if (resolution < 0)
            resolution = int(in.getBits(13));
        const int last = record.boundaries[record.count - 1];
        const int g = (frameLength - last - minimum) / (resolution > 0 ? resolution : 1);
        int next = last;
        if (g > 0)
            next = last + int(in.getBits(bitWidth(uint32_t(g)))) * resolution;
        record.boundaries[record.count] = next;
        ++record.count;
        if (in.getBit() == 1 || record.count == 8)
            break;
    }
    record.boundaries[record.count] = frameLength;
}

void DstDecoder::readSegmentation(BitReader &in, std::vector<Segmentation> &records, int frameLength, int minimum)
{
    int resolution = -1;
    if (in.getBit() == 1) {
        readSegments(in, records[0], frameLength, minimum, resolution);
        for (int c = 1; c < channels; ++c)
            records[c] = records[0];
    } else {
        for (int c = 0; c < channels; ++c)
            readSegments(in, records[c], frameLength, minimum, resolution);
    }
}

int DstDecoder::readMapping(BitReader &in, std::vector<Segmentation> &records)
{
    int tables = 0;
    if (in.getBit() == 1) {
        Segmentation &first = records[0];
        first.tableNumbers[0] = 0;
        tables = 1;
        for (int s = 1; s < first.count; ++s) {
            const int v = int(in.getBits(bitWidth(uint32_t(tables))));
            first.tableNumbers[s] = v;
            if (v == tables)
                ++tables;
        }
        for (int c = 1; c < channels; ++c) {
            for (int s = 0; s < records[c].count; ++s)
                records[c].tableNumbers[s] = s < first.count ? first.tableNumbers[s] : 0;
        }
    } else {
        for (int c = 0; c < channels; ++c) {
            for (int s = 0; s < records[c].count; ++s) {
                const int v = int(in.getBits(bitWidth(uint32_t(tables))));
                records[c].tableNumbers[s] = v;
                if (v == tables)
                    ++tables;
            }
        }
    }
    return tables;
}

bool DstDecoder::readRice(BitReader &in, int m, int32_t &value)
{
    int run = 0;
    for (;;) {
        if (in.atEnd())
            return false;
        if (in.getBit() == 1)
            break;
        if (++run > kMaxRiceRun)
            return false;
    }
    const int32_t magnitude = (run << m) + int32_t(in.getBits(m));
    value = magnitude != 0 && in.getBit() == 1 ? -magnitude : magnitude;
    return true;
}

bool DstDecoder::decodeFrame(const uint8_t *data, int64_t bytes, uint8_t *output, int frameLength)
{
    if (channels < 1 || channels > 6)
        return false;
    const int n = channels;
    const size_t outBytes = size_t(n) * size_t(frameLength);
    std::memset(output, 0, outBytes);
    BitReader in(data, bytes);
    if (bytes <= 0 || in.getBit() == 0) {
        const size_t copy = bytes > 1 ? std::min(outBytes, size_t(bytes - 1)) : 0;
        if (copy > 0)
            std::memcpy(output, data + 1, copy);
        return true;
    }
    const auto refuse = [&] {
        std::memset(output, 0, outBytes);
        return false;
    };

    m_filterSegments.assign(n, Segmentation());
    m_tableSegments.assign(n, Segmentation());
    const bool sameSegmentation = in.getBit() == 1;
    readSegmentation(in, m_filterSegments, frameLength, 128);
    if (!sameSegmentation)
        readSegmentation(in, m_tableSegments, frameLength, 4);
    else
        m_tableSegments = m_filterSegments;

    const bool sameMapping = in.getBit() == 1;
    const int filters = readMapping(in, m_filterSegments);
    int tableCount = filters;
    if (!sameMapping) {
        tableCount = readMapping(in, m_tableSegments);
    } else {
        for (int c = 0; c < n; ++c) {
            for (int s = 0; s < m_filterSegments[c].count; ++s)
                m_tableSegments[c].tableNumbers[s] = m_filterSegments[c].tableNumbers[s];
        }
    }
    for (int c = 0; c < n; ++c) {
        for (int s = 0; s < m_filterSegments[c].count; ++s) {
            if (m_filterSegments[c].tableNumbers[s] >= filters)
                return refuse();
        }
        for (int s = 0; s < m_tableSegments[c].count; ++s) {
            if (m_tableSegments[c].tableNumbers[s] >= tableCount)
                return refuse();
        }
    }

    std::vector<bool> halfProbability(n);
    for (int c = 0; c < n; ++c)
        halfProbability[c] = in.getBit() == 1;

    filterOrders.assign(filters, 0);
    filterCoefs.resize(filters);
    for (int f = 0; f < filters; ++f) {
        const int order = int(in.getBits(7)) + 1;
        filterOrders[f] = order;
        std::vector<int32_t> &coef = filterCoefs[f];
        coef.assign(order, 0);
        if (in.getBit() == 0) {
            for (int j = 0; j < order; ++j)
                coef[j] = twosComplement(in.getBits(9), 9);
            continue;
        }
        const int method = int(in.getBits(2));
        if (method == 3)
            return refuse();
        const int k = method + 1;
        if (order < k)
            return refuse();
        for (int j = 0; j < k; ++j)
            coef[j] = twosComplement(in.getBits(9), 9);
        const int m = int(in.getBits(3));
        for (int j = k; j < order; ++j) {
            int32_t r;
            if (!readRice(in, m, r))
                return refuse();
            int32_t x = 0;
            for (int i = 0; i < k; ++i)
                x += kFilterPrediction[method][i] * coef[j - 1 - i];
            coef[j] = x >= 0 ? r - (x + 4) / 8 : r + (3 - x) / 8;
        }
    }
    reversedCoefs.resize(filters);
    for (int f = 0; f < filters; ++f) {
        std::vector<int16_t> &rev = reversedCoefs[f];
        rev.assign((filterCoefs[f].size() + 7) / 8 * 8, 0);
        for (size_t j = 0; j < filterCoefs[f].size(); ++j) {
            filterCoefs[f][j] = std::clamp(filterCoefs[f][j], -256, 255);
            rev[rev.size() - 1 - j] = int16_t(filterCoefs[f][j]);
        }
    }

    tableLengths.assign(tableCount, 0);
    tables.resize(tableCount);
    for (int t = 0; t < tableCount; ++t) {
        const int length = int(in.getBits(6)) + 1;
        tableLengths[t] = length;
        std::vector<int32_t> &table = tables[t];
        table.assign(length, 128);
        if (length == 1)
            continue;
        if (in.getBit() == 0) {
            for (int j = 0; j < length; ++j)
                table[j] = int32_t(in.getBits(7)) + 1;
            continue;
        }
        const int method = int(in.getBits(2));
        if (method == 3)
            return refuse();
        const int k = method + 1;
        if (length < k)
            return refuse();
        for (int j = 0; j < k; ++j)
            table[j] = int32_t(in.getBits(7)) + 1;
        const int m = int(in.getBits(3));
        for (int j = k; j < length; ++j) {
            int32_t r;
            if (!readRice(in, m, r))
                return refuse();
            int32_t x = 0;
            for (int i = 0; i < k; ++i)
                x += kTablePrediction[method][i] * table[j - 1 - i];
            table[j] = std::clamp(r - x, 1, 128);
        }
    }

    // Arithmetic-coded bits.
    const uint32_t first = uint32_t(filterCoefs[0][0]) & 0x7F;
    int p0 = 0;
    for (int b = 0; b < 7; ++b)
        p0 |= int((first >> b) & 1) << (6 - b);
    p0 += 1;
    ArithmeticDecoder ac{4095, in.getBits(13), in};
    ac.decode(p0);

    const int bits = 8 * frameLength;
    // Three bits of the pattern the history begins with, then the frame's bits.
    constexpr int kLead = 128;
    history.resize(n);
    for (int c = 0; c < n; ++c) {
        history[c].assign(size_t(kLead + bits), 0);
        for (int t = 1; t <= kLead; ++t)
            history[c][kLead - t] = int16_t(t % 2 == 1 ? -1 : 1);
    }
    std::vector<int> filterOf(n), tableOf(n);
    for (int i = 0; i < bits; ++i) {
        if (i % 8 == 0) {
            for (int c = 0; c < n; ++c) {
                filterOf[c] = segmentAt(m_filterSegments[c], i / 8);
                tableOf[c] = segmentAt(m_tableSegments[c], i / 8);
            }
        }
        for (int c = 0; c < n; ++c) {
            const std::vector<int16_t> &rev = reversedCoefs[filterOf[c]];
            const int order = filterOrders[filterOf[c]];
            const int padded = int(rev.size());
            const int32_t sum = predictionSum(rev.data(), history[c].data() + kLead + i - padded, padded);
            int p;
            if (i < order && halfProbability[c]) {
                p = 128;
            } else {
                const std::vector<int32_t> &table = tables[tableOf[c]];
                p = table[std::min<size_t>(size_t(std::abs(sum) / 8), table.size() - 1)];
            }
            const uint32_t r = ac.decode(p);
            const int b = (sum >= 0) != (r == 1) ? 1 : 0;
            history[c][kLead + i] = int16_t(b ? 1 : -1);
            if (b)
                output[size_t(i / 8) * n + c] |= uint8_t(1 << (7 - i % 8));
        }
    }
    return true;
}

} // namespace sacd
