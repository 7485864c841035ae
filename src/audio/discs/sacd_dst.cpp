/*
 * Turns one coded frame into plain one-bit audio by guessing each bit and letting an arithmetic
 * decoder say whether the guess holds. decodeFrame reads the side information in stream order
 * through one BitReader: segmentations, mappings, filters, then probability tables. It then passes
 * the reader's position to an ArithmeticDecoder, which walks the rest of the same buffer by
 * itself. For each bit, a filter's sum over the channel's history gives the guess by its sign and
 * the probability by its size. The member vectors are working space rebuilt for each coded frame,
 * so no frame depends on an earlier one.
 */
#include "audio/discs/sacd_dst.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace sacd {

namespace {

// The prediction: coefficients times the +1/-1 history, n a multiple of 8. Both are 16-bit, so a
// multiply-add takes eight (SSE2) or sixteen (AVX2) products at once; a sum never leaves 32 bits
// (128 x 256).
int32_t predictionSumPlain(const int16_t *coefs, const int16_t *history, int n)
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
    // With n a multiple of 8, either nothing or exactly one group of eight is left here, so a
    // single load finishes without reading past n.
    if (j < n)
        even = _mm_add_epi32(even, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + j)),
                                                  _mm_loadu_si128(reinterpret_cast<const __m128i *>(history + j))));
    __m128i sum = _mm_add_epi32(even, odd);
    // Folds the four partial sums into one: the upper pair onto the lower, then neighbour onto
    // neighbour, after which lane 0 holds the total.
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

#if defined(__x86_64__) && defined(__GNUC__)
// Built for AVX2 whatever the rest of the file is built for, so it may run only after
// chosenPredictionSum has found the CPU capable.
__attribute__((target("avx2"))) int32_t predictionSumAvx2(const int16_t *coefs, const int16_t *history, int n)
{
    __m256i acc = _mm256_setzero_si256();
    int j = 0;
    for (; j + 16 <= n; j += 16)
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(coefs + j)),
                                                      _mm256_loadu_si256(reinterpret_cast<const __m256i *>(history + j))));
    __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    // A remaining group of eight takes a 128-bit load, as a 256-bit one would read eight values
    // beyond n.
    if (j < n)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(coefs + j)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i *>(history + j))));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(sum);
}
#endif

using PredictionSum = int32_t (*)(const int16_t *, const int16_t *, int);

PredictionSum chosenPredictionSum()
{
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2"))
        return predictionSumAvx2;
#endif
    return predictionSumPlain;
}

// The standard's predictors for coded filter coefficients and (scaled by 1/8) table entries.
constexpr int kFilterPrediction[3][3] = {{-8, 0, 0}, {-16, 8, 0}, {-9, -5, 6}};
// Entry i of a row weights the value i + 1 places back. Table sums are used whole while filter
// sums are divided by 8, so {-1, 0, 0} and {-8, 0, 0} both predict the previous value. With row 1
// here, entries 10 then 12 give x = -24 + 10 = -14, so the next entry is the residual plus 14.
constexpr int kTablePrediction[3][3] = {{-1, 0, 0}, {-2, 1, 0}, {-3, 3, -1}};
constexpr int kMaxRiceRun = 1024;

// Flips the sign bit, then subtracts its weight: with 9 bits, 511 becomes 255 - 256 = -1 and 255
// becomes 511 - 256 = 255.
int32_t twosComplement(uint32_t v, int bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return int32_t(v ^ sign) - int32_t(sign);
}

// a is the width of the current interval and c the code's offset in it; between decode calls a
// lies in 2048 to 4095.
struct ArithmeticDecoder
{
    uint32_t a = 4095;
    uint32_t c = 0;
    // The frame's bits from the reader's position on, most significant first; bits past the
    // frame's end read as 0.
    const uint8_t *next = nullptr;
    const uint8_t *end = nullptr;
    uint64_t cache = 0; // its top cacheBits bits are the next ones
    int cacheBits = 0;

    ArithmeticDecoder(const uint8_t *data, int64_t bytes, int64_t bitPosition)
        : next(data + std::min(bytes, bitPosition / 8)), end(data + bytes)
    {
        const int skip = bitPosition < bytes * 8 ? int(bitPosition % 8) : 0;
        take(skip);
    }

    void refill()
    {
        // Whole bytes go in below the valid bits while one still fits, which leaves at least 57
        // bits; a single take asks for 13 at most.
        while (cacheBits <= 56) {
            const uint64_t byte = next < end ? *next++ : 0;
            cache |= byte << (56 - cacheBits);
            cacheBits += 8;
        }
    }

    uint32_t take(int n)
    {
        // Shifting a 64-bit value by 64 is undefined, so n = 0 must leave before the shift.
        if (n == 0)
            return 0;
        if (cacheBits < n)
            refill();
        const uint32_t v = uint32_t(cache >> (64 - n));
        cache <<= n;
        cacheBits -= n;
        return v;
    }

