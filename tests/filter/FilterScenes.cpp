/*
 * Builds synthetic depth images as row-major vectors of width times height 16-bit values, used to
 * compare the fast filters with the scalar ones. The seeded scenes draw from std::mt19937 or
 * RandomDepth, so the same size and seed always give the same pixels. The tie and float-trap
 * scenes are fixed tilings of values chosen to land on or near the flying-pixel spread limit.
 * PatternedPlane copies an image into a longer buffer and fills the tail with a repeating pattern.
 * It hands the whole buffer to a filter, then returns the image part and checks that the tail is
 * unchanged.
 */
#include "FilterScenes.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "DepthImage.h"

namespace filtertest {

namespace {

// Zero and 0xFFFF are the two values the scalar filters treat as invalid, so scenes use both kinds
// of gap.
constexpr uint16_t kHole = 0;
constexpr uint16_t kInvalid = 0xFFFF;

// The two depths of a tie for the limit (50 - threshold) / 1000, or a flat pair where no
// positive pair ties: a * (1000 - limit) = b * (1000 + limit), scaled near 1000 mm.
std::pair<uint16_t, uint16_t> TiePair(int32_t threshold) {
    // The limit is computed in 64 bits, so thresholds as low as INT32_MIN cannot overflow. For
    // example, threshold 15 gives limit 35, and the pair (1035, 965) satisfies 1000 * 70 = 35 *
    // 2000.
    const int64_t limit = 50 - static_cast<int64_t>(threshold);
    if (limit < 0 || limit >= 1000) {
        return {1000, 1000};
    }
    const int64_t a = 1000 + limit;
    const int64_t b = 1000 - limit;
    return {static_cast<uint16_t>(a), static_cast<uint16_t>(b)};
}

// The size_t product keeps a large width times height from wrapping in 32 bits.
std::vector<uint16_t> Blank(SceneSize size, uint16_t value) {
    return std::vector<uint16_t>(static_cast<size_t>(size.width) * size.height, value);
}

}  // namespace

std::vector<uint16_t> EdgeScene(SceneSize size, uint32_t seed) {
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 3.0);
    std::uniform_real_distribution<double> roll(0.0, 1.0);
    std::vector<uint16_t> pixels = Blank(size, 0);
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
            const bool box =
                x > size.width / 4 && x < size.width * 3 / 5 && y > size.height / 5 && y < size.height * 4 / 5;
            // The wall rises linearly across the columns: at width 640, x = 320 gives 2500 mm. The
            // max keeps the divisor nonzero.
            const double wall = 2400.0 + 200.0 * x / std::max(1u, size.width);
            const double depth = (box ? 800.0 : wall) + noise(random);
            // Each pixel always consumes one noise draw and one roll, so the sequence of random
            // draws does not depend on which outcome earlier pixels took.
            const double r = roll(random);
            // A roll below 0.01 makes a hole, a roll in [0.01, 0.02) makes an invalid pixel, and
            // any other roll keeps the rounded noisy depth.
            pixels[static_cast<size_t>(y) * size.width + x] = r < 0.01   ? kHole
                                                              : r < 0.02 ? kInvalid
                                                                         : static_cast<uint16_t>(std::lround(depth));
        }
    }
    return pixels;
}

std::vector<uint16_t> NoiseScene(SceneSize size, uint32_t seed, uint16_t centre, uint16_t spread) {
    // The bounds are cast to 16 bits, so they wrap if spread exceeds centre or if centre plus
    // spread passes 0xFFFF. For example, centre 1000 and spread 40 give 960 to 1040.
    return RandomDepth(size.width * size.height, seed, static_cast<uint16_t>(centre - spread),
                       static_cast<uint16_t>(centre + spread), 0.05);
}

