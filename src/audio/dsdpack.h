// Packing DSD bytes for the output: native 32-bit DSD words, or DoP samples with their markers.
// The input holds the DSD bytes interleaved by channel, byte j of channel c of a frame at
// j * channels + c, the earliest one-bit sample in each byte's most significant bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace velmora::dsdpack {

// The DSD byte of silence: as many ones as zeros, so the output does not jump.
constexpr uint8_t kSilence = 0x69;

// The bytes of a stream's last output frame make up only `have` of its `frameBytes` (a DSD stream
// seldom ends on a whole word): the rest becomes silence, so none of the music is dropped.
inline void padLastFrame(uint8_t *frame, int have, int frameBytes)
{
    if (have > 0 && have < frameBytes)
        std::memset(frame + have, kSilence, size_t(frameBytes - have));
}

// Four DSD bytes per channel make one output frame; each word is the big-endian reading of them.
inline void native(const uint8_t *in, int frames, int channels, uint8_t *out)
{
    const int k = 4 * channels;
    for (int f = 0; f < frames; ++f) {
        const uint8_t *src = in + size_t(f) * k;
        uint8_t *dst = out + size_t(f) * k;
        for (int c = 0; c < channels; ++c)
            for (int j = 0; j < 4; ++j)
                dst[c * 4 + j] = src[j * channels + c];
    }
}

// Two DSD bytes per channel make one 24-bit sample in a 32-bit word; the marker flips every frame
// and runs on across calls.
inline void dop(const uint8_t *in, int frames, int channels, uint8_t &marker, uint32_t *out)
{
    const int k = 2 * channels;
    for (int f = 0; f < frames; ++f) {
        const uint8_t *src = in + size_t(f) * k;
        for (int c = 0; c < channels; ++c)
            out[size_t(f) * channels + c] = uint32_t(marker) << 24 | uint32_t(src[c]) << 16
                                            | uint32_t(src[channels + c]) << 8;
        marker = marker == 0x05 ? 0xFA : 0x05;
    }
}

} // namespace velmora::dsdpack
