/*
 * Chooses which build of the resample loops runs. The scalar Nearest and Bilinear templates handle
 * every pixel layout. The AVX2 and AVX-512 loops are used only for single-channel pixels, only
 * when built with KPIMG_X86_VARIANTS, and only when the caller names that build. BestResampleIsa
 * checks the processor once and keeps the answer.
 */
#include "ResampleKernels.h"

#include "ResamplePixel.h"
#include "ResampleVariants.h"

namespace kpimg {

namespace {

using resample::Bilinear;
using resample::Nearest;

void NearestBaseline(const ResampleTable& t, int bytes, int channels, const uint8_t* source, uint8_t* target) {
    // Two-byte samples always run as one channel, whatever `channels` says. One-byte samples run
    // as three channels only when `channels` is 3.
    if (bytes == 2) {
        // The range 0 to t.count covers the whole table in one pass.
        Nearest<uint16_t, 1>(t, source, target, 0, t.count);
    } else if (channels == 3) {
        Nearest<uint8_t, 3>(t, source, target, 0, t.count);
    } else {
        Nearest<uint8_t, 1>(t, source, target, 0, t.count);
    }
}

void BilinearBaseline(const ResampleTable& t, int bytes, int channels, const uint8_t* source, uint8_t* target) {
    if (bytes == 2) {
        Bilinear<uint16_t, 1>(t, source, target, 0, t.count);
    } else if (channels == 3) {
        Bilinear<uint8_t, 3>(t, source, target, 0, t.count);
    } else {
        Bilinear<uint8_t, 1>(t, source, target, 0, t.count);
    }
}

}  // namespace

bool IsSupported(ResampleIsa isa) {
    switch (isa) {
        case ResampleIsa::Baseline: return true;
#ifdef KPIMG_X86_VARIANTS
        // __builtin_cpu_supports checks the processor the program is running on, not the one it
        // was built for.
        case ResampleIsa::Avx2: return __builtin_cpu_supports("avx2");
        case ResampleIsa::Avx512: return __builtin_cpu_supports("avx512f");
#endif
        // Without KPIMG_X86_VARIANTS, both vector builds reach this line and are reported as
        // unsupported.
        default: return false;
    }
}

ResampleIsa BestResampleIsa() {
    // A function-local static is set up once, even when several threads call this first, so the
    // processor is checked only once. AVX-512 is preferred over AVX2.
    static const ResampleIsa best = IsSupported(ResampleIsa::Avx512) ? ResampleIsa::Avx512
                                    : IsSupported(ResampleIsa::Avx2) ? ResampleIsa::Avx2
                                                                     : ResampleIsa::Baseline;
    return best;
}

void ResampleNearest(const ResampleTable& t, int bytes, int channels, const uint8_t* source, uint8_t* target,
                     ResampleIsa isa) {
#ifdef KPIMG_X86_VARIANTS
    // Nearest takes a vector loop only for 16-bit single-channel pixels; 8-bit or three-channel
    // pixels use the baseline even when the caller names AVX-512.
    if (bytes == 2 && channels == 1) {
        if (isa == ResampleIsa::Avx512) return ResampleNearest16Avx512(t, source, target);
        if (isa == ResampleIsa::Avx2) return ResampleNearest16Avx2(t, source, target);
    }
#else
    (void)isa;
#endif
    NearestBaseline(t, bytes, channels, source, target);
}

void ResampleBilinear(const ResampleTable& t, int bytes, int channels, const uint8_t* source, uint8_t* target,
                      ResampleIsa isa) {
#ifdef KPIMG_X86_VARIANTS
    // Bilinear vector loops cover single-channel pixels; any `bytes` other than 2 takes the 8-bit
    // loop.
    if (channels == 1 && isa == ResampleIsa::Avx512) {
        return bytes == 2 ? ResampleBilinear16Avx512(t, source, target) : ResampleBilinear8Avx512(t, source, target);
    }
    if (channels == 1 && isa == ResampleIsa::Avx2) {
        return bytes == 2 ? ResampleBilinear16Avx2(t, source, target) : ResampleBilinear8Avx2(t, source, target);
    }
#else
    (void)isa;
#endif
    // Three-channel pixels, and any build not matched above, end here.
    BilinearBaseline(t, bytes, channels, source, target);
}

}  // namespace kpimg
