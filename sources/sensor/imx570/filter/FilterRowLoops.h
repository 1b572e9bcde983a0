#pragma once
#include <cstddef>
#include <cstdint>

#include "FilterKernels.h"
#include "NeighbourMean.h"
#include "SmallDivision.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

// The per-row loops of the flying-pixel and fill-hole filters, included by each
// instruction-set build. Internal linkage on purpose: each translation unit keeps its own
// copy compiled for its own instruction set, so the linker can never hand a wide-instruction
// copy to baseline code. The per-pixel loops are written for the vectoriser, without a branch
// per pixel; the fill-hole loop branches per block of pixels and per hole.
namespace filterkernels {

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

constexpr uint32_t kFloatSign = 0x80000000u;
// The bits of a float, its sign on top. The difference of two floats has the sign of their
// exact difference (and is +0 when they are equal).
__attribute__((always_inline)) inline uint32_t FloatBits(float value) {
    uint32_t bits;
    __builtin_memcpy(&bits, &value, sizeof(bits));
    return bits;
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
    // Unsure where |gap| < band * limitSide: the sign bit of their difference, gathered by an
    // or of the bits, which costs the loop less than a comparison per window.
    unsure |= FloatBits(__builtin_fabsf(gap) - kUnsureBand * limitSide);
    const bool alone = n < minValues;
    const bool votes = gap > 0.0f;
    return MarkOf(valid, alone, votes);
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
    return (unsure & kFloatSign) != 0;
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

// The fill-hole test with its limits as one unsigned comparison: a value v lies strictly
// between the limits when v - (minDepth + 1) < span.
struct HoleRule {
    uint32_t lowestInside;
    uint32_t span;
    uint32_t minCount;
    uint32_t shift;
};

__attribute__((always_inline)) inline HoleRule HoleRuleOf(const HoleTest& test) {
    const uint32_t lowest = test.minDepth + 1;
    return HoleRule{lowest, test.maxDepth > lowest ? test.maxDepth - lowest : 0u, test.minCount, test.shift};
}

#if defined(__SSE2__)
// The sum of the eight 16-bit lanes, unsigned.
__attribute__((always_inline)) inline uint32_t SumOfLanes(__m128i lanes) {
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = _mm_add_epi32(_mm_unpacklo_epi16(lanes, zero), _mm_unpackhi_epi16(lanes, zero));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(sums));
}
#endif

__attribute__((always_inline)) inline bool IsHole(uint32_t value) { return value == 0 || value == kInvalidDepth; }
// 1 when the value counts as a neighbour, else 0.
__attribute__((always_inline)) inline uint32_t Inside(uint32_t value, const HoleRule& rule) {
    return static_cast<uint32_t>(value - rule.lowestInside < rule.span);
}
// The value when `inside` is 1, else 0.
__attribute__((always_inline)) inline uint32_t Kept(uint32_t value, uint32_t inside) { return value & (0u - inside); }
__attribute__((always_inline)) inline uint32_t Distance(uint32_t a, uint32_t b) {
    return (a > b ? a : b) - (a < b ? a : b);
}

// Column x after the pass: the mean of its neighbours when it is a hole that passes the
// test, else its value as it was.
__attribute__((always_inline)) inline uint16_t FilledPixel(const uint16_t* __restrict up,
                                                           const uint16_t* __restrict mid,
                                                           const uint16_t* __restrict down, size_t x,
                                                           const HoleRule& rule) {
    const uint32_t v0 = up[x - 1], v1 = up[x], v2 = up[x + 1], v3 = mid[x - 1];
    const uint32_t v4 = mid[x + 1], v5 = down[x - 1], v6 = down[x], v7 = down[x + 1];
    const uint32_t in0 = Inside(v0, rule), in1 = Inside(v1, rule), in2 = Inside(v2, rule), in3 = Inside(v3, rule);
    const uint32_t in4 = Inside(v4, rule), in5 = Inside(v5, rule), in6 = Inside(v6, rule), in7 = Inside(v7, rule);
    const uint32_t count = in0 + in1 + in2 + in3 + in4 + in5 + in6 + in7;
    const uint32_t sum = Kept(v0, in0) + Kept(v1, in1) + Kept(v2, in2) + Kept(v3, in3) + Kept(v4, in4) + Kept(v5, in5) +
                         Kept(v6, in6) + Kept(v7, in7);
    const uint32_t mean = NeighbourMean(sum, count);
    const uint32_t deviation = Kept(Distance(v0, mean), in0) + Kept(Distance(v1, mean), in1) +
                               Kept(Distance(v2, mean), in2) + Kept(Distance(v3, mean), in3) +
                               Kept(Distance(v4, mean), in4) + Kept(Distance(v5, mean), in5) +
                               Kept(Distance(v6, mean), in6) + Kept(Distance(v7, mean), in7);
    const uint32_t centre = mid[x];
    const bool fill = IsHole(centre) && count > rule.minCount && (mean >> rule.shift) > deviation;
    return static_cast<uint16_t>(fill ? mean : centre);
}

// Holes are looked for kHoleBlock columns at a time. A block with more than kFewHoles is
// filled whole by the vector loop, fewer one hole at a time; the wider the vectors, the
// sooner the whole block pays.
constexpr size_t kHoleBlock = 64;
#if defined(__AVX512F__)
constexpr int kFewHoles = 12;
#elif defined(__AVX2__)
constexpr int kFewHoles = 24;
#else
constexpr int kFewHoles = 64;
#endif

// Bit i set where pixels[i] is a hole, for count pixels (at most kHoleBlock).
__attribute__((always_inline)) inline uint64_t HoleBits(const uint16_t* pixels, size_t count) {
    uint64_t bits = 0;
    for (size_t i = 0; i < count; ++i) {
        bits |= static_cast<uint64_t>(IsHole(pixels[i])) << i;
    }
    return bits;
}

// HoleBits of a whole block, in the instructions of the build (AVX-512 builds too take the
// 256-bit compares, which measured faster there than the 512-bit ones).
__attribute__((always_inline)) inline uint64_t BlockHoleBits(const uint16_t* pixels) {
#if defined(__AVX2__)
    const __m256i zero = _mm256_setzero_si256(), top = _mm256_set1_epi16(-1);
    uint64_t bits = 0;
    for (int part = 0; part < 2; ++part) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32 * part));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32 * part + 16));
        const __m256i lowHoles = _mm256_or_si256(_mm256_cmpeq_epi16(low, zero), _mm256_cmpeq_epi16(low, top));
        const __m256i highHoles = _mm256_or_si256(_mm256_cmpeq_epi16(high, zero), _mm256_cmpeq_epi16(high, top));
        // Packing interleaves the 128-bit halves; the permute puts the 32 bytes back in order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packs_epi16(lowHoles, highHoles), 0xD8);
        bits |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(bytes))) << (32 * part);
    }
    return bits;
