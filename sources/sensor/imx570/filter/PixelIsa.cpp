/*
 * Reports which per-pixel loop builds this processor can run and picks the widest one.
 */
#include "PixelIsa.h"

namespace pixelisa {

bool IsSupported(PixelIsa isa) {
    switch (isa) {
        case PixelIsa::Baseline: return true;
#ifdef PIXEL_ISA_X86_VARIANTS
        // Without PIXEL_ISA_X86_VARIANTS only Baseline is supported; the others fall to default.
        case PixelIsa::Avx2: return __builtin_cpu_supports("avx2");
        case PixelIsa::Avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq");
#endif
        default: return false;
    }
}

PixelIsa BestPixelIsa() {
    // Computed once, on the first call.
    static const PixelIsa best = IsSupported(PixelIsa::Avx512) ? PixelIsa::Avx512
                                 : IsSupported(PixelIsa::Avx2) ? PixelIsa::Avx2
                                                               : PixelIsa::Baseline;
    return best;
}

}  // namespace pixelisa
