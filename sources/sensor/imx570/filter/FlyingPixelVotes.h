#pragma once
#include <cstdint>
#include <vector>

#include "DepthPlane.h"
#include "FilterKernels.h"

// The flying-pixel filter: a pixel whose 3 by 3 neighbourhood (clipped at the border)
// varies too much relative to its mean gives every pixel of that neighbourhood a vote; a
// valid pixel with too few valid neighbours gets six. Pixels with more than five votes
// become invalid (0xFFFF). Votes are gathered on the unmodified frame. Corners own no
// neighbourhood, and a frame of one row or one column is left alone.
class FlyingPixelVotes {
public:
    // `threshold` lowers the limit (50 - threshold) / 1000 on standard deviation / mean.
    // `isa` picks the build of the row loops; every build gives the same pixels.
    // It must be one this processor runs (pixelisa::IsSupported).
    void Apply(const DepthPlane& plane, int32_t threshold, pixelisa::PixelIsa isa = pixelisa::BestPixelIsa());

private:
    // Rows are packed once each and kept for the three windows that read them; a row's votes
    // are counted once the row below it is marked, and marking reads only rows that no vote
    // has changed yet.
    static constexpr uint32_t kKeptRows = 3;

    void Resize(uint32_t width);
    void PackBelow(const DepthPlane& plane, int64_t y, const filterkernels::RowKernels& kernels);
    void MarkRow(const DepthPlane& plane, uint32_t y, filterkernels::SpreadTest test,
                 const filterkernels::RowKernels& kernels);
    void MarkRowExactly(const DepthPlane& plane, uint32_t y, const filterkernels::WindowRule& rule,
                        const filterkernels::RowKernels& kernels);
    void ApplyVotes(const DepthPlane& plane, uint32_t y, const filterkernels::RowKernels& kernels);
    size_t Slot(uint32_t y) const { return static_cast<size_t>(y % kKeptRows) * m_width; }
    filterkernels::ConstPackedTerms PackedOf(const DepthPlane& plane, int64_t y) const;
    filterkernels::PackedTerms SlotTerms(uint32_t y);
    uint32_t HighestOf(const DepthPlane& plane, int64_t y) const;

    uint32_t m_width = 0;
    // The packed terms (filterkernels::PackedTerms) of the last rows and their highest
    // values; those of a row beyond the image (all zero: nothing valid), read above the
    // first row and written below the last.
    std::vector<uint32_t> m_packed;
    std::vector<uint32_t> m_squares;
    uint32_t m_highest[kKeptRows] = {};
    std::vector<uint32_t> m_emptyTerms;
    std::vector<uint32_t> m_spareTerms;
    // Column sums of the row being marked: packed ones, and exact ones for a row that the
    // packed sums cannot decide. The empty depth row stands for the pixels beyond the image.
    std::vector<uint32_t> m_columnPacked;
    std::vector<uint32_t> m_columnSquares;
    std::vector<uint32_t> m_exactCount;
    std::vector<uint32_t> m_exactSum;
    std::vector<uint64_t> m_exactSquares;
    std::vector<uint16_t> m_emptyDepthRow;
    // The marks of the last rows, and of a row beyond the image (none).
    std::vector<filterkernels::Mark> m_marks;
    std::vector<filterkernels::Mark> m_emptyMarkRow;
    // Per column, the votes of the windows above, on and below the row; one empty column on
    // either side.
    std::vector<filterkernels::Mark> m_columnVotes;
};
