/*
 * Runs two passes over the frame. The first pass marks each pixel: one bit when its 3 by 3
 * window's valid depths spread beyond the limit, and an alone mark when the window has too few
 * valid values. The second pass counts the votes of the nine windows around each pixel and
 * invalidates it on more than five, or whenever it is alone. Every row is marked before any row is
 * written, so the marks rest on unfiltered depths. The column buffers are reused: as window sums
 * in the first pass and as vote sums in the second.
 */
#include "ScalarFlyingPixel.h"

namespace {

constexpr uint8_t kWindowVote = 1;
constexpr uint8_t kAlone = 8;
constexpr uint32_t kAloneVotes = 6;
constexpr uint32_t kMaxVotes = 5;
constexpr uint16_t kInvalid = 0xFFFF;
constexpr uint32_t kInteriorMinValues = 5;
constexpr uint32_t kBorderMinValues = 3;
// The spread limit is (50 - threshold) thousandths of the mean; compared squared, in whole numbers.
constexpr int64_t kLimitThousandths = 50;
constexpr uint64_t kThousandSquared = 1000000u;
// A limit of 3000 thousandths or more: std / mean of positive values stays below sqrt(8) < 3.
constexpr int64_t kUnreachableThousandths = 3000;

// Subtracting one in 16 bits turns 0 into 0xFFFF and 0xFFFF into 0xFFFE, so only 1 to 0xFFFE pass
// the test.
inline uint32_t Valid(uint16_t value) { return static_cast<uint16_t>(value - 1) < 0xFFFE ? 1u : 0u; }

}  // namespace

ScalarFlyingPixel::SpreadLimit::SpreadLimit(int32_t threshold) {
    // The 64-bit difference keeps INT32_MIN from overflowing.
    const int64_t numerator = kLimitThousandths - static_cast<int64_t>(threshold);
    if (numerator < 0) {
        m_mode = Mode::Always;  // a negative limit: any spread, even none, exceeds it
    } else if (numerator > kUnreachableThousandths) {
        m_mode = Mode::Never;
    } else {
        // For example, threshold 15 gives numerator 35, whose square is 1225.
        m_numeratorSquare = static_cast<uint64_t>(numerator * numerator);
    }
}

bool ScalarFlyingPixel::SpreadLimit::Exceeded(uint32_t count, uint64_t sum, uint64_t squares) const {
    if (m_mode != Mode::Compare) {
        return m_mode == Mode::Always;
    }
    // Both sides stay below 2^62 for nine 16-bit values.
    const uint64_t sumSquare = sum * sum;
    // For example, 1100 and 900 give n*Q - S^2 = 40000, and 40000 * 10^6 is more than 1225 *
    // 4000000, so the window votes. A window with no valid values gives 0 > 0 and does not vote.
    const uint64_t spread = count * squares - sumSquare;
    return spread * kThousandSquared > m_numeratorSquare * sumSquare;
}

void ScalarFlyingPixel::Apply(const DepthPlane& plane, int32_t threshold) {
    // Planes narrower or shorter than two pixels are left unchanged.
    if (plane.width < 2 || plane.height < 2) {
        return;
    }
    Resize(plane.width, plane.Count());
    const SpreadLimit limit(threshold);
    for (uint32_t y = 0; y < plane.height; ++y) {
        MarkRow(plane, y, limit);
    }
    for (uint32_t y = 0; y < plane.height; ++y) {
        CountRowVotes(plane, y);
    }
}

void ScalarFlyingPixel::Resize(uint32_t width, uint32_t count) {
    m_marks.resize(count);
    // Entries 0 and width + 1 are never written afterwards, so they stay zero and serve as the
    // empty columns at either edge.
    m_columnCount.assign(width + 2, 0);
    m_columnSum.assign(width + 2, 0);
    m_columnSquares.assign(width + 2, 0);
    m_emptyDepthRow.assign(width, 0);
    m_emptyMarkRow.assign(width, 0);
}