    // Splits a into h for outcome 0 and q for outcome 1, whose chance is about p / 256. p must be
    // 1 to 128, so that neither part is empty. With a = 4095 and p = 128, q is 15 * 128 = 1920 and
    // h is 2175: c below 2175 gives 0, otherwise 1.
    uint32_t decode(int p)
    {
        const uint32_t q = ((a >> 8) | ((a >> 7) & 1)) * uint32_t(p);
        const uint32_t h = a - q;
        const uint32_t r = c >= h ? 1 : 0;
        // All ones when r is 1, else zero, so the next two statements select their values without
        // a branch.
        const uint32_t mask = 0u - r;
        c -= h & mask;
        a = (q & mask) | (h & ~mask);
        // Doubling until a reaches 2048 again, all at once: a stays below 4096 and above 0.
        if (a < 2048) {
            // 2048 has 20 leading zeros, so k is the number of missing doublings: a = 300 has 23,
            // k is 3 and a becomes 2400.
            const int k = __builtin_clz(a) - 20;
            a <<= k;
            c = (c << k) | take(k);
        }
        return r;
    }
};

// The segment holding byte position pos: the first whose end lies above it, else the last.
int segmentAt(const DstDecoder::Segmentation &s, int pos)
{
    // The result is a table number, not a segment index. With two segments and boundaries 0, 100
    // and the frame length, position 99 is in the first and 100 in the second.
    for (int i = 0; i < s.count; ++i) {
        if (s.boundaries[i + 1] > pos)
            return s.tableNumbers[i];
    }
    return s.tableNumbers[s.count - 1];
}

} // namespace

// Each boundary is coded as a number of resolution steps from the one before. resolution arrives
// as -1 until it has been read and then serves the caller's remaining channels, so its 13 bits
// occur at most once per readSegmentation call.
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
        // The largest step count that leaves minimum before the frame's end; its width sets the
        // field size. For a frame length of 4704, last 0, minimum 128 and resolution 32, g is 143
        // and the field has 8 bits. A resolution of 0 must not reach the division.
        const int g = (frameLength - last - minimum) / (resolution > 0 ? resolution : 1);
        int next = last;
        if (g > 0)
            next = last + int(in.getBits(bitWidth(uint32_t(g)))) * resolution;
        record.boundaries[record.count] = next;
        ++record.count;
        // The bit is read before the count is tested, so it is consumed even at eight segments and
        // the reader stays in step.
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

// Returns how many tables the frame defines, at least 1. A number equal to the count so far adds a
// table, a lower one reuses one. The field is as wide as that count: with 0 tables it has no bits
// and gives 0; with 2 it has two bits, so 0 and 1 reuse and 2 adds.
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
            // A channel can have more segments than channel 0; the surplus ones take table 0.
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

