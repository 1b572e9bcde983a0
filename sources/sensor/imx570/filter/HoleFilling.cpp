/*
 * Fills holes in repeated passes that copy each row before it is overwritten. fillHoles then
 * writes row y from the saved rows y - 1 and y and the still-unwritten row y + 1.
 */
#include "HoleFilling.h"

#include "FilterKernels.h"

void HoleFilling::Apply(const DepthPlane& plane, const FillHoleFilterParams& params, DepthLimits limits,
                        pixelisa::PixelIsa isa) {
    // A frame of width or height 2 or less has no inner pixel.
    if (params.iterations <= 0 || plane.width <= 2 || plane.height <= 2) {
        return;
    }
    const filterkernels::HoleTest test{limits.minDepth, limits.maxDepth,
                                       params.validCount < 0 ? 0u : static_cast<uint32_t>(params.validCount),
                                       static_cast<uint32_t>(params.deviationShift) & 31u};
    const filterkernels::RowKernels& kernels = filterkernels::RowKernelsOf(isa);
    for (int32_t pass = 0; pass < params.iterations; ++pass) {
        // Rows y - 1 and y as they were; the row below is not written yet.
        m_rows.Reset(2, plane.width);
        m_rows.Keep(0, plane.Row(0));
        for (uint32_t y = 1; y + 1 < plane.height; ++y) {
            m_rows.Keep(y, plane.Row(y));
            kernels.fillHoles(m_rows.Row(y - 1), m_rows.Row(y), plane.Row(y + 1), plane.Row(y), plane.width, test);
        }
    }
}
