/*
 * Boils passing audio down to a low-rate mono signal and two smoothed channel levels that another
 * thread can read without a lock. A configure call fixes block length and gain and clears the
 * state; feedPcm or feedDsd then adds input to running sums, and a block that fills yields one
 * 16-bit ring sample and one step of the level averages. Sums and averages belong to the feeding
 * thread, and a block may span calls. Two-channel PCM takes its own route through feedStereo,
 * which mirrors push and meter.
 */
#include "audio/audiotap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmora {

namespace {

// Blocks between two publications of the levels: about 6 ms at the analysis rate.
constexpr int publishEvery = 64;

constexpr int bitsIn(unsigned v)
{
    return v == 0 ? 0 : int(v & 1u) + bitsIn(v >> 1);
}

// Filled at compile time with the set bits of each byte value, 0 to 8, so feedDsd needs one lookup
// per byte.
struct BitCounts
{
    unsigned char n[256];
    constexpr BitCounts() : n{}
    {
        for (unsigned i = 0; i < 256; ++i)
            n[i] = static_cast<unsigned char>(bitsIn(i));
    }
};
constexpr BitCounts bitCounts;

} // namespace

// The analysis rate is the lowest rate at or above 10 kHz the source reaches by halving; a DSD
// block must also end on a whole byte of every channel.
void AudioTap::chooseDecimation(int rate, bool dsd)
{
    int decimation = 1;
    if (rate > 0) {
        // 44100 halves twice, to 11025, and stops because a third halving gives 5512; 48000 ends
        // at 12000. A rate of zero or less skips this and keeps a decimation of 1.
        while (rate / (2 * decimation) > 9999)
            decimation *= 2;
        if (dsd) {
            // Ends by a decimation of 8 at the latest, whatever the channel count. At 2822400 and
            // two channels the decimation is already 256, so a block is 512 bits or 64 bytes.
            while ((m_channels * decimation) % 8 != 0)
                decimation *= 2;
        }
    }
    m_decimation = decimation;
    m_dsdBlockBytes = dsd ? m_channels * decimation / 8 : 0;
    const int analysis = rate / decimation;
    m_analysisRate.store(analysis, std::memory_order_relaxed);
    // A one-pole smoother of 60 ms, applied once per block.
    m_smoothing = std::exp(-1000.0 / (std::max(1, analysis) * 60.0));
}

// Sizes other than 2 are read as 32-bit samples. reset comes last, so a partial block summed in
// the old shape can't mix into the new one.
void AudioTap::configurePcm(int rate, int channels, int bytesPerSample, double gain)
{
    m_gain = gain;
    m_channels = std::max(1, channels);
    m_sampleBytes = bytesPerSample == 2 ? 2 : 4;
    chooseDecimation(rate, false);
    reset();
}

void AudioTap::configureDsd(int dsdRate, int channels)
{
    // 50% modulation is 0 dB on an SACD, so a DSD signal reads as full scale there.
    m_gain = 2.0;
    m_channels = std::max(1, channels);
    // Zero makes feedPcm return at once until PCM is configured again.
    m_sampleBytes = 0;
    chooseDecimation(dsdRate, true);
    reset();
}

void AudioTap::clearBlock()
{
    m_inBlock = 0;
    m_monoSum = 0;
    m_leftSum = 0;
    m_rightSum = 0;
}

// m_count is a running total, not an index: masking works because ringSize is a power of two, so
// total 4097 lands in slot 1. The release store pairs with the acquire in latest; if it came
// before the sample, a reader could count a slot not yet written.
void AudioTap::push(int64_t value)
{
    const uint64_t at = m_count.load(std::memory_order_relaxed);
    m_ring[at & (ringSize - 1)].store(int16_t(std::clamp<int64_t>(value, -32768, 32767)), std::memory_order_relaxed);
    m_count.store(at + 1, std::memory_order_release);
}

