#include "FilterKernels.h"

#include "FilterRowLoops.h"

namespace filterkernels {

#ifdef PIXEL_ISA_X86_VARIANTS
// Built with wider instruction sets in their own files.
const RowKernels& RowKernelsAvx2();
const RowKernels& RowKernelsAvx512();
#endif

const RowKernels& RowKernelsOf(PixelIsa isa) {
    switch (isa) {
#ifdef PIXEL_ISA_X86_VARIANTS
        case PixelIsa::Avx512: return RowKernelsAvx512();
        case PixelIsa::Avx2: return RowKernelsAvx2();
#endif
        default: return kRowKernels;
    }
}

}  // namespace filterkernels
