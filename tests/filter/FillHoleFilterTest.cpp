/*
 * Checks the fill-hole stage of Filter, both through Depth() on small frames built case by case
 * and through FillHoleFilter() against filtertest::FillHoleReference on random frames, in plain
 * and pattern-backed buffers. Each test builds a fresh frame, sets the fill-hole parameters, runs
 * the filter once and reads pixels back. The expectations also show how the stage behaves: a hole
 * fills only when it has more valid neighbours than validCount. Each pass reads the values as they
 * stood before that pass.
 */
#include <gtest/gtest.h>

#include "DepthImage.h"
#include "Filter.h"
#include "FilterReference.h"
#include "FilterScenes.h"
#include "TempDir.h"

using filtertest::DepthImage;

namespace {

class FillHoleFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // These limits of 0 and 7495 match the ones that the reference tests pass to
        // FillHoleReference, so the two must change together.
        filter.SetMeasuringRange(0, 7495, 0);
        filter.SetFlyingPixelFilterParams({0, 15});  // Depth() runs fill hole alone
    }

    testsupport::TempDir folder;
    // This is declared after folder so that the directory exists when the filter is built;
    // swapping the two members would hand it an unbuilt path.
    Filter filter{folder.Path()};
};

struct HoleCase {
    const char* name;
    FillHoleFilterParams params;
    uint16_t hole;
    // For example, {1000, 0, 1000, 0, 1000, 0, 1000, 0} is valid only in the four corners.
    std::vector<uint16_t> neighbours;  // clockwise from the top left; 0 marks no value
    // This is the upper measuring limit for the case; a neighbour equal to it is not valid, as the
    // case with a maximum of 1000 shows.
    uint16_t maxDepth;
    uint16_t expected;
};

class HoleCaseTest : public FillHoleFilterTest, public ::testing::WithParamInterface<HoleCase> {};

TEST_P(HoleCaseTest, CentreOfAThreeByThreeFrame) {
    const HoleCase& c = GetParam();
    const auto& n = c.neighbours;
    // This turns the clockwise list into row-major order: row 0 holds n[0], n[1] and n[2], row 1
    // holds n[7], the hole and n[3], and row 2 holds n[6], n[5] and n[4].
    DepthImage image(3, {n[0], n[1], n[2], n[7], c.hole, n[3], n[6], n[5], n[4]});
    // This overrides the range from SetUp for this case only.
    filter.SetMeasuringRange(0, c.maxDepth, 0);
    filter.SetFillHoleFilterParams(c.params);
    filter.Depth(image.frame());
    EXPECT_EQ(image.at(1, 1), c.expected) << c.name;
}

const std::vector<uint16_t> kEight(8, 1000);
// With a shift of 0 these fill to 1012, the truncated mean 8100 / 8; with a shift of 5 the
// 100-unit spread keeps the hole.
const std::vector<uint16_t> kSevenAndOne{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1100};

// Three valid neighbours stay a hole and four fill under validCount 3, so filling needs more than
// validCount; a negative validCount lets one neighbour fill.
INSTANTIATE_TEST_SUITE_P(
    Cases, HoleCaseTest,
    ::testing::Values(
        HoleCase{"eight neighbours of 1000", {1, 3, 5, 1}, 0, kEight, 7495, 1000},
        HoleCase{"0xFFFF is a hole too", {1, 3, 5, 1}, 0xFFFF, kEight, 7495, 1000},
        HoleCase{"three neighbours stay a hole", {1, 3, 5, 1}, 0, {1000, 0, 1000, 0, 1000, 0, 0, 0}, 7495, 0},
        HoleCase{"four neighbours fill", {1, 3, 5, 1}, 0, {1000, 0, 1000, 0, 1000, 0, 1000, 0}, 7495, 1000},
        HoleCase{"valid pixel is not a hole", {1, 3, 5, 1}, 1200, kEight, 7495, 1200},
        HoleCase{"neighbours at the maximum do not count", {1, 3, 5, 1}, 0, kEight, 1000, 0},
        HoleCase{"negative validCount counts as 0", {1, -4, 5, 1}, 0, {0, 0, 0, 0, 1000, 0, 0, 0}, 7495, 1000},
        HoleCase{"spread too large for the shift", {1, 3, 5, 1}, 0, kSevenAndOne, 7495, 0},
        HoleCase{"shift 0 accepts that spread", {1, 3, 0, 1}, 0, kSevenAndOne, 7495, 1012},
        // Shift counts are taken modulo 32: 32 acts as 0, 37 as 5.
        HoleCase{"shift 32", {1, 3, 32, 1}, 0, kSevenAndOne, 7495, 1012},
        HoleCase{"shift 37", {1, 3, 37, 1}, 0, kSevenAndOne, 7495, 0},
        HoleCase{"zero iterations", {1, 3, 5, 0}, 0, kEight, 7495, 0},
        HoleCase{"disabled", {0, 3, 5, 1}, 0, kEight, 7495, 0}));