#elif defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(-1);
    uint64_t bits = 0;
    for (int part = 0; part < 4; ++part) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * part + 8));
        const __m128i aHoles = _mm_or_si128(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(a, top));
        const __m128i bHoles = _mm_or_si128(_mm_cmpeq_epi16(b, zero), _mm_cmpeq_epi16(b, top));
        const auto holes = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(aHoles, bHoles)));
        bits |= static_cast<uint64_t>(holes) << (16 * part);
    }
    return bits;
#else
    return HoleBits(pixels, kHoleBlock);
#endif
}

// The rule by value: a reference could alias the output and keep the loop from vectorising.
__attribute__((always_inline)) inline void FillHoleBlock(const uint16_t* __restrict up, const uint16_t* __restrict mid,
                                                         const uint16_t* __restrict down, uint16_t* __restrict out,
                                                         size_t start, HoleRule rule) {
    for (size_t x = start; x < start + kHoleBlock; ++x) {
        out[x] = FilledPixel(up, mid, down, x, rule);
    }
}

// FilledPixel of one hole at column x, which must be at most width - 3 (four columns from
// x - 1 are read). In SSE2 where the build has it: the eight neighbours in one register.
__attribute__((always_inline)) inline uint16_t FilledHole(const uint16_t* up, const uint16_t* mid, const uint16_t* down,
                                                          size_t x, const HoleRule& rule) {
#if defined(__SSE2__)
    // Columns x - 1 to x + 2 of the rows above and below; the row's own x - 1 and x + 1
    // take the places of the two x + 2.
    __m128i v = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(up + x - 1)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(down + x - 1)));
    v = _mm_insert_epi16(v, mid[x - 1], 3);
    v = _mm_insert_epi16(v, mid[x + 1], 7);
    // v - lowestInside < span, unsigned, as a signed comparison of both sides moved by 0x8000.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i offset = _mm_sub_epi16(v, _mm_set1_epi16(static_cast<int16_t>(rule.lowestInside)));
    const __m128i inside = _mm_cmplt_epi16(_mm_xor_si128(offset, flip),
                                           _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(rule.span)), flip));
    const auto count = static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(_mm_movemask_epi8(inside)))) / 2;
    const uint32_t sum = SumOfLanes(_mm_and_si128(v, inside));
    const uint32_t mean = SmallDivision::Divide(sum, count);
    const __m128i means = _mm_set1_epi16(static_cast<int16_t>(mean));
    const __m128i distance = _mm_or_si128(_mm_subs_epu16(v, means), _mm_subs_epu16(means, v));
    const uint32_t deviation = SumOfLanes(_mm_and_si128(distance, inside));
    const bool fill = count > rule.minCount && (mean >> rule.shift) > deviation;
    return static_cast<uint16_t>(fill ? mean : mid[x]);