// Takes block averages with full scale at 1.0 and smooths their squares, so the published root is
// an RMS level: a constant 0.5 at gain 1 settles at 0.5.
void AudioTap::meter(double left, double right)
{
    ++m_blocksSincePublish;
    const double l = m_gain * left;
    const double r = m_gain * right;
    m_leftMeanSquare = m_smoothing * m_leftMeanSquare + (1.0 - m_smoothing) * l * l;
    m_rightMeanSquare = m_smoothing * m_rightMeanSquare + (1.0 - m_smoothing) * r * r;
    if (m_blocksSincePublish < publishEvery)
        return;
    // In silence the average shrinks by a constant factor per block; without this floor it would
    // sink into denormal numbers, which many processors handle slowly.
    if (m_leftMeanSquare < 1e-30)
        m_leftMeanSquare = 0.0;
    if (m_rightMeanSquare < 1e-30)
        m_rightMeanSquare = 0.0;
    m_leftLevel.store(float(std::sqrt(m_leftMeanSquare)), std::memory_order_relaxed);
    m_rightLevel.store(float(std::sqrt(m_rightMeanSquare)), std::memory_order_relaxed);
    m_blocksSincePublish = 0;
}

namespace {

// Left and right sums of n stereo frames with the highest and lowest sample seen so far; the
// sums are exact in doubles (a block of 32-bit samples sums to far less than 2^53).
#if defined(__SSE2__)
using LeftRight = __m128d; // [left, right]
inline LeftRight pairOf(double l, double r) { return _mm_set_pd(r, l); }
inline double leftOf(LeftRight v) { return _mm_cvtsd_f64(v); }
inline double rightOf(LeftRight v) { return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v)); }

struct Stereo32
{
    // Extremes start at zero and outlive a block call, so loudest covers every block given to this
    // object.
    __m128d hi = _mm_setzero_pd(), lo = _mm_setzero_pd();
    LeftRight block(const int32_t *s, int n)
    {
        __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd();
        int k = 0;
        for (; k + 2 <= n; k += 2) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * k));
            const __m128d x = _mm_cvtepi32_pd(v);
            // The conversion reads just the low two integers, so the shuffle first brings the
            // second frame's pair down.
            const __m128d y = _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
            a = _mm_add_pd(a, x);
            b = _mm_add_pd(b, y);
            hi = _mm_max_pd(hi, _mm_max_pd(x, y));
            lo = _mm_min_pd(lo, _mm_min_pd(x, y));
        }
        // An odd last frame loads 8 bytes; a full load would read past the block.
        if (k < n) {
            const __m128d x = _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + 2 * k)));
            a = _mm_add_pd(a, x);
            hi = _mm_max_pd(hi, x);
            lo = _mm_min_pd(lo, x);
        }
        return _mm_add_pd(a, b);
    }
    int64_t loudest() const
    {
        const double h = std::max(leftOf(hi), rightOf(hi));
        const double l = std::min(leftOf(lo), rightOf(lo));
        return int64_t(std::max(h, -l));
    }
};

