// The flying-pixel and fill-hole filters and the temporal blend in every build of their
// loops, against the scalar forms they replace, pixel for pixel: over buffers of exactly the
// image and over buffers with a pattern behind it, with fresh scratch and with scratch that a
// larger frame filled first.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "FilterKernels.h"
#include "FilterScenes.h"
#include "FlyingPixelVotes.h"
#include "HoleFilling.h"
#include "PixelIsa.h"
#include "ScalarFillHole.h"
#include "ScalarFlyingPixel.h"
#include "ScalarTemporal.h"

using filtertest::PatternedPlane;
using filtertest::SceneSize;
using pixelisa::PixelIsa;

namespace {

// Both PatternedPlane and WithPatternBehind use this length, so any write past the image changes a
// compared pixel.
constexpr size_t kSpare = 1031;  // pixels of pattern behind the image
constexpr SceneSize kVga{640, 480};

// Any value other than Baseline and Avx2 is named Avx512.
std::string BuildName(PixelIsa isa) {
    return isa == PixelIsa::Baseline ? "Baseline" : isa == PixelIsa::Avx2 ? "Avx2" : "Avx512";
}

// A scene for a given flying-pixel threshold (only the tie scenes depend on it).
using Scene = std::function<std::vector<uint16_t>(SceneSize, int32_t)>;

struct SceneCase {
    std::string name;
    SceneSize size;
    Scene scene;
};

// gtest calls this to print a failing parameter by name and size instead of as raw bytes.
void PrintTo(const SceneCase& c, std::ostream* out) { *out << c.name << " " << c.size.width << "x" << c.size.height; }

// This gives names such as "Avx2_Edges_67x5". Within one table, each name and size pair must be
// unique, or gtest rejects the duplicate test names.
std::string CaseName(const ::testing::TestParamInfo<std::tuple<PixelIsa, SceneCase>>& info) {
    const SceneCase& c = std::get<1>(info.param);
    return BuildName(std::get<0>(info.param)) + "_" + c.name + "_" + std::to_string(c.size.width) + "x" +
           std::to_string(c.size.height);
}

// Each factory fixes its seed, so a scene is the same on every run and for every build. All of
// them except the tie and float-trap scenes ignore the threshold.
Scene Edges(uint32_t seed) {
    return [seed](SceneSize size, int32_t) { return filtertest::EdgeScene(size, seed); };
}
Scene Noise(uint16_t centre, uint16_t spread) {
    return [=](SceneSize size, int32_t) { return filtertest::NoiseScene(size, 7, centre, spread); };
}
Scene Holes(double share) {
    return [share](SceneSize size, int32_t) { return filtertest::HoleScene(size, 11, share); };
}
Scene Extremes() {
    return [](SceneSize size, int32_t) { return filtertest::ExtremeScene(size, 13); };
}
Scene Sparse() {
    return [](SceneSize size, int32_t) { return filtertest::SparseScene(size, 17); };
}
Scene TiledTies(int nudge) {
    return [nudge](SceneSize size, int32_t threshold) { return filtertest::TiledTieScene(size, threshold, nudge); };
}
Scene CheckerTies(int nudge) {
    return [nudge](SceneSize size, int32_t threshold) { return filtertest::CheckerTieScene(size, threshold, nudge); };
}
Scene FloatTraps() {
    return [](SceneSize size, int32_t threshold) { return filtertest::FloatTrapScene(size, threshold); };
}
Scene Flat(uint16_t depth) {
    return [depth](SceneSize size, int32_t) {
        // The width is widened to size_t before the multiply, so the product is not formed in 32
        // bits.
        return std::vector<uint16_t>(static_cast<size_t>(size.width) * size.height, depth);
    };
}

class FilterBuilds : public ::testing::TestWithParam<std::tuple<PixelIsa, SceneCase>> {
protected:
    void SetUp() override {
        if (!pixelisa::IsSupported(Isa())) {
            GTEST_SKIP() << "this processor lacks the instruction set";
        }
    }
    // The parameter tuple is the build first and the scene second, in the order given to Combine.
    PixelIsa Isa() const { return std::get<0>(GetParam()); }
    const SceneCase& Case() const { return std::get<1>(GetParam()); }
};

// ---- flying pixels ----------------------------------------------------------------------

const int32_t kThresholds[] = {INT32_MIN, -2951, -2950, 0, 15, 49, 50, 51, INT32_MAX};

class FlyingPixelBuilds : public FilterBuilds {
protected:
    void SetUp() override {
        FilterBuilds::SetUp();
        // Scratch of a larger frame, some of its rows marked exactly.
        std::vector<uint16_t> dirt = filtertest::ScratchDirt(filtertest::kDirtSize);
        // This runs the shared instance once, at threshold 15, over a larger frame. The later
        // checks then reuse scratch that holds another size's data.
        m_dirty.Apply(DepthPlane{dirt.data(), filtertest::kDirtSize.width, filtertest::kDirtSize.height}, 15, Isa());
    }

