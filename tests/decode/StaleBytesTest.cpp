// What a decoded frame holds beyond its length: nothing of an earlier record, also when its
// buffer held a larger image before, or an image that shrank in place.
#include <algorithm>
#include <string>

#include "DecodeFixture.h"

namespace {

using camsim::Scene;

enum class Kind { RawFull, RawBinned, ComputedFull, WdrReference };

std::vector<uint8_t> RecordOf(Kind kind) {
    switch (kind) {
        case Kind::RawFull: return RawRecord(Scene::Box(1100, 400), false, 0);
        case Kind::RawBinned: return RawRecord(Scene::Box(1100, 400), true, 0);
        case Kind::ComputedFull: return ComputedRecord(Scene::Ramp(500, 4000), false, 0);
        case Kind::WdrReference: return RawRecord(Scene::Wall(3000), false, 5);
    }
    return {};
}

bool NothingBeyondTheLength(const Frame& frame) {
    return std::all_of(frame.data + frame.length, frame.data + frame.capacity,
                       [](uint8_t b) { return b == kUnwrittenByte; });
}

class StaleBytes : public DecodeTest {
protected:
    // Decodes the record, hands out and gives back every kind, until the pools have gone
    // round once (a depth frame comes back), so that every pool frame has held its images.
    // `check` sees every frame handed out.
    template <typename Check>
    void RoundThePools(std::vector<uint8_t>& record, Check check) {
        const Frame* first = nullptr;
        for (uint32_t pass = 1; pass <= 64; ++pass) {
            ASSERT_TRUE(Decode(record, pass));
            Frame* frames[3] = {};
            const FrameType types[3] = {FRAME_DEPTH, FRAME_IR, FRAME_CONFIDENCE};
            for (int k = 0; k < 3; ++k) {
                ASSERT_EQ(decode->GetFrame(types[k], &frames[k]), 0);
                check(*frames[k]);
            }
            const bool cameRound = frames[0] == first;
            if (first == nullptr) first = frames[0];
            for (Frame* frame : frames) decode->RecycleFrame(frame);
            if (cameRound) return;
        }
        FAIL() << "the depth pool never came round";
    }
};

struct StaleCase {
    const char* name;
    Kind first;
    Kind then;
    int irPixelFormat;  // 2: IR leaves 8-bit after raw records
};

class StaleAfter : public StaleBytes, public ::testing::WithParamInterface<StaleCase> {};

TEST_P(StaleAfter, EveryFrameHoldsNothingOfTheEarlierImages) {
    const StaleCase c = GetParam();
    Make();
    LoadBuiltInRanges();
    decode->SetIRPixelFormat(c.irPixelFormat);
    if (c.first == Kind::WdrReference) {
        // Range-5 frames become the dual-range reference and leave at once, IR still 16-bit.
        decode->SetDataMode(9);
        decode->SetDualRangeParams(DualRangeParams{2, 5, 0, 0});
    }
    std::vector<uint8_t> first = RecordOf(c.first);
    RoundThePools(first, [](const Frame&) {});
    std::vector<uint8_t> then = RecordOf(c.then);
    RoundThePools(then, [](const Frame& frame) {
        EXPECT_TRUE(NothingBeyondTheLength(frame))
            << "type " << frame.frameType << " length " << frame.length << " holds earlier bytes";
    });
}

INSTANTIATE_TEST_SUITE_P(
    Records, StaleAfter,
    ::testing::Values(
        // The raw IR is written 16-bit and halved in place: the pool must clear the whole 16-bit image.
        StaleCase{"EightBitRawIrThenComputed", Kind::RawFull, Kind::ComputedFull, PIXEL_FORMAT_GRAY8},
        StaleCase{"WdrReferenceThenComputed", Kind::WdrReference, Kind::ComputedFull, PIXEL_FORMAT_GRAY8},
        StaleCase{"FullThenBinned", Kind::RawFull, Kind::RawBinned, PIXEL_FORMAT_GRAY16},
        StaleCase{"ComputedThenBinned", Kind::ComputedFull, Kind::RawBinned, PIXEL_FORMAT_GRAY16}),
    [](const ::testing::TestParamInfo<StaleCase>& info) { return std::string(info.param.name); });

// A kind the record does not announce keeps its frame for the next record; what every record
// wrote into it is cleared once the frame goes back.
TEST_F(StaleBytes, AKeptFrameIsClearedAsFarAsAnyOfItsRecordsWrote) {
    Make();
    LoadBuiltInRanges();
    decode->SetIRPixelFormat(PIXEL_FORMAT_GRAY16);
    std::vector<uint8_t> full = RawRecord(Scene::Box(1100, 400), false, 0);
    std::vector<uint8_t> binned = RawRecord(Scene::Box(1100, 400), true, 0);
    ASSERT_TRUE(Decode(full, 1, HAS_DEPTH_FRAME | HAS_IR_FRAME));
    ASSERT_TRUE(Decode(binned, 2, kAllKinds));
    Frame* confidence = Take(FRAME_CONFIDENCE);
    ASSERT_NE(confidence, nullptr);
    EXPECT_EQ(confidence->length, 2u * 320 * 240);
    taken.pop_back();
    decode->RecycleFrame(confidence);
    EXPECT_TRUE(std::all_of(confidence->data, confidence->data + confidence->capacity,
                            [](uint8_t b) { return b == kUnwrittenByte; }));
}

}  // namespace