// Zeros up to a 1 count the high part, m bits give the low part, then comes a sign. With m = 2,
// the bits 001 01 1 give (2 << 2) + 1 = 9, negated to -9. Zero carries no sign bit.
bool DstDecoder::readRice(BitReader &in, int m, int32_t &value)
{
    int run = 0;
    for (;;) {
        // getBit returns 0 past the end, which would otherwise look like a longer run.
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
    // A first bit of 0 marks a plain frame, whose audio starts at the second byte. If it is short
    // the rest stays zero, and an empty frame succeeds as all zeros.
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
        // Only the numbers are copied, not the boundaries, because the mapping can be shared while
        // the segmentations differ.
        for (int c = 0; c < n; ++c) {
            for (int s = 0; s < m_filterSegments[c].count; ++s)
                m_tableSegments[c].tableNumbers[s] = m_filterSegments[c].tableNumbers[s];
        }
    }
    // These numbers later index the filters and tables directly, so they are held against the
    // final counts here.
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
        // The method predicts from k earlier values, so the first k coefficients are sent as they
        // are and the order must have room for them.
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
            // Subtracts x / 8 rounded to nearest; the two cases are needed because integer
            // division truncates towards zero. With method 0 and a previous coefficient of 100, x
            // is -800 and the result is r + 803 / 8 = r + 100.
            coef[j] = x >= 0 ? r - (x + 4) / 8 : r + (3 - x) / 8;
        }
    }
    reversedCoefs.resize(filters);
    for (int f = 0; f < filters; ++f) {
        std::vector<int16_t> &rev = reversedCoefs[f];
        rev.assign((filterCoefs[f].size() + 7) / 8 * 8, 0);
        for (size_t j = 0; j < filterCoefs[f].size(); ++j) {
            // Clamping waits until the whole filter is decoded, so the predictions above work on
            // unclamped values.
            filterCoefs[f][j] = std::clamp(filterCoefs[f][j], -256, 255);
            // An order of 10 gives 16 slots: six zeros, then coef[9] down to coef[0], which meets
            // the latest bit.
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
        // A one-entry table has no further bits and keeps 128, an even chance.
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
            // The clamp keeps the entry within the range decode needs.
            table[j] = std::clamp(r - x, 1, 128);
        }
    }

    // Arithmetic-coded bits.
    const uint32_t first = uint32_t(filterCoefs[0][0]) & 0x7F;
    // Reverses the low seven bits of the first coefficient and adds 1, giving 1 to 128: a
    // coefficient of 1 becomes 64 + 1 = 65.
    int p0 = 0;
    for (int b = 0; b < 7; ++b)
        p0 |= int((first >> b) & 1) << (6 - b);
    p0 += 1;
    ArithmeticDecoder ac(data, bytes, in.position());
    ac.c = ac.take(13);
    // The outcome is dropped, but the call must stay: it moves a and c on to the first audio bit.
    ac.decode(p0);

    const int bits = 8 * frameLength;
    // The pattern the history begins with (its last three bits -1, +1, -1), then the frame's bits.
    constexpr int kLead = 128;
    history.resize(n);
    for (int c = 0; c < n; ++c) {
        history[c].assign(size_t(kLead + bits), 0);
        for (int t = 1; t <= kLead; ++t)
            history[c][kLead - t] = int16_t(t % 2 == 1 ? -1 : 1);
    }
    // The prediction sum is split: the last eight bits through a table of their patterns, the
    // older ones eight or sixteen at a time from the history. The older part does not wait for
    // the bits just decoded, and never reads history just written.
    m_recentSums.resize(size_t(filters) * 256);
    for (int f = 0; f < filters; ++f) {
        int32_t *sums = m_recentSums.data() + size_t(f) * 256;
        const std::vector<int32_t> &coef = filterCoefs[f];
        for (int pattern = 0; pattern < 256; ++pattern) {
            int32_t v = 0;
            for (int j = 0; j < 8 && j < int(coef.size()); ++j)
                v += (pattern >> j & 1) ? coef[j] : -coef[j];
            sums[pattern] = v;
        }
    }
    // What each channel uses for the eight bits of the current byte.
    struct Lane
    {
        const int16_t *coefs;
        int padded;
        int order;
        const int32_t *table;
        size_t lastEntry;
        const int32_t *recentSums;
        int16_t *history;
        bool half;
        uint32_t recent; // the last eight bits, the latest in bit 0
    };
    Lane lanes[6];
    for (int c = 0; c < n; ++c) {
        // Points past the lead, so indices down to -128 are valid, as far as the longest padded
        // filter reaches from bit 0. The vectors must not be resized while lanes are in use.
        lanes[c].history = history[c].data() + kLead;
        lanes[c].half = halfProbability[c];
        lanes[c].recent = 0xAA; // -1, +1, -1, ... going back
    }
    static const PredictionSum predictionSum = chosenPredictionSum();
    for (int k = 0; k < frameLength; ++k) {
        // Segment boundaries count bytes per channel, so one lookup for each byte is enough.
        for (int c = 0; c < n; ++c) {
            Lane &lane = lanes[c];
            const int f = segmentAt(m_filterSegments[c], k);
            const int t = segmentAt(m_tableSegments[c], k);
            lane.coefs = reversedCoefs[f].data();
            lane.padded = int(reversedCoefs[f].size());
            lane.order = filterOrders[f];
            lane.table = tables[t].data();
            lane.lastEntry = tables[t].size() - 1;
            lane.recentSums = m_recentSums.data() + size_t(f) * 256;
        }
        for (int i = 8 * k; i < 8 * k + 8; ++i) {
            // All channels share one arithmetic decoder and take turns bit by bit, so these two
            // loops cannot be swapped.
            for (int c = 0; c < n; ++c) {
                Lane &lane = lanes[c];
                // The last eight reversed coefficients are covered by recentSums; a filter of
                // order 8 or less has nothing older.
                const int older = lane.padded - 8;
                const int32_t sum = (older > 0 ? predictionSum(lane.coefs, lane.history + i - lane.padded, older) : 0)
                                    + lane.recentSums[lane.recent];
                // The larger the sum, the later the table entry, up to the last: a sum of -50
                // selects entry 6, or entry 3 in a table of four.
                const int p = i < lane.order && lane.half
                                  ? 128
                                  : lane.table[std::min<size_t>(size_t(std::abs(sum)) >> 3, lane.lastEntry)];
                const uint32_t r = ac.decode(p);
                // Outcome 1 means the guess was wrong. A sum of -50 guesses 0, so r = 0 gives 0
                // and r = 1 gives 1.
                const int b = (sum >= 0) != (r == 1) ? 1 : 0;
                lane.history[i] = int16_t(2 * b - 1);
                lane.recent = (lane.recent << 1 | uint32_t(b)) & 0xFF;
            }
        }
        // After eight bits, recent holds exactly this byte, its earliest bit on top.
        for (int c = 0; c < n; ++c)
            output[size_t(k) * n + c] = uint8_t(lanes[c].recent);
    }
    return true;
}

} // namespace sacd