    void ExpectScalarPixels(int32_t threshold) {
        const SceneSize size = Case().size;
        const std::vector<uint16_t> input = Case().scene(size, threshold);
        std::vector<uint16_t> expected = input;
        // The scalar filter works in place on a copy, and its output is the reference for both
        // runs below.
        ScalarFlyingPixel().Apply(DepthPlane{expected.data(), size.width, size.height}, threshold);

        // With no spare, the plane ends exactly at the end of its buffer. A fresh FlyingPixelVotes
        // then gets scratch that has never been used.
        PatternedPlane exact(input, size, 0);
        FlyingPixelVotes().Apply(exact.Plane(), threshold, Isa());
        EXPECT_EQ(exact.Pixels(), expected) << "threshold " << threshold;

        PatternedPlane patterned(input, size, kSpare);
        // m_dirty is reused here, so a result that depended on leftover scratch would differ from
        // expected.
        m_dirty.Apply(patterned.Plane(), threshold, Isa());
        EXPECT_EQ(patterned.Pixels(), expected) << "threshold " << threshold << ", scratch of a larger frame";
        EXPECT_TRUE(patterned.SpareIntact()) << "threshold " << threshold;
    }

    FlyingPixelVotes m_dirty;
};

TEST_P(FlyingPixelBuilds, EqualTheScalarFilterAtEveryThreshold) {
    // Every scene is checked at all nine thresholds, including the INT32_MIN and INT32_MAX
    // extremes.
    for (int32_t threshold : kThresholds) {
        ExpectScalarPixels(threshold);
    }
}

// The frames include thin ones, such as 1 by 6, 6 by 1 and 2 by 2, as well as widths around vector
// lengths, such as 67 and 129.
const SceneCase kFlyingScenes[] = {
    {"Edges", kVga, Edges(1)},
    {"Edges", {67, 5}, Edges(2)},
    {"Edges", {129, 3}, Edges(3)},
    {"Edges", {17, 13}, Edges(4)},
    {"Edges", {3, 3}, Edges(5)},
    {"Edges", {2, 7}, Edges(6)},
    {"Edges", {7, 2}, Edges(7)},
    {"Edges", {2, 2}, Edges(8)},
    {"Edges", {1, 6}, Edges(9)},
    {"Edges", {6, 1}, Edges(10)},
    // Spreads on both sides of the limits of thresholds 0 to 49.
    {"Noise", kVga, Noise(1000, 40)},
    {"Noise", {33, 21}, Noise(1000, 90)},
    {"Noise", {200, 9}, Noise(5000, 150)},
    {"Holes", kVga, Holes(0.3)},
    {"Extremes", kVga, Extremes()},
    {"Extremes", {31, 11}, Extremes()},
    {"Sparse", kVga, Sparse()},
    {"TiledTies", kVga, TiledTies(0)},
    {"TiledTiesAbove", {97, 31}, TiledTies(1)},
    {"TiledTiesBelow", {97, 31}, TiledTies(-1)},
    {"CheckerTies", kVga, CheckerTies(0)},
    {"CheckerTiesAbove", {37, 4}, CheckerTies(1)},
    {"CheckerTiesBelow", {4, 37}, CheckerTies(-1)},
    {"FloatTraps", kVga, FloatTraps()},
    {"FloatTraps", {29, 8}, FloatTraps()},
    {"Flat", kVga, Flat(1500)},
};

// 26 scenes across 3 builds give 78 tests; builds the processor lacks are skipped.
INSTANTIATE_TEST_SUITE_P(Scenes, FlyingPixelBuilds,
                         ::testing::Combine(::testing::Values(PixelIsa::Baseline, PixelIsa::Avx2, PixelIsa::Avx512),
                                            ::testing::ValuesIn(kFlyingScenes)),
                         CaseName);

// ---- fill hole --------------------------------------------------------------------------

struct HoleSettings {
    FillHoleFilterParams params;
    DepthLimits limits;
};

// Defaults and the ends of every setting: validCount below 0 and at 8 (nothing fills),
// shifts of 0, 31, 32 (taken as 0) and 37, several passes, and limits that take every value,
// none, or a narrow band.
const HoleSettings kHoleSettings[] = {
    {{1, 3, 5, 1}, {0, 7495}},    {{1, 3, 5, 1}, {0, 2498}},    {{1, 0, 0, 1}, {450, 1500}},
    {{1, -4, 5, 2}, {0, 0xFFFF}}, {{1, 7, 0, 1}, {0, 7495}},    {{1, 8, 5, 1}, {0, 7495}},
    {{1, 3, 31, 1}, {0, 7495}},   {{1, 1, 32, 3}, {0, 0xFFFF}}, {{1, 2, 37, 2}, {995, 1005}},
    {{1, 3, 5, 1}, {0, 0}},       {{1, 0, 5, 1}, {1000, 1001}}, {{1, 0, 0, 1}, {0xFFFF, 0xFFFF}},
};

class FillHoleBuilds : public FilterBuilds {
protected:
    void SetUp() override {
        FilterBuilds::SetUp();
        std::vector<uint16_t> dirt = filtertest::ScratchDirt(filtertest::kDirtSize);
        // Two passes at validCount 0 over the full depth range fill the scratch of a larger frame,
        // so the checked runs start from used scratch.
        m_dirty.Apply(DepthPlane{dirt.data(), filtertest::kDirtSize.width, filtertest::kDirtSize.height},
                      FillHoleFilterParams{1, 0, 0, 2}, DepthLimits{0, 0xFFFF}, Isa());
    }