void ScalarFlyingPixel::MarkRow(const DepthPlane& plane, uint32_t y, const SpreadLimit& limit) {
    const uint32_t width = plane.width;
    const uint16_t* above = y > 0 ? plane.Row(y - 1) : m_emptyDepthRow.data();
    const uint16_t* row = plane.Row(y);
    const uint16_t* below = y + 1 < plane.height ? plane.Row(y + 1) : m_emptyDepthRow.data();
    // Column x of the image is entry x + 1, so the window of column x is entries x to x + 2.
    uint32_t* count = m_columnCount.data();
    uint32_t* sum = m_columnSum.data();
    uint64_t* squares = m_columnSquares.data();
    for (uint32_t x = 0; x < width; ++x) {
        const uint32_t a = Valid(above[x]) * above[x];
        const uint32_t b = Valid(row[x]) * row[x];
        const uint32_t c = Valid(below[x]) * below[x];
        count[x + 1] = Valid(above[x]) + Valid(row[x]) + Valid(below[x]);
        sum[x + 1] = a + b + c;
        // Each a is at most 0xFFFE, whose square still fits in 32 bits.
        squares[x + 1] = static_cast<uint64_t>(a * a) + static_cast<uint64_t>(b * b) + static_cast<uint64_t>(c * c);
    }
    uint8_t* marks = m_marks.data() + static_cast<uint64_t>(y) * width;
    auto mark = [&](uint32_t x, uint32_t minValues) {
        const uint32_t n = count[x] + count[x + 1] + count[x + 2];
        const uint64_t s = sum[x] + sum[x + 1] + sum[x + 2];
        const uint64_t q = squares[x] + squares[x + 1] + squares[x + 2];
        const uint8_t vote = limit.Exceeded(n, s, q) ? kWindowVote : uint8_t{0};
        const uint8_t own = n < minValues ? kAlone : vote;
        // An invalid pixel gets no mark. An alone mark replaces the vote, so that window casts no
        // vote.
        return Valid(row[x]) != 0 ? own : uint8_t{0};
    };
    const bool borderRow = y == 0 || y + 1 == plane.height;
    // Border rows and the end columns of interior rows see at most six cells, so they need three
    // valid values instead of five.
    const uint32_t rowMinValues = borderRow ? kBorderMinValues : kInteriorMinValues;
    // Corners own no window.
    marks[0] = borderRow ? 0 : mark(0, kBorderMinValues);
    for (uint32_t x = 1; x + 1 < width; ++x) {
        marks[x] = mark(x, rowMinValues);
    }
    marks[width - 1] = borderRow ? 0 : mark(width - 1, kBorderMinValues);
}

void ScalarFlyingPixel::CountRowVotes(const DepthPlane& plane, uint32_t y) {
    const uint32_t width = plane.width;
    const uint8_t* marks = m_marks.data() + static_cast<uint64_t>(y) * width;
    const uint8_t* above = y > 0 ? marks - width : m_emptyMarkRow.data();
    const uint8_t* below = y + 1 < plane.height ? marks + width : m_emptyMarkRow.data();
    // Column x is entry x + 1, as in MarkRow.
    uint32_t* votes = m_columnCount.data();
    for (uint32_t x = 0; x < width; ++x) {
        // Only the vote bit is summed; the alone mark (8) has that bit clear.
        votes[x + 1] = (above[x] & kWindowVote) + (marks[x] & kWindowVote) + (below[x] & kWindowVote);
    }
    uint16_t* row = plane.Row(y);
    for (uint32_t x = 0; x < width; ++x) {
        // An alone mark adds six votes, so an alone pixel is always invalidated.
        const uint32_t total = votes[x] + votes[x + 1] + votes[x + 2] + (marks[x] / kAlone) * kAloneVotes;
        row[x] = total > kMaxVotes ? kInvalid : row[x];
    }
}