TEST_F(FillHoleFilterTest, LargeHoleClosesFurtherWithEachIteration) {
    for (int32_t iterations : {1, 2}) {
        // The frame is rebuilt on each loop pass, so the two iteration counts do not share state.
        DepthImage image(5, 5, 1000);
        for (uint32_t y = 1; y <= 3; ++y) {
            for (uint32_t x = 1; x <= 3; ++x) {
                image.at(y, x) = 0;
            }
        }
        filter.SetFillHoleFilterParams({1, 3, 5, iterations});
        filter.FillHoleFilter(image.frame());
        // Pass 1 fills the hole's corners (five valid neighbours); its edges have three.
        EXPECT_EQ(image.at(1, 1), 1000) << iterations;
        // An edge of the hole sees three valid pixels in pass 1 and five in pass 2, after the
        // corners are filled.
        EXPECT_EQ(image.at(2, 1), iterations == 1 ? 0 : 1000) << iterations;
        // The centre has no valid neighbour until pass 1 fills the four corners; four then exceeds
        // validCount 3.
        EXPECT_EQ(image.at(2, 2), iterations == 1 ? 0 : 1000) << iterations;
    }
}

TEST_F(FillHoleFilterTest, HoleNextToAFilledHoleSeesTheOldValue) {
    // (1, 2) has three valid neighbours before the pass; filling (1, 1) first must not give it a fourth.
    DepthImage image(4, {1000, 1000, 1000, 0,  //
                         1000, 0, 0, 0,        //
                         1000, 1000, 0, 0});
    // (1, 1) has six valid neighbours and fills. (1, 2) still counts (1, 1) as a hole, so it has
    // three valid neighbours.
    filter.FillHoleFilter(image.frame());
    EXPECT_EQ(image.at(1, 1), 1000);
    EXPECT_EQ(image.at(1, 2), 0);
}

TEST_F(FillHoleFilterTest, FramesOfTwoOrFewerColumnsOrRowsAreLeftAlone) {
    // The frame is two columns by three rows. (1, 0) has valid neighbours, but a frame this thin
    // is skipped.
    DepthImage image(2, {1000, 1000, 0, 1000, 1000, 1000});
    filter.FillHoleFilter(image.frame());
    EXPECT_EQ(image.at(1, 0), 0);
}

struct FillReferenceCase {
    int width;
    int height;
    FillHoleFilterParams params;
    // This is the fraction of pixels that RandomDepth makes invalid.
    double invalidShare;
};

class FillHoleReferenceTest : public FillHoleFilterTest, public ::testing::WithParamInterface<FillReferenceCase> {};

TEST_P(FillHoleReferenceTest, MatchesThePlainForm) {
    const FillReferenceCase& c = GetParam();
    // The seed 3 * width + height gives each size its own fixed data. Values from 990 to 1010 keep
    // spreads small enough for many holes to fill.
    const auto input = filtertest::RandomDepth(c.width * c.height, 3 * c.width + c.height, 990, 1010, c.invalidShare);
    DepthImage image(static_cast<uint16_t>(c.width), static_cast<uint16_t>(c.height));
    image.Assign(input);
    filter.SetFillHoleFilterParams(c.params);
    filter.FillHoleFilter(image.frame());
    EXPECT_EQ(image.pixels(), filtertest::FillHoleReference(input, {c.width, c.height}, c.params, 0, 7495));
}

// The same over a pool-like buffer: a pattern behind the image may neither change a result
// nor be written.
TEST_P(FillHoleReferenceTest, MatchesThePlainFormInAPatternedBuffer) {
    const FillReferenceCase& c = GetParam();
    const auto input = filtertest::RandomDepth(c.width * c.height, 3 * c.width + c.height, 990, 1010, c.invalidShare);
    const filtertest::SceneSize size{static_cast<uint32_t>(c.width), static_cast<uint32_t>(c.height)};
    // The image is followed by 777 pattern pixels, which SpareIntact checks afterwards.
    filtertest::PatternedPlane image(input, size, 777);
    Frame frame = image.AsFrame();
    filter.SetFillHoleFilterParams(c.params);
    filter.FillHoleFilter(frame);
    EXPECT_EQ(image.Pixels(), filtertest::FillHoleReference(input, {c.width, c.height}, c.params, 0, 7495));
    EXPECT_TRUE(image.SpareIntact());
}

// The 3 by 3 case is the smallest frame that is filled, and 640 by 480 is a full VGA frame.
INSTANTIATE_TEST_SUITE_P(Frames, FillHoleReferenceTest,
                         ::testing::Values(FillReferenceCase{3, 3, {1, 3, 5, 1}, 0.3},
                                           FillReferenceCase{12, 9, {1, 3, 5, 3}, 0.5},
                                           FillReferenceCase{40, 30, {1, 1, 3, 2}, 0.6},
                                           FillReferenceCase{640, 480, {1, 3, 5, 1}, 0.1}));

}  // namespace