    void ExpectScalarPixels(const HoleSettings& settings) {
        const SceneSize size = Case().size;
        // None of the hole scenes reads the threshold, so 0 is passed.
        const std::vector<uint16_t> input = Case().scene(size, 0);
        std::vector<uint16_t> expected = input;
        ScalarFillHole().Apply(DepthPlane{expected.data(), size.width, size.height}, settings.params, settings.limits);
        // This labels each failure with the setting that produced it.
        const std::string what = "validCount " + std::to_string(settings.params.validCount) + ", shift " +
                                 std::to_string(settings.params.deviationShift) + ", limits " +
                                 std::to_string(settings.limits.minDepth) + " to " +
                                 std::to_string(settings.limits.maxDepth);

        PatternedPlane exact(input, size, 0);
        HoleFilling().Apply(exact.Plane(), settings.params, settings.limits, Isa());
        EXPECT_EQ(exact.Pixels(), expected) << what;

        PatternedPlane patterned(input, size, kSpare);
        // This is the shared instance, whose scratch came from the larger frame in SetUp.
        m_dirty.Apply(patterned.Plane(), settings.params, settings.limits, Isa());
        EXPECT_EQ(patterned.Pixels(), expected) << what << ", scratch of a larger frame";
        EXPECT_TRUE(patterned.SpareIntact()) << what;
    }