std::vector<uint16_t> HoleScene(SceneSize size, uint32_t seed, double share) {
    std::vector<uint16_t> pixels = RandomDepth(size.width * size.height, seed, 990, 1010, share);
    // A second generator on the same seed places the rectangles, independently of the draws
    // RandomDepth made.
    std::mt19937 random(seed);
    // Invalid rectangles of several sizes: dense runs of holes beside sparse ones.
    std::uniform_int_distribution<uint32_t> side(1, 40);
    for (int rectangle = 0; rectangle < 12; ++rectangle) {
        // Sides are clamped to the image, so the ranges for x0 and y0 below cannot underflow and
        // each rectangle stays inside the image.
        const uint32_t w = std::min(side(random), size.width), h = std::min(side(random), size.height);
        const uint32_t x0 = std::uniform_int_distribution<uint32_t>(0, size.width - w)(random);
        const uint32_t y0 = std::uniform_int_distribution<uint32_t>(0, size.height - h)(random);
        // Even-numbered rectangles are holes and odd-numbered ones are invalid, so six of each
        // kind are placed.
        const uint16_t fill = rectangle % 2 == 0 ? kHole : kInvalid;
        for (uint32_t y = y0; y < y0 + h; ++y) {
            std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(y) * size.width + x0, w, fill);
        }
    }
    return pixels;
}

std::vector<uint16_t> ExtremeScene(SceneSize size, uint32_t seed) {
    // Each pixel independently takes one of these 16 values with equal chance.
    static const uint16_t kValues[] = {0,     1,     2,     3,     1000,  1001,  10361, 10362,
                                       10363, 10364, 10365, 20000, 40000, 65533, 65534, 0xFFFF};
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> pick(0, std::size(kValues) - 1);
    std::vector<uint16_t> pixels = Blank(size, 0);
    for (uint16_t& p : pixels) {
        p = kValues[pick(random)];
    }
    return pixels;
}

std::vector<uint16_t> SparseScene(SceneSize size, uint32_t seed) {
    return RandomDepth(size.width * size.height, seed, 500, 4000, 0.85);
}

std::vector<uint16_t> TiledTieScene(SceneSize size, int32_t threshold, int nudge) {
    const auto [a, b] = TiePair(threshold);
    // The tile rows are a b a, b hole b, a b a+nudge. Any 3 by 3 window of a 3-periodic tiling
    // covers each tile cell once, which gives four a-side values, four b and one hole. The a +
    // nudge sum wraps in 16 bits.
    const uint16_t tile[9] = {a, b, a, b, kHole, b, a, b, static_cast<uint16_t>(a + nudge)};
    std::vector<uint16_t> pixels = Blank(size, 0);
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
            pixels[static_cast<size_t>(y) * size.width + x] = tile[(y % 3) * 3 + x % 3];
        }
    }
    return pixels;
}

std::vector<uint16_t> CheckerTieScene(SceneSize size, int32_t threshold, int nudge) {
    const auto [a, b] = TiePair(threshold);
    std::vector<uint16_t> pixels = Blank(size, 0);
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
            const bool first = (x + y) % 2 == 0;
            // Only even cells at x % 7 == 3 are nudged, so some windows keep the exact tie and
            // others do not.
            const bool nudged = first && x % 7 == 3;
            pixels[static_cast<size_t>(y) * size.width + x] =
                first ? static_cast<uint16_t>(a + (nudged ? nudge : 0)) : b;
        }
    }
    return pixels;
}

