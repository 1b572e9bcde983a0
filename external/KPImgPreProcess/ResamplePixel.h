#pragma once
#include <cstdint>
#include <cstring>

#include "ResampleKernels.h"

// One pixel of the resample loops: the baseline build's loops and the vector builds' tails.
namespace kpimg {
namespace resample {

template <typename Sample>
inline Sample Load(const uint8_t* pixels, size_t index) {
    Sample value;
    std::memcpy(&value, pixels + sizeof(Sample) * index, sizeof value);
    return value;
}

template <typename Sample>
inline void Store(uint8_t* pixels, size_t index, Sample value) {
    std::memcpy(pixels + sizeof(Sample) * index, &value, sizeof value);
}

// The 2 x 2 blend in 1/65536:
//   (a (256-wx)(256-wy) + b wx (256-wy) + c (256-wx) wy + d wx wy + 2^15) >> 16,
// computed as rows first, (256 a + wx (b - a)) (256 - wy) + (256 c + wx (d - c)) wy, which
// is the same integer with three products in place of five. Every intermediate is exact
// modulo 2^32, and the true sum, rounding included, stays below 2^32 for 16-bit samples.
inline uint32_t Blend(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t weights) {
    const uint32_t wx = weights & 0xFFFF;
    const uint32_t wy = weights >> 16;
    const uint32_t upper = (a << 8) + wx * (b - a);
    const uint32_t lower = (c << 8) + wx * (d - c);
    return ((upper << 8) + wy * (lower - upper) + (1u << 15)) >> 16;
}

// Pixels [from, to) of each kind, in the baseline build's scalar form.
template <typename Sample, int Channels>
void Nearest(const ResampleTable& t, const uint8_t* source, uint8_t* target, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const int32_t at = t.nearest[i];
        for (int c = 0; c < Channels; ++c) {
            const Sample value = at == kOutside ? Sample{0} : Load<Sample>(source, size_t(at) * Channels + c);
            Store<Sample>(target, i * Channels + c, value);
        }
    }
}

template <typename Sample, int Channels>
void Bilinear(const ResampleTable& t, const uint8_t* source, uint8_t* target, size_t from, size_t to) {
    const size_t down = static_cast<size_t>(t.width) * Channels;
    for (size_t i = from; i < to; ++i) {
        const uint32_t weights = t.weights[i];
        const size_t in = static_cast<size_t>(t.topLeft[i]) * Channels;
        for (int c = 0; c < Channels; ++c) {
            const uint32_t value = weights == kOutsideWeights
                                       ? 0
                                       : Blend(Load<Sample>(source, in + c), Load<Sample>(source, in + Channels + c),
                                               Load<Sample>(source, in + down + c),
                                               Load<Sample>(source, in + down + Channels + c), weights);
            Store<Sample>(target, i * Channels + c, static_cast<Sample>(value));
        }
    }
}

}  // namespace resample
}  // namespace kpimg