    HoleFilling m_dirty;
};

TEST_P(FillHoleBuilds, EqualTheScalarFilterForEverySetting) {
    for (const HoleSettings& settings : kHoleSettings) {
        ExpectScalarPixels(settings);
    }
}

// Holes at the first and last columns a pass fills (1 and width - 2), in every row.
Scene EdgeColumnHoles() {
    return [](SceneSize size, int32_t) {
        // A narrow noise band around 1000 gives the holes neighbours close enough to fill.
        std::vector<uint16_t> pixels = filtertest::NoiseScene(size, 23, 1000, 8);
        for (uint32_t y = 0; y < size.height; ++y) {
            // For width 5, the columns are 1, 2, 2 and 3, so column 2 is written twice with the
            // same value.
            for (uint32_t x : {1u, 2u, size.width - 3, size.width - 2}) {
                // size.width - 3 wraps to a huge unsigned value below width 3, and this check
                // skips it.
                if (x < size.width) {
                    // Holes alternate between 0 and 0xFFFF by the parity of x + y, so both kinds
                    // of hole meet the loop's edges.
                    pixels[static_cast<size_t>(y) * size.width + x] = (x + y) % 2 == 0 ? 0 : 0xFFFF;
                }
            }
        }
        return pixels;
    };
}

const SceneCase kHoleScenes[] = {
    // Sparse holes go one at a time, dense runs through the vector loop.
    {"SparseHoles", kVga, Holes(0.02)},
    {"DenseHoles", kVga, Holes(0.6)},
    {"DenseHoles", {200, 7}, Holes(0.4)},
    {"AllHoles", {130, 6}, Flat(0)},
    {"Edges", kVga, Edges(1)},
    {"Extremes", kVga, Extremes()},
    {"Extremes", {67, 4}, Extremes()},
    {"Sparse", kVga, Sparse()},
    {"EdgeColumns", {66, 5}, EdgeColumnHoles()},
    {"EdgeColumns", {67, 9}, EdgeColumnHoles()},
    {"EdgeColumns", {5, 5}, EdgeColumnHoles()},
    {"Holes", {3, 3}, Holes(0.5)},
    {"Holes", {4, 4}, Holes(0.5)},
    {"Holes", {2, 9}, Holes(0.5)},
    {"Holes", {9, 2}, Holes(0.5)},
};

// The hole scenes are crossed with all three builds, in the same way as the flying-pixel ones.
INSTANTIATE_TEST_SUITE_P(Scenes, FillHoleBuilds,
                         ::testing::Combine(::testing::Values(PixelIsa::Baseline, PixelIsa::Avx2, PixelIsa::Avx512),
                                            ::testing::ValuesIn(kHoleScenes)),
                         CaseName);

// ---- temporal blend ---------------------------------------------------------------------

struct BlendSetting {
    uint32_t k;
    uint32_t shift;
    DepthLimits limits;
};

// The filter's own shift (6) with strengths 0 to 31, the ends of the shift, and limits that
// take every value, those of a range, a narrow band, only 0, only 0xFFFF, or nothing.
const BlendSetting kBlendSettings[] = {
    {1, 6, {0, 0xFFFF}},  {2, 6, {0, 2498}},        {0, 6, {0, 7495}},    {5, 6, {1000, 1005}},
    {20, 6, {0, 0xFFFF}}, {31, 6, {0, 0xFFFF}},     {3, 2, {0, 0xFFFF}},  {1, 31, {0, 0xFFFF}},
    {1, 6, {0, 0}},       {1, 6, {0xFFFF, 0xFFFF}}, {1, 6, {2000, 1000}}, {7, 4, {1, 0xFFFE}},
};

struct BlendFrames {
    std::vector<uint16_t> current;
    std::vector<uint16_t> history;
};

// Frame and history pixels whose differences sit on, just inside and just outside the tier
// bounds c >> 2 to c >> 7, over the whole 16-bit range, 0 and 0xFFFF among them.
BlendFrames BlendScene(size_t count, uint32_t seed) {
    // The seed fixes the sequence of draws, so reordering any random() call below changes every
    // later pixel.
    std::mt19937 random(seed);
    const uint16_t ends[] = {0, 1, 2, 0xFFFD, 0xFFFE, 0xFFFF};
    BlendFrames frames{std::vector<uint16_t>(count), std::vector<uint16_t>(count)};
    for (size_t i = 0; i < count; ++i) {
        // One pick in eight takes an end value, one takes any 16-bit value, and six take a value
        // from 300 to 7299.
        const uint32_t pick = random() % 8;
        const int32_t c = pick == 0   ? ends[random() % 6]
                          : pick == 1 ? static_cast<int32_t>(random() % 0x10000)
                                      : static_cast<int32_t>(300 + random() % 7000);
        // The shift runs from 2 to 7. For example, c = 4000 with shift 5 gives a bound of 125.
        const int32_t bound = c >> (2 + random() % 6);
        const int32_t step = static_cast<int32_t>(random() % 3) - 1;
        // One difference in five is random, from 0 to 199. The rest sit at bound - 1, bound or
        // bound + 1, so for c = 4000 that is 124, 125 or 126.
        const int32_t diff = random() % 5 == 0 ? static_cast<int32_t>(random() % 200) : bound + step;
        const int32_t p = random() % 2 == 0 ? c + diff : c - diff;
        frames.current[i] = static_cast<uint16_t>(c);
        // c ± diff can leave the 16-bit range near 0 and 0xFFFF, so the history value is clamped.
        frames.history[i] = static_cast<uint16_t>(p < 0 ? 0 : (p > 0xFFFF ? 0xFFFF : p));
    }
    return frames;
}

class BlendBuilds : public ::testing::TestWithParam<PixelIsa> {
protected:
    void SetUp() override {
        if (!pixelisa::IsSupported(GetParam())) {
            GTEST_SKIP() << "this processor lacks the instruction set";
        }
    }
};

// The pixels followed by kSpare pixels of a pattern that the loop must leave alone.
std::vector<uint16_t> WithPatternBehind(const std::vector<uint16_t>& pixels) {
    // The pattern is fixed, so the expected buffer built the same way matches it pixel for pixel.
    std::vector<uint16_t> buffer = pixels;
    for (size_t i = 0; i < kSpare; ++i) {
        buffer.push_back(static_cast<uint16_t>(0xA5C3 ^ (i * 7919)));
    }
    return buffer;
}

TEST_P(BlendBuilds, EqualTheScalarBlendForEverySetting) {
    // This selects the row kernels for the build under test.
    const filterkernels::RowKernels& kernels = filterkernels::RowKernelsOf(GetParam());
    // Counts around the vector widths, and a VGA frame with and without a tail.
    const size_t counts[] = {1, 7, 15, 16, 17, 33, 63, 64, 65, 640 * 480, 640 * 480 + 9};
    for (size_t count : counts) {
        // Seeding with the count gives each count its own fixed scene.
        const BlendFrames scene = BlendScene(count, static_cast<uint32_t>(count));
        for (const BlendSetting& s : kBlendSettings) {
            SCOPED_TRACE("count " + std::to_string(count) + ", k " + std::to_string(s.k) + ", shift " +
                         std::to_string(s.shift) + ", limits " + std::to_string(s.limits.minDepth) + " to " +
                         std::to_string(s.limits.maxDepth));
            BlendFrames expected = scene;
            // The scalar blend writes both arrays in place, so current and history are both
            // compared below.
            ScalarBlendWithHistory(expected.current.data(), expected.history.data(), static_cast<uint32_t>(count), s.k,
                                   s.shift, s.limits);
            std::vector<uint16_t> current = WithPatternBehind(scene.current);
            std::vector<uint16_t> history = WithPatternBehind(scene.history);
            // The kernel gets the same strength, shift and limits, packed into a HistoryBlend.
            kernels.blendHistory(current.data(), history.data(), static_cast<uint32_t>(count),
                                 filterkernels::HistoryBlend{s.k, s.shift, s.limits.minDepth, s.limits.maxDepth});
            // Whole buffers are compared, so any write into the pattern after count fails as well.
            EXPECT_EQ(current, WithPatternBehind(expected.current));
            EXPECT_EQ(history, WithPatternBehind(expected.history));
        }
    }
}

// Instances are named Baseline, Avx2 and Avx512.
INSTANTIATE_TEST_SUITE_P(Builds, BlendBuilds, ::testing::Values(PixelIsa::Baseline, PixelIsa::Avx2, PixelIsa::Avx512),
                         [](const ::testing::TestParamInfo<PixelIsa>& info) { return BuildName(info.param); });

}  // namespace