std::vector<uint16_t> FloatTrapScene(SceneSize size, int32_t threshold) {
    // Found by searching windows near the limit; the first two of limit 35 vote where
    // floats say they do not, the others the other way round.
    using Tile = std::vector<uint16_t>;
    static const std::vector<Tile> kLimit1 = {{5461, 5463, 5464, 5471, 5454}, {5465, 5463, 5452, 5467, 5466}};
    static const std::vector<Tile> kLimit35 = {{5039, 4940, 5188, 5044, 5313, 5422, 5316, 5100, 5510},
                                               {8922, 8086, 8535, 8495, 8181},
                                               {4837, 4899, 5021, 4797, 5014, 4794, 4997, 5361},
                                               {6192, 6104, 6317, 6304, 6155, 6151, 5629}};
    static const std::vector<Tile> kLimit50 = {{6771, 7051, 6727, 7018, 7452, 7415, 7107, 6322},
                                               {9493, 8999, 8728, 8863, 9344, 9570, 9138, 10292},
                                               {4251, 4461, 4057, 3891, 4260, 3899},
                                               {8357, 7356, 7656, 7840, 8365}};
    // Threshold 49 selects the limit-1 tiles and threshold 0 selects the limit-50 tiles. Every
    // other threshold falls to the limit-35 set.
    const std::vector<Tile>& tiles = threshold == 49 ? kLimit1 : threshold == 0 ? kLimit50 : kLimit35;
    std::vector<uint16_t> pixels = Blank(size, 0);
    // Columns are split into equal bands, at least 3 wide, and the last band takes any remainder.
    // For example, width 640 with four tiles gives bands of 160, so x = 500 uses tile 3.
    const uint32_t band = std::max<uint32_t>(3, size.width / static_cast<uint32_t>(tiles.size()));
    for (uint32_t y = 0; y < size.height; ++y) {
        for (uint32_t x = 0; x < size.width; ++x) {
            const Tile& tile = tiles[std::min<size_t>(x / band, tiles.size() - 1)];
            const size_t at = (y % 3) * 3 + x % 3;
            // Cells past the end of a shorter tile become holes.
            pixels[static_cast<size_t>(y) * size.width + x] = at < tile.size() ? tile[at] : kHole;
        }
    }
    return pixels;
}

PatternedPlane::PatternedPlane(const std::vector<uint16_t>& pixels, SceneSize size, size_t spare)
    : m_size(size), m_count(pixels.size()), m_buffer(pixels.size() + spare) {
    std::copy(pixels.begin(), pixels.end(), m_buffer.begin());
    for (size_t i = m_count; i < m_buffer.size(); ++i) {
        m_buffer[i] = PatternAt(i);
    }
}

// The frame points into m_buffer, which is never resized after construction. Capacity counts the
// whole buffer in bytes while length counts only the image, and width and height are truncated to
// 16 bits.
Frame PatternedPlane::AsFrame() {
    Frame frame{};
    frame.frameType = FRAME_DEPTH;
    frame.width = static_cast<uint16_t>(m_size.width);
    frame.height = static_cast<uint16_t>(m_size.height);
    frame.data = reinterpret_cast<uint8_t*>(m_buffer.data());
    frame.capacity = static_cast<uint32_t>(m_buffer.size() * sizeof(uint16_t));
    frame.length = static_cast<uint32_t>(m_count * sizeof(uint16_t));
    return frame;
}

std::vector<uint16_t> PatternedPlane::Pixels() const {
    return std::vector<uint16_t>(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_count));
}

bool PatternedPlane::SpareIntact() const {
    // Returns false at the first spare entry that differs from its recomputed pattern value.
    for (size_t i = m_count; i < m_buffer.size(); ++i) {
        if (m_buffer[i] != PatternAt(i)) {
            return false;
        }
    }
    return true;
}

// Valid depths, holes and a step: anything read from here changes a result.
uint16_t PatternedPlane::PatternAt(size_t i) {
    static const uint16_t kPattern[] = {1500, 0, 40000, 0xFFFF, 700, 1501, 9000, 1};
    // The index wraps modulo the eight entries: i = 10 reads entry 2, which is 40000.
    return kPattern[i % std::size(kPattern)];
}

std::vector<uint16_t> ScratchDirt(SceneSize size) {
    // The noise spans 100 to 5900 mm with 5% invalid pixels. Then every fifth pixel i is
    // overwritten with 40000 + i % 20000, so i = 25 becomes 40025.
    std::vector<uint16_t> pixels = NoiseScene(size, 99, 3000, 2900);
    for (size_t i = 0; i < pixels.size(); i += 5) {
        pixels[i] = static_cast<uint16_t>(40000 + i % 20000);
    }
    return pixels;
}

}  // namespace filtertest
