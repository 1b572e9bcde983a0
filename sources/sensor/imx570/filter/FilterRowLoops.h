#pragma once
#include <cstddef>
#include <cstdint>

#include "FilterKernels.h"

// The per-row loops of the flying-pixel filter, included by each instruction-set build.
// Internal linkage on purpose: each translation unit keeps its own copy compiled for its own
// instruction set, so the linker can never hand a wide-instruction copy to baseline code. The
// per-pixel loops are written for the vectoriser, without a branch per pixel.
namespace filterkernels {

// One build's loops.
struct RowKernels {
    uint32_t (*packAndSumColumns)(const PackedRows&, uint32_t, const PackedTerms&);
    bool (*markPacked)(const ConstPackedTerms&, const uint32_t*, uint32_t, const WindowRule&, Mark*);
    void (*sumExactColumns)(const RowWindow&, uint32_t, const ExactColumns&);
    void (*markExact)(const ExactColumns&, const uint16_t*, uint32_t, const WindowRule&, Mark*);
    void (*applyVotes)(const MarkWindow&, uint32_t, Mark*, uint16_t*);
};

namespace {

constexpr uint16_t kInvalidDepth = 0xFFFF;
constexpr uint32_t kPackedSumMask = kPackedCount - 1;
constexpr uint64_t kThousandSquared = 1000000u;
constexpr float kThousand = 1000.0f;
// The float test of the spread is sure outside this relative band around the limit. The
// spread side carries one rounding of 2^-24 (the spread as a float), the limit side five (the
// limit in thousandths, its product with S, and the square of that), so a wrong answer needs
// the sides within about 6 * 2^-24 of each other; the band is 16 * 2^-24.
constexpr float kUnsureBand = 1.0f / (1 << 20);
constexpr Mark kVoteCount = kAlone - 1;  // the low bits of a sum of marks
constexpr Mark kMaxVotes = 5;            // a pixel with more becomes invalid

// 1 for a valid value (1 to 0xFFFE), else 0; and the masks the loops build from it, which
// the vectoriser takes where it would not take a choice between two values.
__attribute__((always_inline)) inline uint32_t IsValid(uint32_t value) {
    return static_cast<uint32_t>(value - 1 < 0xFFFEu);
}
// The value when valid, else 0.
__attribute__((always_inline)) inline uint32_t ValidOrZero(uint32_t value, uint32_t valid) {
    return value & (0u - valid);
}

// A valid pixel's mark: kAlone with fewer than minValues values in its window, else the vote.
__attribute__((always_inline)) inline Mark MarkOf(bool valid, bool alone, bool votes) {
    const Mark own = alone ? kAlone : (votes ? kWindowVote : Mark{0});
    return valid ? own : Mark{0};
}

// Restrict works on parameters only, so each loop takes its pointers as parameters.
__attribute__((always_inline)) inline uint32_t PackAndSumPixels(
    const uint32_t* __restrict abovePacked, const uint32_t* __restrict aboveSquares,
    const uint32_t* __restrict rowPacked, const uint32_t* __restrict rowSquares, const uint16_t* __restrict below,
    uint32_t* __restrict belowPacked, uint32_t* __restrict belowSquares, uint32_t width,
    uint32_t* __restrict columnPacked, uint32_t* __restrict columnSquares) {
    uint32_t highest = 0;
    for (size_t x = 0; x < width; ++x) {
        const uint32_t valid = IsValid(below[x]);
        const uint32_t value = ValidOrZero(below[x], valid);
        const uint32_t packed = value | (valid << kPackedCountShift);
        const uint32_t square = value * value;
        belowPacked[x] = packed;
        belowSquares[x] = square;
        highest = highest > value ? highest : value;
        columnPacked[x] = abovePacked[x] + rowPacked[x] + packed;
        columnSquares[x] = aboveSquares[x] + rowSquares[x] + square;
    }
    return highest;
}

uint32_t PackAndSumColumnsLoop(const PackedRows& rows, uint32_t width, const PackedTerms& columns) {
    return PackAndSumPixels(rows.above.packed, rows.above.squares, rows.row.packed, rows.row.squares, rows.belowPixels,
                            rows.below.packed, rows.below.squares, width, columns.packed + 1, columns.squares + 1);
}

// The mark of the window of column x from packed column sums; sets `unsure` when the floats
// cannot be sure of the spread test. A close call in a window that decides nothing costs an
// exact pass all the same. `limit` is the limit in thousandths over 1000.
template <bool kAlways>
__attribute__((always_inline)) inline Mark PackedWindowMark(const uint32_t* __restrict packed,
                                                            const uint32_t* __restrict squares,
                                                            const uint32_t* __restrict centre, size_t x,
                                                            uint32_t minValues, float limit, uint32_t& unsure) {
    const uint32_t window = packed[x] + packed[x + 1] + packed[x + 2];
    const uint32_t n = window >> kPackedCountShift;
    const bool valid = centre[x] >= kPackedCount;
    if (kAlways) {
        return MarkOf(valid, n < minValues, true);
    }
    const uint32_t q = squares[x] + squares[x + 1] + squares[x + 2];
    const uint32_t s = window & kPackedSumMask;
    // n * Q - S^2 modulo 2^32: the spread itself where it fits 31 bits; against
    // (S * limit)^2, with S * limit below 3 * 2^20.
    const float spreadSide = static_cast<float>(static_cast<int32_t>(n * q - s * s));
    const float scaledSum = static_cast<float>(static_cast<int32_t>(s)) * limit;
    const float limitSide = scaledSum * scaledSum;
    const float gap = spreadSide - limitSide;
    unsure |= static_cast<uint32_t>(__builtin_fabsf(gap) < kUnsureBand * limitSide);
    return MarkOf(valid, n<minValues, gap> 0.0f);
}

template <bool kAlways>
__attribute__((always_inline)) inline bool MarkPackedPixels(const uint32_t* __restrict packed,
                                                            const uint32_t* __restrict squares,
                                                            const uint32_t* __restrict centre, size_t width,
                                                            const WindowRule& rule, Mark* __restrict marks) {
    const float limit = static_cast<float>(rule.test.limitThousandths) / kThousand;
    const uint32_t minValues = rule.minValues;
    uint32_t unsure = 0;
    for (size_t x = 0; x < width; ++x) {
        marks[x] = PackedWindowMark<kAlways>(packed, squares, centre, x, minValues, limit, unsure);
    }
    marks[0] = PackedWindowMark<kAlways>(packed, squares, centre, 0, rule.edgeMinValues, limit, unsure);
    marks[width - 1] = PackedWindowMark<kAlways>(packed, squares, centre, width - 1, rule.edgeMinValues, limit, unsure);
    return unsure != 0;
}

bool MarkPackedWindowsLoop(const ConstPackedTerms& columns, const uint32_t* centre, uint32_t width,
                           const WindowRule& rule, Mark* marks) {
    return rule.test.always ? MarkPackedPixels<true>(columns.packed, columns.squares, centre, width, rule, marks)
                            : MarkPackedPixels<false>(columns.packed, columns.squares, centre, width, rule, marks);
}

__attribute__((always_inline)) inline void SumExactPixels(const uint16_t* __restrict above,
                                                          const uint16_t* __restrict row,
                                                          const uint16_t* __restrict below, uint32_t width,
                                                          uint32_t* __restrict count, uint32_t* __restrict sum,
                                                          uint64_t* __restrict squares) {
    for (size_t x = 0; x < width; ++x) {
        const uint32_t va = IsValid(above[x]), vb = IsValid(row[x]), vc = IsValid(below[x]);
        const uint32_t a = ValidOrZero(above[x], va), b = ValidOrZero(row[x], vb), c = ValidOrZero(below[x], vc);
        count[x] = va + vb + vc;
        sum[x] = a + b + c;
        squares[x] = static_cast<uint64_t>(a * a) + static_cast<uint64_t>(b * b) + static_cast<uint64_t>(c * c);
    }
}

void SumExactColumnsLoop(const RowWindow& rows, uint32_t width, const ExactColumns& columns) {
    SumExactPixels(rows.above, rows.row, rows.below, width, columns.count + 1, columns.sum + 1, columns.squares + 1);
}

// The mark of the window of column x from exact column sums: both sides of the spread test
// stay below 2^62.
__attribute__((always_inline)) inline Mark ExactWindowMark(const uint32_t* __restrict count,
                                                           const uint32_t* __restrict sum,
                                                           const uint64_t* __restrict squares,
                                                           const uint16_t* __restrict row, size_t x, uint32_t minValues,
                                                           uint64_t limit, bool always) {
    const uint64_t n = count[x] + count[x + 1] + count[x + 2];
    const uint64_t s = sum[x] + sum[x + 1] + sum[x + 2];
    const uint64_t q = squares[x] + squares[x + 1] + squares[x + 2];
    const uint64_t spread = n * q - s * s;
    const uint64_t scaledSum = limit * s;
    return MarkOf(IsValid(row[x]) != 0, n < minValues, always || spread * kThousandSquared > scaledSum * scaledSum);
}

__attribute__((always_inline)) inline void MarkExactPixels(const uint32_t* __restrict count,
                                                           const uint32_t* __restrict sum,
                                                           const uint64_t* __restrict squares,
                                                           const uint16_t* __restrict row, size_t width,
                                                           const WindowRule& rule, Mark* __restrict marks) {
    const uint64_t limit = rule.test.limitThousandths;
    const bool always = rule.test.always;
    const uint32_t minValues = rule.minValues;
    for (size_t x = 0; x < width; ++x) {
        marks[x] = ExactWindowMark(count, sum, squares, row, x, minValues, limit, always);
    }
    marks[0] = ExactWindowMark(count, sum, squares, row, 0, rule.edgeMinValues, limit, always);
    marks[width - 1] = ExactWindowMark(count, sum, squares, row, width - 1, rule.edgeMinValues, limit, always);
}

void MarkExactWindowsLoop(const ExactColumns& columns, const uint16_t* row, uint32_t width, const WindowRule& rule,
                          Mark* marks) {
    MarkExactPixels(columns.count, columns.sum, columns.squares, row, width, rule, marks);
}

__attribute__((always_inline)) inline void SumMarks(const Mark* __restrict above, const Mark* __restrict marks,
                                                    const Mark* __restrict below, uint32_t width,
                                                    Mark* __restrict sums) {
    for (size_t x = 0; x < width; ++x) {
        sums[x] = static_cast<Mark>(above[x] + marks[x] + below[x]);
    }
}

__attribute__((always_inline)) inline void InvalidateVoted(const Mark* __restrict marks,
                                                           const Mark* __restrict columnSums, uint32_t width,
                                                           uint16_t* __restrict row) {
    for (size_t x = 0; x < width; ++x) {
        const Mark votes = static_cast<Mark>(columnSums[x] + columnSums[x + 1] + columnSums[x + 2]) & kVoteCount;
        const bool invalid = marks[x] == kAlone || votes > kMaxVotes;
        row[x] = invalid ? kInvalidDepth : row[x];
    }
}

void ApplyVotesLoop(const MarkWindow& window, uint32_t width, Mark* columnVotes, uint16_t* row) {
    SumMarks(window.above, window.row, window.below, width, columnVotes + 1);
    InvalidateVoted(window.row, columnVotes, width, row);
}

constexpr RowKernels kRowKernels{&PackAndSumColumnsLoop, &MarkPackedWindowsLoop, &SumExactColumnsLoop,
                                 &MarkExactWindowsLoop, &ApplyVotesLoop};

}  // namespace
}  // namespace filterkernels
