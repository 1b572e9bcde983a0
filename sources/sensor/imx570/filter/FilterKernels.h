#pragma once
#include <cstdint>

#include "PixelIsa.h"

// Per-pixel loops of the depth filters (the temporal blend, and the flying-pixel and
// fill-hole filters row by row), free of frames, built once per instruction set. Every build
// gives the same bits.
namespace filterkernels {

using pixelisa::PixelIsa;

// A pixel's mark: its window votes, or it has too few valid neighbours (six votes of its
// own, and its window does not vote). Summed over the nine marks of a 3 by 3 block, the
// votes stay below kAlone (at most nine), so the sum's low bits count the block's votes.
using Mark = uint16_t;
constexpr Mark kWindowVote = 1;
constexpr Mark kAlone = 16;

// The flying-pixel spread test: with n valid values (1 to 0xFFFE), sum S and sum of squares
// Q, a window votes when std / mean > (50 - threshold) / 1000, that is when
// (n * Q - S^2) * 1000^2 > (50 - threshold)^2 * S^2.
struct SpreadTest {
    // 50 - threshold, at most 3000: std / mean of positive values stays below sqrt(8) < 3,
    // so any larger limit never votes, as 3000 does not.
    uint32_t limitThousandths;
    // A negative limit: every window votes, even a flat one.
    bool always;
};

// How a row's windows are marked: a valid pixel with fewer than `minValues` values in its
// window (`edgeMinValues` in the first and last column) is kAlone, else kWindowVote when the
// spread test passes; invalid pixels 0.
struct WindowRule {
    SpreadTest test;
    uint32_t minValues;
    uint32_t edgeMinValues;
};

// The valid values of a row and their squares, as the fast spread test sums them: `packed`
// holds the value (0 when invalid) plus kPackedCount for a valid one, so one sum of up to
// nine entries carries both the count (above kPackedCount) and the sum (below it);
// `squares` holds the squares modulo 2^32.
constexpr uint32_t kPackedCountShift = 20;
constexpr uint32_t kPackedCount = 1u << kPackedCountShift;
struct PackedTerms {
    uint32_t* packed;
    uint32_t* squares;
};
struct ConstPackedTerms {
    const uint32_t* packed;
    const uint32_t* squares;
};

// The packed terms of the rows around a pixel row: those above and of the row, already
// packed, and the row below, which is packed now from its pixels.
struct PackedRows {
    ConstPackedTerms above;
    ConstPackedTerms row;
    const uint16_t* belowPixels;
    PackedTerms below;
};

// The spread fits the packed sums while no valid value of the three rows exceeds this: the
// values of a window then lie within 10362 of each other, and k * (9 - k) * 10362^2 < 2^31.
constexpr uint32_t kHighestPackedValue = 10363;

// The pixels of a row and the rows above and below (the caller passes a row of zeros, all
// invalid, beyond the image).
struct RowWindow {
    const uint16_t* above;
    const uint16_t* row;
    const uint16_t* below;
};

// Exact column sums of the valid values, laid out as packAndSumColumns lays them out.
struct ExactColumns {
    uint32_t* count;
    uint32_t* sum;
    uint64_t* squares;
};

// The marks of a row and the rows above and below (a row of zeros beyond the image).
struct MarkWindow {
    const Mark* above;
    const Mark* row;
    const Mark* below;
};

// The fill-hole test of one pass.
struct HoleTest {
    uint32_t minDepth;  // neighbours strictly between the limits count
    uint32_t maxDepth;
    uint32_t minCount;  // a hole needs more counted neighbours than this
    uint32_t shift;     // mean >> shift must exceed the neighbours' absolute deviation; 0 to 31
};

// The temporal filter's blend of a frame with the frame before it (its history): with p
// the history's value and c the frame's, d = |p - c|, a pixel becomes
//   p + ((c - p) >> k)  when d < c >> shift,
//   (p + c) >> 1        else when d < c >> (shift - 1),
//   c + ((p - c) >> k)  else when d < c >> (shift - 2),
//   c                   otherwise, and wherever p or c lies outside [minDepth, maxDepth];
// in 32-bit arithmetic with arithmetic shifts. The history takes the result too.
struct HistoryBlend {
    uint32_t k;      // 0 to 31
    uint32_t shift;  // 2 to 31
    uint16_t minDepth;
    uint16_t maxDepth;
};

// One build's loops, each over one row but the blend, which runs over a whole frame.
struct RowKernels {
    // Packs the row below and sums, per column, the terms of the three rows into entries 1
    // to width of `columns`; entries 0 and width + 1 stay empty, so the window of column x is
    // entries x to x + 2 and a window at the edge has two columns. Returns the highest valid
    // value of the row below (0 without one).
    uint32_t (*packAndSumColumns)(const PackedRows& rows, uint32_t width, const PackedTerms& columns);
    // Marks a row from its packed column sums, the spread test decided in floats (`centre`
    // is the row's own packed terms). Returns whether a window lies too near the limit for
    // the floats to be sure: the row must then be marked exactly.
    bool (*markPackedWindows)(const ConstPackedTerms& columns, const uint32_t* centre, uint32_t width,
                              const WindowRule& rule, Mark* marks);
    void (*sumExactColumns)(const RowWindow& rows, uint32_t width, const ExactColumns& columns);
    // Marks as markPackedWindows does, deciding the test in 64-bit integers; always sure.
    void (*markExactWindows)(const ExactColumns& columns, const uint16_t* row, uint32_t width, const WindowRule& rule,
                             Mark* marks);
    // Counts the votes of each pixel of the row (each window that holds it and votes, six of
    // its own when alone) and makes the pixels with more than five invalid (0xFFFF).
    // `columnVotes` holds width + 2 entries whose first and last stay 0.
    void (*applyVotes)(const MarkWindow& marks, uint32_t width, Mark* columnVotes, uint16_t* row);
    // Fills the holes (0 or 0xFFFF) of columns 1 to width - 2 of one row, width at least 3:
    // `up` and `mid` are the row above and the row as they were before the pass, `down` the
    // row below (not yet written), `out` the row itself.
    void (*fillHoles)(const uint16_t* up, const uint16_t* mid, const uint16_t* down, uint16_t* out, uint32_t width,
                      const HoleTest& test);
    // Blends `count` pixels of a frame with its history (two separate buffers), both in place.
    void (*blendHistory)(uint16_t* current, uint16_t* history, uint32_t count, const HistoryBlend& blend);
};

// The loops of a build, which must be one this processor runs (pixelisa::IsSupported).
const RowKernels& RowKernelsOf(PixelIsa isa);

}  // namespace filterkernels
