#include "FilterKernels.h"

#include "FilterRowLoops.h"

namespace filterkernels {

#ifdef PIXEL_ISA_X86_VARIANTS
// Built with wider instruction sets in their own files.
const RowKernels& RowKernelsAvx2();
const RowKernels& RowKernelsAvx512();
#endif

namespace {

const RowKernels& Build(PixelIsa isa) {
    switch (isa) {
#ifdef PIXEL_ISA_X86_VARIANTS
        case PixelIsa::Avx512: return RowKernelsAvx512();
        case PixelIsa::Avx2: return RowKernelsAvx2();
#endif
        default: return kRowKernels;
    }
}

}  // namespace

uint32_t PackAndSumColumns(const PackedRows& rows, uint32_t width, const PackedTerms& columns, PixelIsa isa) {
    return Build(isa).packAndSumColumns(rows, width, columns);
}

bool MarkPackedWindows(const ConstPackedTerms& columns, const uint32_t* centre, uint32_t width, const WindowRule& rule,
                       Mark* marks, PixelIsa isa) {
    return Build(isa).markPacked(columns, centre, width, rule, marks);
}

void SumExactColumns(const RowWindow& rows, uint32_t width, const ExactColumns& columns, PixelIsa isa) {
    Build(isa).sumExactColumns(rows, width, columns);
}

void MarkExactWindows(const ExactColumns& columns, const uint16_t* row, uint32_t width, const WindowRule& rule,
                      Mark* marks, PixelIsa isa) {
    Build(isa).markExact(columns, row, width, rule, marks);
}

void ApplyVotes(const MarkWindow& marks, uint32_t width, Mark* columnVotes, uint16_t* row, PixelIsa isa) {
    Build(isa).applyVotes(marks, width, columnVotes, row);
}

void FillHoles(const uint16_t* up, const uint16_t* mid, const uint16_t* down, uint16_t* out, uint32_t width,
               const HoleTest& test, PixelIsa isa) {
    Build(isa).fillHoles(up, mid, down, out, width, test);
}

}  // namespace filterkernels