#else
    return FilledPixel(up, mid, down, x, rule);
#endif
}

void FillHolesLoop(const uint16_t* up, const uint16_t* mid, const uint16_t* down, uint16_t* out, uint32_t width,
                   const HoleTest& test) {
    const HoleRule rule = HoleRuleOf(test);
    const size_t end = width - 1;  // columns 1 to width - 2
    for (size_t start = 1; start < end; start += kHoleBlock) {
        const size_t count = end - start < kHoleBlock ? end - start : kHoleBlock;
        const bool whole = count == kHoleBlock;
        uint64_t holes = whole ? BlockHoleBits(mid + start) : HoleBits(mid + start, count);
        if (whole && __builtin_popcountll(holes) > kFewHoles) {
            FillHoleBlock(up, mid, down, out, start, rule);
            continue;
        }
        for (; holes != 0; holes &= holes - 1) {
            const size_t x = start + static_cast<size_t>(__builtin_ctzll(holes));
            out[x] = x + 2 < width ? FilledHole(up, mid, down, x, rule) : FilledPixel(up, mid, down, x, rule);
        }
    }
}

// (p * 2^k - p + c) >> k is p + ((c - p) >> k) with an arithmetic shift, since p * 2^k is a
// whole multiple of 2^k: exact for every k in 32 bits.
__attribute__((always_inline)) inline void BlendPixels(uint16_t* __restrict current, uint16_t* __restrict history,
                                                       uint32_t count, uint32_t k, uint32_t shift, int32_t minDepth,
                                                       int32_t maxDepth) {
    for (size_t i = 0; i < count; ++i) {
        const int32_t p = history[i];
        const int32_t c = current[i];
        const int32_t diff = p > c ? p - c : c - p;
        const int32_t mostlyPrevious = p + ((c - p) >> k);
        const int32_t average = (p + c) >> 1;
        const int32_t mostlyCurrent = c + ((p - c) >> k);
        int32_t blended = diff < (c >> (shift - 2)) ? mostlyCurrent : c;
        blended = diff < (c >> (shift - 1)) ? average : blended;
        blended = diff < (c >> shift) ? mostlyPrevious : blended;
        const bool inside = p >= minDepth && p <= maxDepth && c >= minDepth && c <= maxDepth;
        const uint16_t value = static_cast<uint16_t>(inside ? blended : c);
        current[i] = value;
        history[i] = value;
    }
}

void BlendHistoryLoop(uint16_t* current, uint16_t* history, uint32_t count, const HistoryBlend& blend) {
    BlendPixels(current, history, count, blend.k, blend.shift, blend.minDepth, blend.maxDepth);
}

constexpr RowKernels kRowKernels{&PackAndSumColumnsLoop, &MarkPackedWindowsLoop, &SumExactColumnsLoop,
                                 &MarkExactWindowsLoop,  &ApplyVotesLoop,        &FillHolesLoop,
                                 &BlendHistoryLoop};

}  // namespace
}  // namespace filterkernels
