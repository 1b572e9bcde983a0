#pragma once
#include <cstddef>
#include <cstdint>

namespace kpimg {

// Where each pixel of a corrected image takes its value from: one entry per pixel, in row
// order, over a source image `width` pixels wide.
struct ResampleTable {
    // The source pixel nearest to where the lens put the pixel; kOutside where it never saw it.
    const int32_t* nearest;
    // The top-left pixel of the 2 x 2 source block around that place; 0 where outside.
    const int32_t* topLeft;
    // The weights, in 1/256, of the block's right (low 16 bits) and lower (high 16 bits)
    // neighbours; kOutsideWeights where outside.
    const uint32_t* weights;
    size_t count;
    int width;
};

constexpr int32_t kOutside = -1;
constexpr uint32_t kOutsideWeights = 0xFFFFFFFF;
// Bytes beyond the source's last pixel that a resample may read (and whose values it drops):
// the vector builds load whole 32-bit words at a pixel.
constexpr size_t kSourcePadding = 4;

// Builds of the resample loops; every build gives the same bits.
enum class ResampleIsa { Baseline, Avx2, Avx512 };
bool IsSupported(ResampleIsa isa);
// The fastest build the processor runs.
ResampleIsa BestResampleIsa();

// The corrected image into `target` (a buffer apart from `source`), every pixel:
//   nearest:  0 outside, else the source pixel `nearest`;
//   bilinear: 0 outside, else with a, b the block's top pixels, c, d its lower ones and
//             wx, wy the weights, per channel
//             (a (256-wx)(256-wy) + b wx (256-wy) + c (256-wx) wy + d wx wy + 2^15) >> 16.
// `bytes` per channel (1 or 2) and `channels` (1 or 3) give the pixel's layout. The build
// must be supported; pixel kinds a build has no loop for run in the baseline build.
void ResampleNearest(const ResampleTable& table, int bytes, int channels, const uint8_t* source, uint8_t* target,
                     ResampleIsa isa);
void ResampleBilinear(const ResampleTable& table, int bytes, int channels, const uint8_t* source, uint8_t* target,
                      ResampleIsa isa);

}  // namespace kpimg
