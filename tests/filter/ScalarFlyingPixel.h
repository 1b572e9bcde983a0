#pragma once
#include <cstdint>
#include <vector>

#include "DepthPlane.h"

// The flying-pixel filter as the kit first ran it: scalar, exact in 64-bit integers, two
// passes over a whole-frame vote map. The reference the vectorised filter must equal bit for
// bit, and the "before" of the filter benchmark.
class ScalarFlyingPixel {
public:
    // `threshold` lowers the limit (50 - threshold) / 1000 on standard deviation / mean.
    void Apply(const DepthPlane& plane, int32_t threshold);

private:
    // Whether the spread of n valid values with sum S and sum of squares Q exceeds the
    // limit L: std / mean > L  <=>  (n*Q - S^2) * 10^6 > (50 - threshold)^2 * S^2, decided
    // exactly in integers.
    class SpreadLimit {
    public:
        explicit SpreadLimit(int32_t threshold);
        bool Exceeded(uint32_t count, uint64_t sum, uint64_t squares) const;

    private:
        enum class Mode { Always, Never, Compare };
        Mode m_mode = Mode::Compare;
        uint64_t m_numeratorSquare = 0;  // (50 - threshold)^2
    };

    void Resize(uint32_t width, uint32_t count);
    void MarkRow(const DepthPlane& plane, uint32_t y, const SpreadLimit& limit);
    void CountRowVotes(const DepthPlane& plane, uint32_t y);

    // One byte per pixel: kWindowVote when the pixel's window votes, kAlone when the pixel
    // has too few valid neighbours.
    std::vector<uint8_t> m_marks;
    // Per column of the current row, sums over the rows around it, with one empty column
    // on either side so every window has three columns.
    std::vector<uint32_t> m_columnCount;
    std::vector<uint32_t> m_columnSum;
    std::vector<uint64_t> m_columnSquares;
    // Stand-ins for the rows above the first and below the last: nothing valid, no marks.
    std::vector<uint16_t> m_emptyDepthRow;
    std::vector<uint8_t> m_emptyMarkRow;
};
