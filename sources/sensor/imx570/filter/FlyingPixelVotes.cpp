/*
 * Streams the frame top to bottom through three-row rings of packed terms and marks, indexed by
 * Slot(y) = (y mod 3) * width. In each step, PackBelow packs row y + 1 and sums the columns of
 * rows y - 1 to y + 1. MarkRow then judges row y's windows from those sums, or redoes them from
 * raw depths. ApplyVotes then writes row y - 1. Because a row is written only after the row below
 * it is marked, every window is judged on unvoted depths. At each step the three slots hold rows y
 * - 1, y and y + 1, so no slot is overwritten while it is still read.
 */
#include "FlyingPixelVotes.h"

#include <algorithm>

using filterkernels::ConstPackedTerms;
using filterkernels::Mark;
using filterkernels::SpreadTest;
using filterkernels::WindowRule;
using pixelisa::PixelIsa;

namespace {

constexpr uint32_t kInteriorMinValues = 5;
constexpr uint32_t kBorderMinValues = 3;
// The spread limit is (50 - threshold) thousandths of the mean.
constexpr int64_t kLimitThousandths = 50;
// A limit of 3000 thousandths or more: std / mean of positive values stays below sqrt(8) < 3.
constexpr int64_t kUnreachableThousandths = 3000;

// Works in int64 so that a threshold near INT32_MIN cannot overflow. For example, threshold 20
// gives limit 30; threshold 60 gives a negative limit and thus {0, true}; threshold -5000 gives
// 5050, which is capped at 3000.
SpreadTest SpreadTestOf(int32_t threshold) {
    const int64_t limit = kLimitThousandths - static_cast<int64_t>(threshold);
    if (limit < 0) {
        return SpreadTest{0, true};
    }
    return SpreadTest{static_cast<uint32_t>(limit < kUnreachableThousandths ? limit : kUnreachableThousandths), false};
}

}  // namespace

// A frame under 2 by 2 is returned untouched, before Resize, so Slot and the border marks never
// see a width below 2.
void FlyingPixelVotes::Apply(const DepthPlane& plane, int32_t threshold, PixelIsa isa) {
    if (plane.width < 2 || plane.height < 2) {
        return;
    }
    Resize(plane.width);
    const SpreadTest test = SpreadTestOf(threshold);
    const filterkernels::RowKernels& kernels = filterkernels::RowKernelsOf(isa);
    // Packs row 0 (the column sums it also makes are made again for row 0).
    PackBelow(plane, -1, kernels);
    // Order matters: pack the row below, mark row y, then vote on row y - 1, whose three mark rows
    // are now all known.
    for (uint32_t y = 0; y < plane.height; ++y) {
        PackBelow(plane, y, kernels);
        MarkRow(plane, y, test, kernels);
        if (y > 0) {
            ApplyVotes(plane, y - 1, kernels);
        }
    }
    // The last row has no row below it to wait for, so its votes are applied after the loop.
    ApplyVotes(plane, plane.height - 1, kernels);
}

void FlyingPixelVotes::Resize(uint32_t width) {
    // Every entry is set again, so no value of an earlier frame, nor of another size, is read.
    m_width = width;
    const size_t kept = static_cast<size_t>(kKeptRows) * width;
    m_packed.assign(kept, 0);
    m_squares.assign(kept, 0);
    m_emptyTerms.assign(width, 0);
    m_spareTerms.assign(2 * static_cast<size_t>(width), 0);
    // Two extra entries give one empty column on either side, so the kernels can read x - 1 and x
    // + 1 at both edges.
    m_columnPacked.assign(width + 2, 0);
    m_columnSquares.assign(width + 2, 0);
    m_exactCount.assign(width + 2, 0);
    m_exactSum.assign(width + 2, 0);
    m_exactSquares.assign(width + 2, 0);
    m_emptyDepthRow.assign(width, 0);
    m_marks.assign(kept, 0);
    m_emptyMarkRow.assign(width, 0);
    m_columnVotes.assign(width + 2, 0);
}