struct Stereo16
{
    __m128i hi = _mm_setzero_si128(), lo = _mm_setzero_si128();
    int64_t tail = 0;
    LeftRight block(const int16_t *s, int n)
    {
        // Lanes of 32 bits hold a block's sums of 16-bit samples with room to spare.
        __m128i acc = _mm_setzero_si128();
        int k = 0;
        for (; k + 4 <= n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + 2 * k));
            hi = _mm_max_epi16(hi, v);
            lo = _mm_min_epi16(lo, v);
            // Pairing a sample with itself and shifting right by 16 sign-extends it to 32 bits: -3
            // stays -3.
            acc = _mm_add_epi32(acc, _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
            acc = _mm_add_epi32(acc, _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
        }
        LeftRight sum = _mm_add_pd(_mm_cvtepi32_pd(acc), _mm_cvtepi32_pd(_mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2))));
        for (; k < n; ++k) {
            const int l = s[2 * k], r = s[2 * k + 1];
            sum = _mm_add_pd(sum, pairOf(l, r));
            tail = std::max<int64_t>(tail, std::max(std::abs(l), std::abs(r)));
        }
        return sum;
    }
    int64_t loudest() const
    {
        int16_t h[8], l[8];
        _mm_storeu_si128(reinterpret_cast<__m128i *>(h), hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(l), lo);
        int64_t top = tail;
        // Widened to int before the sign flips, since the magnitude of -32768 does not fit in 16
        // bits.
        for (int i = 0; i < 8; ++i)
            top = std::max<int64_t>(top, std::max(int(h[i]), -int(l[i])));
        return top;
    }
};
inline LeftRight addPairs(LeftRight a, LeftRight b) { return _mm_add_pd(a, b); }
inline LeftRight mulPairs(LeftRight a, LeftRight b) { return _mm_mul_pd(a, b); }
inline LeftRight splat(double v) { return _mm_set1_pd(v); }
#else
struct LeftRight
{
    double l, r;
};
inline LeftRight pairOf(double l, double r) { return {l, r}; }
inline double leftOf(LeftRight v) { return v.l; }
inline double rightOf(LeftRight v) { return v.r; }
inline LeftRight addPairs(LeftRight a, LeftRight b) { return {a.l + b.l, a.r + b.r}; }
inline LeftRight mulPairs(LeftRight a, LeftRight b) { return {a.l * b.l, a.r * b.r}; }
inline LeftRight splat(double v) { return {v, v}; }

// Same interface as the vector versions, so feedStereo is written once. Values widen to 64 bits
// before negation, which keeps the most negative sample exact.
template<typename Sample>
struct StereoPlain
{
    int64_t top = 0;
    LeftRight block(const Sample *s, int n)
    {
        int64_t left = 0, right = 0;
        for (int k = 0; k < n; ++k) {
            const int64_t l = s[2 * k], r = s[2 * k + 1];
            left += l;
            right += r;
            top = std::max(top, std::max(l < 0 ? -l : l, r < 0 ? -r : r));
        }
        return {double(left), double(right)};
    }
    int64_t loudest() const { return top; }
};
using Stereo32 = StereoPlain<int32_t>;
using Stereo16 = StereoPlain<int16_t>;
#endif

template<typename Sample>
using StereoSums = std::conditional_t<sizeof(Sample) == 2, Stereo16, Stereo32>;

} // namespace

