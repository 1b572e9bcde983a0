/*
 * Tests FramePool, a fixed set of frames of one type whose buffer size and pixel format follow
 * from that type, handed out by AllocFrame and returned by RecycleFrame. Fill sets every header
 * field and buffer byte to non-zero values, so ExpectCleared can show that a recycle zeroes them.
 * The tests cover allocation order, refusal of null, foreign and other-type frames, recycling
 * twice, repair of overwritten buffer fields, freeing held frames on destruction, and the empty
 * pool.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "FramePool.h"

namespace {

// Checks the whole capacity, not just the length, so bytes past the last length must be zero too.
bool AllZero(const Frame* frame) {
    return std::all_of(frame->data, frame->data + frame->capacity, [](uint8_t b) { return b == 0; });
}

// Length is set to the full capacity and every byte to 0xAB; a frame without a buffer gets only
// its header filled.
void Fill(Frame* frame) {
    frame->frameIndex = 7;
    frame->length = frame->capacity;
    frame->exposureTime = 1.5f;
    frame->depthRange = 3;
    frame->width = 640;
    frame->height = 480;
    frame->hasFrameType = HAS_DEPTH_FRAME | HAS_IR_FRAME;
    frame->timestamp = 123456789;
    if (frame->data != nullptr) {
        std::fill(frame->data, frame->data + frame->capacity, 0xAB);
    }
}

// frameType, pixelFormat, data and capacity are left out: they must survive a recycle, and the
// type tests check them separately.
void ExpectCleared(const Frame* frame) {
    EXPECT_EQ(frame->frameIndex, 0u);
    EXPECT_EQ(frame->length, 0u);
    EXPECT_EQ(frame->exposureTime, 0.0f);
    EXPECT_EQ(frame->depthRange, 0u);
    EXPECT_EQ(frame->width, 0u);
    EXPECT_EQ(frame->height, 0u);
    EXPECT_EQ(frame->hasFrameType, 0u);
    EXPECT_EQ(uint64_t{frame->timestamp}, 0u);  // copied: the packed field is not aligned
    if (frame->data != nullptr) {
        EXPECT_TRUE(AllZero(frame));
    }
}

// `type` is a plain int so the table can list -2, -1 and 42 beside the named types; capacity 0
// means the frame has no buffer.
struct TypeCase {
    int type;
    uint32_t capacity;
    PixelFormat format;
};

class FramePoolTypes : public ::testing::TestWithParam<TypeCase> {};

// Both frames of a two-frame pool come out typed, sized and cleared, and a third alloc yields
// null.
TEST_P(FramePoolTypes, FramesHaveTheTypesBufferAndFormat) {
    const TypeCase c = GetParam();
    const FrameType type = static_cast<FrameType>(c.type);
    FramePool pool(type, 2);
    EXPECT_EQ(pool.Count(), 2u);
    EXPECT_EQ(pool.FreeCount(), 2u);
    for (int i = 0; i < 2; ++i) {
        Frame* frame = pool.AllocFrame(type);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->frameType, type);
        EXPECT_EQ(frame->pixelFormat, c.format);
        EXPECT_EQ(frame->capacity, c.capacity);
        EXPECT_EQ(frame->data == nullptr, c.capacity == 0);
        ExpectCleared(frame);
    }
    EXPECT_EQ(pool.AllocFrame(type), nullptr);
}

// Frames without a buffer (capacity 0) must survive being filled in and recycled.
TEST_P(FramePoolTypes, RecycleClearsAndKeepsTheBuffer) {
    const TypeCase c = GetParam();
    const FrameType type = static_cast<FrameType>(c.type);
    FramePool pool(type, 1);
    Frame* frame = pool.AllocFrame(type);
    ASSERT_NE(frame, nullptr);
    // Kept to show the recycle reuses the buffer instead of allocating another.
    uint8_t* const data = frame->data;
    Fill(frame);
    EXPECT_TRUE(pool.RecycleFrame(frame));
    ExpectCleared(frame);
    EXPECT_EQ(frame->frameType, type);
    EXPECT_EQ(frame->pixelFormat, c.format);
    EXPECT_EQ(static_cast<uint8_t*>(frame->data), data);
    EXPECT_EQ(frame->capacity, c.capacity);
    // The recycled frame is the only free one, so the next alloc must return it.
    EXPECT_EQ(pool.AllocFrame(type), frame);
}

// Every type with capacity 0 gets RAW and a null buffer.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, FramePoolTypes,
    ::testing::Values(TypeCase{-2, 8235454, PIXEL_FORMAT_RAW}, TypeCase{-1, 2073600, PIXEL_FORMAT_RAW},
                      TypeCase{0, 614400, PIXEL_FORMAT_DEPTH_MM16}, TypeCase{1, 614400, PIXEL_FORMAT_GRAY8},
                      TypeCase{3, 6220800, PIXEL_FORMAT_RGB}, TypeCase{8, 614400, PIXEL_FORMAT_GRAY16},
                      TypeCase{2, 0, PIXEL_FORMAT_RAW}, TypeCase{4, 0, PIXEL_FORMAT_RAW},
                      TypeCase{5, 0, PIXEL_FORMAT_RAW}, TypeCase{6, 0, PIXEL_FORMAT_RAW},
                      TypeCase{7, 0, PIXEL_FORMAT_RAW}, TypeCase{42, 0, PIXEL_FORMAT_RAW}),
    [](const ::testing::TestParamInfo<TypeCase>& info) {
        // Test names may hold only letters, digits and underscores, so -2 becomes "Minus2" and 3
        // "Type3".
        const int type = info.param.type;
        return (type < 0 ? "Minus" : "Type") + std::to_string(type < 0 ? -type : type);
    });

// A pool serves only its own type even with frames free, and a refusal leaves all three free.
TEST(FramePool, AllocOfAnotherTypeIsRefusedWhileFramesAreFree) {
    FramePool pool(FRAME_DEPTH, 3);
    EXPECT_EQ(pool.AllocFrame(FRAME_IR), nullptr);
    EXPECT_EQ(pool.AllocFrame(FRAME_RAW_TOF), nullptr);
    EXPECT_EQ(pool.FreeCount(), 3u);
}

// b went back before a, so b comes out first: the oldest free frame is taken.
TEST(FramePool, AllocTakesTheOldestFreeFrame) {
    FramePool pool(FRAME_IR, 3);
    Frame* a = pool.AllocFrame(FRAME_IR);
    Frame* b = pool.AllocFrame(FRAME_IR);
    Frame* c = pool.AllocFrame(FRAME_IR);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(pool.RecycleFrame(b));
    EXPECT_TRUE(pool.RecycleFrame(a));
    EXPECT_EQ(pool.AllocFrame(FRAME_IR), b);
    EXPECT_EQ(pool.AllocFrame(FRAME_IR), a);
    EXPECT_EQ(pool.AllocFrame(FRAME_IR), nullptr);
}

// The second recycle of an already free frame still returns true but must not list it again: one
// alloc succeeds, the next gives null.
TEST(FramePool, RecyclingTwiceListsTheFrameOnce) {
    FramePool pool(FRAME_DEPTH, 2);
    Frame* a = pool.AllocFrame(FRAME_DEPTH);
    Frame* b = pool.AllocFrame(FRAME_DEPTH);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(pool.RecycleFrame(a));
    EXPECT_TRUE(pool.RecycleFrame(a));
    EXPECT_EQ(pool.FreeCount(), 1u);
    EXPECT_EQ(pool.AllocFrame(FRAME_DEPTH), a);
    EXPECT_EQ(pool.AllocFrame(FRAME_DEPTH), nullptr);
}

// Each refusal returns false and leaves the single free frame the only one.
TEST(FramePool, RefusesNullForeignAndOtherTypeFrames) {
    FramePool pool(FRAME_DEPTH, 1);
    FramePool sameType(FRAME_DEPTH, 1);
    FramePool otherType(FRAME_IR, 1);
    Frame onStack{};
    onStack.frameType = FRAME_DEPTH;
    Frame* foreign = sameType.AllocFrame(FRAME_DEPTH);
    Frame* other = otherType.AllocFrame(FRAME_IR);
    ASSERT_TRUE(foreign && other);
    Fill(foreign);

    EXPECT_FALSE(pool.RecycleFrame(nullptr));
    EXPECT_FALSE(pool.RecycleFrame(&onStack));
    EXPECT_FALSE(pool.RecycleFrame(foreign));
    EXPECT_FALSE(pool.RecycleFrame(other));
    EXPECT_EQ(pool.FreeCount(), 1u);
    EXPECT_EQ(foreign->frameIndex, 7u);  // a refused frame is left untouched
}

// A user that overwrote the buffer fields must not make the clear write past the buffer.
TEST(FramePool, RecycleRestoresTheBufferFieldsBeforeClearing) {
    FramePool pool(FRAME_DEPTH, 1);
    Frame* frame = pool.AllocFrame(FRAME_DEPTH);
    ASSERT_NE(frame, nullptr);
    uint8_t* const data = frame->data;
    // Claims ten times the real capacity; the recycle must put back 614400 and the original
    // pointer before clearing.
    frame->capacity = 10 * 614400;
    EXPECT_TRUE(pool.RecycleFrame(frame));
    EXPECT_EQ(frame->capacity, 614400u);
    EXPECT_EQ(static_cast<uint8_t*>(frame->data), data);
}

// Frames still held when the pool goes are freed with it (the leak check of the sanitizer
// build reports them otherwise).
TEST(FramePool, DestroyingThePoolFreesHeldFrames) {
    auto pool = std::make_unique<FramePool>(FRAME_COLOR, 2);
    ASSERT_NE(pool->AllocFrame(FRAME_COLOR), nullptr);
    ASSERT_NE(pool->AllocFrame(FRAME_COLOR), nullptr);
    // Releases the pool with both frames still held.
    pool.reset();
}

// A pool of zero frames reports a count of 0 and hands out nothing.
TEST(FramePool, EmptyPoolGivesNothing) {
    FramePool pool(FRAME_DEPTH, 0);
    EXPECT_EQ(pool.Count(), 0u);
    EXPECT_EQ(pool.AllocFrame(FRAME_DEPTH), nullptr);
}

}  // namespace