// Packs row y + 1 and sums the columns of rows y - 1 to y + 1.
void FlyingPixelVotes::PackBelow(const DepthPlane& plane, int64_t y, const filterkernels::RowKernels& kernels) {
    const int64_t below = y + 1;
    // Below the last row, the empty depth row is packed into the spare terms. The ring slot of row
    // height - 1 is left intact.
    const bool inside = below < plane.height;
    const filterkernels::PackedRows rows{
        PackedOf(plane, y - 1), PackedOf(plane, y),
        inside ? plane.Row(static_cast<uint32_t>(below)) : m_emptyDepthRow.data(),
        inside ? SlotTerms(static_cast<uint32_t>(below))
               : filterkernels::PackedTerms{m_spareTerms.data(), m_spareTerms.data() + plane.width}};
    const uint32_t highest = kernels.packAndSumColumns(
        rows, plane.width, filterkernels::PackedTerms{m_columnPacked.data(), m_columnSquares.data()});
    if (inside) {
        // Only rows inside the image record a highest value; HighestOf gives 0 for the rest.
        m_highest[below % kKeptRows] = highest;
    }
}

filterkernels::PackedTerms FlyingPixelVotes::SlotTerms(uint32_t y) {
    return filterkernels::PackedTerms{m_packed.data() + Slot(y), m_squares.data() + Slot(y)};
}

ConstPackedTerms FlyingPixelVotes::PackedOf(const DepthPlane& plane, int64_t y) const {
    if (y < 0 || y >= plane.height) {
        return ConstPackedTerms{m_emptyTerms.data(), m_emptyTerms.data()};
    }
    const size_t slot = Slot(static_cast<uint32_t>(y));
    return ConstPackedTerms{m_packed.data() + slot, m_squares.data() + slot};
}

uint32_t FlyingPixelVotes::HighestOf(const DepthPlane& plane, int64_t y) const {
    return y < 0 || y >= plane.height ? 0u : m_highest[y % kKeptRows];
}

void FlyingPixelVotes::MarkRow(const DepthPlane& plane, uint32_t y, SpreadTest test,
                               const filterkernels::RowKernels& kernels) {
    // Corners own no window: they come out 0 below.
    const bool borderRow = y == 0 || y + 1 == plane.height;
    const WindowRule rule{test, borderRow ? kBorderMinValues : kInteriorMinValues, kBorderMinValues};
    Mark* marks = m_marks.data() + Slot(y);
    const int64_t row = y;
    // Checks the largest depth of the three rows, since the packed column sums cover all of them.
    const uint32_t highest = std::max({HighestOf(plane, row - 1), HighestOf(plane, row), HighestOf(plane, row + 1)});
    // Depths beyond 10 m (none that a depth range gives) may overflow the packed sums.
    bool exact = highest > filterkernels::kHighestPackedValue;
    if (!exact) {
        const ConstPackedTerms columns{m_columnPacked.data(), m_columnSquares.data()};
        // Unsure only where a window's spread lies within a millionth of the limit.
        exact = kernels.markPackedWindows(columns, PackedOf(plane, row).packed, plane.width, rule, marks);
    }
    // Either the depths are too large for packed sums or the kernel reported a window too close to
    // the limit. Both recompute the whole row from raw depths.
    if (exact) {
        MarkRowExactly(plane, y, rule, kernels);
    }
    if (borderRow) {
        // The first and last pixels of a border row are corners, so their marks are cleared.
        marks[0] = 0;
        marks[plane.width - 1] = 0;
    }
}

void FlyingPixelVotes::MarkRowExactly(const DepthPlane& plane, uint32_t y, const WindowRule& rule,
                                      const filterkernels::RowKernels& kernels) {
    // Rows outside the image read as the all-zero depth row.
    const filterkernels::RowWindow rows{y > 0 ? plane.Row(y - 1) : m_emptyDepthRow.data(), plane.Row(y),
                                        y + 1 < plane.height ? plane.Row(y + 1) : m_emptyDepthRow.data()};
    const filterkernels::ExactColumns columns{m_exactCount.data(), m_exactSum.data(), m_exactSquares.data()};
    kernels.sumExactColumns(rows, plane.width, columns);
    kernels.markExactWindows(columns, rows.row, plane.width, rule, m_marks.data() + Slot(y));
}

void FlyingPixelVotes::ApplyVotes(const DepthPlane& plane, uint32_t y, const filterkernels::RowKernels& kernels) {
    // Mark rows above the first row or below the last are replaced by the empty mark row.
    const filterkernels::MarkWindow marks{y > 0 ? m_marks.data() + Slot(y - 1) : m_emptyMarkRow.data(),
                                          m_marks.data() + Slot(y),
                                          y + 1 < plane.height ? m_marks.data() + Slot(y + 1) : m_emptyMarkRow.data()};
    kernels.applyVotes(marks, plane.width, m_columnVotes.data(), plane.Row(y));
}