// Works on local copies of the state and writes them back at the end. Returns the largest raw
// magnitude in this buffer, as sums lives for one call. A change to the smoothing, the floor or
// the clamp in meter or push has to be made here too, or stereo would read differently from other
// layouts.
template<typename Sample>
int64_t AudioTap::feedStereo(const Sample *s, qint64 frameCount, double scale)
{
    StereoSums<Sample> sums;
    const int decimation = m_decimation;
    // A ring sample is the block's sum over decimation × 2 samples, a power of two: the exact
    // quotient in a double, truncated, is the integer division's.
    const double monoScale = 1.0 / (2.0 * decimation);
    // Exact too: the scale and the decimation are powers of two. The meter's gain goes in as well.
    const LeftRight blockScale = splat(scale / decimation * m_gain);
    const LeftRight keep = splat(m_smoothing);
    const LeftRight take = splat(1.0 - m_smoothing);
    // The state lives in registers for the buffer: the ring's atomic stores would make the
    // compiler reload members after every block.
    LeftRight ms = pairOf(m_leftMeanSquare, m_rightMeanSquare);
    int blocks = m_blocksSincePublish;
    int inBlock = m_inBlock;
    LeftRight partial = pairOf(double(m_leftSum), double(m_rightSum));
    const uint64_t count0 = m_count.load(std::memory_order_relaxed);
    uint64_t at = count0;
    qint64 f = 0;
    while (f < frameCount) {
        LeftRight lr;
        // With a decimation of 4, a buffer of 10 frames gives two whole blocks here and leaves 2
        // frames in partial; the next buffer adds 2 more to finish that block before whole blocks
        // resume.
        if (inBlock == 0 && frameCount - f >= decimation) {
            lr = sums.block(s + 2 * f, decimation);
            f += decimation;
        } else {
            // A block that began in the last buffer or ends in the next one.
            const int n = int(std::min<qint64>(frameCount - f, qint64(decimation - inBlock)));
            partial = addPairs(partial, sums.block(s + 2 * f, n));
            inBlock += n;
            f += n;
            if (inBlock < decimation)
                break;
            lr = partial;
            partial = pairOf(0.0, 0.0);
            inBlock = 0;
        }
        int64_t mono = int64_t((leftOf(lr) + rightOf(lr)) * monoScale);
        // Keeps the upper 16 bits of a 32-bit average; shifting after averaging lets the low bits
        // count in the sum.
        if (sizeof(Sample) == 4)
            mono >>= 16;
        m_ring[at & (ringSize - 1)].store(int16_t(std::clamp<int64_t>(mono, -32768, 32767)), std::memory_order_relaxed);
        ++at;
        const LeftRight v = mulPairs(lr, blockScale);
        ms = addPairs(mulPairs(keep, ms), mulPairs(mulPairs(take, v), v));
        if (++blocks >= publishEvery) {
            const double l = leftOf(ms) < 1e-30 ? 0.0 : leftOf(ms);
            const double r = rightOf(ms) < 1e-30 ? 0.0 : rightOf(ms);
            ms = pairOf(l, r);
            m_leftLevel.store(float(std::sqrt(l)), std::memory_order_relaxed);
            m_rightLevel.store(float(std::sqrt(r)), std::memory_order_relaxed);
            blocks = 0;
        }
    }
    m_leftMeanSquare = leftOf(ms);
    m_rightMeanSquare = rightOf(ms);
    m_blocksSincePublish = blocks;
    m_inBlock = inBlock;
    m_leftSum = int64_t(leftOf(partial));
    m_rightSum = int64_t(rightOf(partial));
    m_monoSum = m_leftSum + m_rightSum;
    // One release for the whole buffer: every sample above is written before the count moves.
    if (at != count0)
        m_count.store(at, std::memory_order_release);
    return sums.loudest();
}

// Expects frameCount frames of m_channels interleaved samples. While the tap is off or configured
// for DSD, input is dropped and the state, a partial block included, stays as it was.
void AudioTap::feedPcm(const void *frames, qint64 frameCount)
{
    if (!enabled.load(std::memory_order_relaxed) || m_sampleBytes == 0 || frameCount <= 0 || !frames)
        return;
    const bool narrow = m_sampleBytes == 2;
    const auto *s16 = static_cast<const int16_t *>(frames);
    const auto *s32 = static_cast<const int32_t *>(frames);
    const int channels = m_channels;
    const double scale = narrow ? 1.0 / 32768.0 : 1.0 / 2147483648.0;
    if (channels == 2) {
        // The common case in a loop of its own: it runs for every frame the output takes.
        const int64_t loudest = narrow ? feedStereo(s16, frameCount, scale) : feedStereo(s32, frameCount, scale);
        // Gain counts here too: at a gain of 2.0, half scale already reads 1.0, and the cap holds
        // louder input there.
        m_peak.store(std::min(1.0, double(loudest) * scale * m_gain), std::memory_order_relaxed);
        m_framesTaken.fetch_add(frameCount, std::memory_order_relaxed);
        return;
    }
    int64_t loudest = 0;
    for (qint64 f = 0; f < frameCount; ++f) {
        const qint64 base = f * channels;
        int64_t sum = 0;
        for (int c = 0; c < channels; ++c) {
            const int64_t v = narrow ? int64_t(s16[base + c]) : int64_t(s32[base + c]);
            sum += v;
            loudest = std::max<int64_t>(loudest, std::llabs(v));
        }
        // The levels follow the first two channels, a single channel standing for both, while the
        // ring sample averages them all.
        const int64_t left = narrow ? int64_t(s16[base]) : int64_t(s32[base]);
        const int64_t right = channels > 1 ? (narrow ? int64_t(s16[base + 1]) : int64_t(s32[base + 1])) : left;
        m_monoSum += sum;
        m_leftSum += left;
        m_rightSum += right;
        if (++m_inBlock < m_decimation)
            continue;
        int64_t mono = m_monoSum / (int64_t(m_decimation) * channels);
        if (!narrow)
            mono >>= 16;
        push(mono);
        meter(double(m_leftSum) / m_decimation * scale, double(m_rightSum) / m_decimation * scale);
        clearBlock();
    }
    m_peak.store(std::min(1.0, double(loudest) * scale * m_gain), std::memory_order_relaxed);
    m_framesTaken.fetch_add(frameCount, std::memory_order_relaxed);
}

