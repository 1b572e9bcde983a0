#pragma once

// Builds of the per-pixel loops for wider instruction sets, chosen at run time. Every build
// gives the same bits as the baseline one.
namespace pixelisa {

enum class PixelIsa { Baseline, Avx2, Avx512 };

// Whether this processor runs the build (the baseline always).
bool IsSupported(PixelIsa isa);
// The widest build the processor runs.
PixelIsa BestPixelIsa();

}  // namespace pixelisa