// The share of one bits in a block is its amplitude, with half ones meaning silence. byteCount
// spans all channels, and m_dsdChannel remembers whose byte comes next, so a buffer may end
// between channels.
void AudioTap::feedDsd(const void *bytes, qint64 byteCount)
{
    if (!enabled.load(std::memory_order_relaxed) || m_sampleBytes != 0 || m_dsdBlockBytes <= 0 || byteCount <= 0
        || !bytes)
        return;
    const auto *b = static_cast<const unsigned char *>(bytes);
    const int64_t halfBlockBits = 4 * int64_t(m_dsdBlockBytes);
    const double halfChannelBits = double(m_dsdBlockBytes / m_channels) * 4.0;
    for (qint64 i = 0; i < byteCount; ++i) {
        const int ones = bitCounts.n[b[i]];
        m_monoSum += ones;
        if (m_dsdChannel == 0)
            m_leftSum += ones;
        else if (m_dsdChannel == 1)
            m_rightSum += ones;
        if (++m_dsdChannel >= m_channels)
            m_dsdChannel = 0;
        if (++m_inBlock < m_dsdBlockBytes)
            continue;
        // For a 64-byte block the half is 256 bits: 512 ones give 32767, 256 give 0 and 384 give
        // 16383.
        push((m_monoSum - halfBlockBits) * 32767 / halfBlockBits);
        const double left = (double(m_leftSum) - halfChannelBits) / halfChannelBits;
        const double right = m_channels > 1 ? (double(m_rightSum) - halfChannelBits) / halfChannelBits : left;
        meter(left, right);
        clearBlock();
    }
    m_framesTaken.fetch_add(byteCount * 8 / m_channels, std::memory_order_relaxed);
}

// Old samples stay in the ring; the count of zero is what makes latest return none of them.
void AudioTap::reset()
{
    m_count.store(0, std::memory_order_release);
    clearBlock();
    m_dsdChannel = 0;
    m_leftMeanSquare = 0.0;
    m_rightMeanSquare = 0.0;
    m_blocksSincePublish = 0;
    m_leftLevel.store(0.0f, std::memory_order_relaxed);
    m_rightLevel.store(0.0f, std::memory_order_relaxed);
    m_framesTaken.store(0, std::memory_order_relaxed);
    m_peak.store(0.0, std::memory_order_relaxed);
}

// Acquiring the count first makes the samples it covers visible. At a count of 5000 and a want of
// 1024 the copy starts at 3976, reads slots 3976 to 4095 and wraps to 0 to 903; with 100 samples
// so far it returns 100.
int AudioTap::latest(int16_t *dst, int want) const
{
    if (want <= 0 || !dst)
        return 0;
    want = std::min(want, ringSize);
    const uint64_t count = m_count.load(std::memory_order_acquire);
    const int n = count < uint64_t(want) ? int(count) : want;
    const uint64_t start = count - uint64_t(n);
    for (int i = 0; i < n; ++i)
        dst[i] = m_ring[(start + uint64_t(i)) & (ringSize - 1)].load(std::memory_order_relaxed);
    return n;
}

} // namespace velmora
