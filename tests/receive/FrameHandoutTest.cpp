/*
 * Tests the ToF receive path's handout of frames through the fixture's plug-in tof and its clock
 * value now, which the tests advance by hand. PublishGroup queues a depth and an IR frame with
 * their own pixels, announces the group and waits until the grouping has taken them; Prepare then
 * waits for a group and reports its ready bits, after which GetFrame hands out a copy of each kind
 * once. The tests cover the 1000 ms staleness limit, refusal codes, the cap on timeout log lines
 * and ending a waiting request. SetUp calls Init and TearDown Close, so a test that re-inits
 * closes first.
 */
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "ReceiveFixture.h"
#include "Residency.h"

namespace receivetest {
namespace {

using std::chrono::milliseconds;

// Bound for the grouping to take queued frames.
constexpr milliseconds kWait{2000};

// Frame is packed: its fields are compared by value, never bound to a reference.
template <typename T>
T Val(T value) {
    // Returns a copy, so EXPECT_EQ binds its reference to a temporary and not to a packed field.
    return value;
}

// A plug-in frame with its own pixels, as a decoder would queue it.
struct PlugInFrame {
    PlugInFrame(FrameType type, PixelFormat format, uint32_t bytesPerPixel, uint32_t index, HasFrameType mask,
                uint8_t fill)
        : pixels(kWidth * kHeight * bytesPerPixel, fill) {
        // Zeroes every field before the ones the tests read are set.
        frame = Frame{};
        frame.frameIndex = index;
        frame.frameType = type;
        frame.pixelFormat = format;
        frame.data = pixels.data();
        frame.length = static_cast<uint32_t>(pixels.size());
        frame.capacity = frame.length;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.hasFrameType = mask;
        frame.timestamp = 777;
    }
    static constexpr uint16_t kWidth = 4;
    static constexpr uint16_t kHeight = 2;
    std::vector<uint8_t> pixels;
    Frame frame;
};

class FrameHandoutTest : public ReceiveFixture {
protected:
    void SetUp() override { ASSERT_EQ(path->Init(), 0); }
    void TearDown() override { path->Close(); }

    // Queues a depth and an IR frame of one data frame and announces them; returns once
    // the grouping has taken both.
    void PublishGroup(uint32_t index) {
        const HasFrameType mask = HAS_DEPTH_FRAME | HAS_IR_FRAME;
        frames.emplace_back(std::make_unique<PlugInFrame>(FRAME_DEPTH, PIXEL_FORMAT_DEPTH_MM16, 2, index, mask, 0x11));
        frames.emplace_back(std::make_unique<PlugInFrame>(FRAME_IR, PIXEL_FORMAT_GRAY8, 1, index, mask, 0x22));
        // Depth is queued before IR, so IR is the last one the grouping takes.
        tof.QueueFrame(&frames[frames.size() - 2]->frame);
        tof.QueueFrame(&frames.back()->frame);
        ASSERT_NE(tof.consumer, nullptr);
        // Announces the group through the consumer the plug-in got at construction; the assert
        // above avoids a null call.
        tof.consumer->SetSingleFrameReady(mask);
        ASSERT_TRUE(tof.WaitUntilDrained(FRAME_IR, kWait));
    }

    int Prepare(unsigned short waitMs, FrameReady* ready) { return path->PrepareNextFrame(waitMs, ready); }

    // Kept for the whole test so the queued frame pointers stay valid.
    std::vector<std::unique_ptr<PlugInFrame>> frames;
};

TEST_F(FrameHandoutTest, PlugInGetsTheCommandSetSyncAndPreprocessingAtConstruction) {
    EXPECT_EQ(tof.control, control.get());
    EXPECT_NE(tof.consumer, nullptr);
    EXPECT_EQ(tof.preProcess, preProcess);
    EXPECT_EQ(path->GetPreProcess(), preProcess);
}

TEST_F(FrameHandoutTest, FrameIsHandedOutOnce) {
    PublishGroup(1);
    FrameReady ready = 0;
    ASSERT_EQ(Prepare(2000, &ready), 0);
    EXPECT_EQ(ready, FRAME_READY_DEPTH | FRAME_READY_IR);
    // Returned counts the frames given back to the plug-in.
    EXPECT_EQ(tof.Returned(), 2);  // the group's frames went back to the plug-in

    Frame ir{};
    ASSERT_EQ(path->GetFrame(FRAME_IR, &ir), 0);
    EXPECT_EQ(Val(ir.frameType), FRAME_IR);
    EXPECT_EQ(Val(ir.frameIndex), 1u);
    EXPECT_EQ(Val(ir.width), PlugInFrame::kWidth);
    EXPECT_EQ(Val(ir.timestamp), 777u);
    ASSERT_EQ(Val(ir.length), 8u);
    // A different address shows the device copied the pixels.
    EXPECT_NE(Val(ir.data), frames.back()->pixels.data());  // the device's own copy
    EXPECT_EQ(std::vector<uint8_t>(ir.data, ir.data + ir.length), frames.back()->pixels);

    Frame again{};
    // -4 refuses both a second take and a kind outside the group; a null output gives -5.
    EXPECT_EQ(path->GetFrame(FRAME_IR, &again), -4);
    EXPECT_EQ(path->GetFrame(FRAME_CONFIDENCE, &again), -4);  // not in the group
    Frame depth{};
    EXPECT_EQ(path->GetFrame(FRAME_DEPTH, &depth), 0);
    EXPECT_EQ(path->GetFrame(FRAME_DEPTH, nullptr), -5);
}

TEST_F(FrameHandoutTest, InvalidKindsAreRefused) {
    // Raw values 2 and 9 and both colour kinds are refused with -4, and the log names the numeric
    // type.
    for (FrameType type : {static_cast<FrameType>(2), FRAME_COLOR, FRAME_DEPTH_IN_COLOR, static_cast<FrameType>(9)}) {
        log.Mark();
        Frame out{};
        EXPECT_EQ(path->GetFrame(type, &out), -4);
        EXPECT_TRUE(log.Contains("frameType:" + std::to_string(type) + " is invalid")) << log.Text();
    }
}

TEST_F(FrameHandoutTest, FrameTakenMoreThan1000msAfterThePrepareIsStale) {
    PublishGroup(1);
    FrameReady ready = 0;
    ASSERT_EQ(Prepare(2000, &ready), 0);

    // At 1000 ms the take still succeeds; at 1500 ms it gives -23 but fills the frame and logs the
    // gap, so the limit is strictly over 1000.
    now += 1000;
    Frame depth{};
    EXPECT_EQ(path->GetFrame(FRAME_DEPTH, &depth), 0);
    now += 500;
    Frame ir{};
    EXPECT_EQ(path->GetFrame(FRAME_IR, &ir), -23);
    EXPECT_EQ(Val(ir.frameType), FRAME_IR);  // still filled in
    EXPECT_EQ(Val(ir.width), PlugInFrame::kWidth);
    EXPECT_TRUE(log.Contains("difftime 1500")) << log.Text();
}

TEST_F(FrameHandoutTest, GroupPublishedMoreThan1000msAgoGivesNoReadyBits) {
    PublishGroup(1);
    // 1200 ms between publishing and preparing gives -23, clears the ready bits from 0xFF and
    // leaves nothing to take.
    now += 1200;
    FrameReady ready = 0xFF;
    EXPECT_EQ(Prepare(2000, &ready), -23);
    EXPECT_EQ(ready, 0u);
    Frame depth{};
    EXPECT_EQ(path->GetFrame(FRAME_DEPTH, &depth), -4);
}

TEST_F(FrameHandoutTest, RefusalsBeforeWaiting) {
    FrameReady ready = 0xFF;
    path->SetStream(false);
    EXPECT_EQ(Prepare(0, &ready), -108);
    EXPECT_EQ(ready, 0u);

    ready = 0xFF;
    path->SetConnectStatus(false);
    // With the stream still off, a lost camera gives -1, so the connection is checked before the
    // stream.
    EXPECT_EQ(Prepare(0, &ready), -1);
    EXPECT_EQ(ready, 0u);
    EXPECT_EQ(Prepare(0, nullptr), -5);
}

TEST_F(FrameHandoutTest, TimeoutLineIsLimitedToThreeInARow) {
    auto timeoutLines = [this] {
        const std::string text = log.Text();
        int n = 0;
        // Counts every occurrence of the timeout line in the log.
        for (size_t at = text.find(">  timeout"); at != std::string::npos; at = text.find(">  timeout", at + 1)) ++n;
        return n;
    };
    FrameReady ready = 0;
    // Five zero-wait timeouts each return -11, but only three lines are logged.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Prepare(0, &ready), -11);
    EXPECT_EQ(timeoutLines(), 3);

    PublishGroup(1);
    ASSERT_EQ(Prepare(2000, &ready), 0);
    EXPECT_EQ(Prepare(0, &ready), -11);
    EXPECT_EQ(timeoutLines(), 4);  // a fresh group starts the count again
}

TEST_F(FrameHandoutTest, FailedIntrinsicsStillStartTheGrouping) {
    path->Close();
    // The plug-in's intrinsics result is passed out by Init, yet grouping still runs once
    // streaming is turned on.
    tof.intrinsicResult = -3;
    EXPECT_EQ(path->Init(), -3);
    path->SetStream(true);
    PublishGroup(1);
    FrameReady ready = 0;
    EXPECT_EQ(Prepare(2000, &ready), 0);
    EXPECT_EQ(ready, FRAME_READY_DEPTH | FRAME_READY_IR);
}

// A waiting request ends at once when the stream stops, the camera leaves or the path
// closes; a real-time bound with slack, far below the request's own wait.
struct WakeCase {
    const char* name;
    void (*wake)(ImageProc_ToF&);
    int result;
};

TEST_F(FrameHandoutTest, WaitingRequestEndsAtOnce) {
    const WakeCase cases[] = {
        {"stream stop", [](ImageProc_ToF& p) { p.SetStream(false); }, -108},
        {"camera leaves", [](ImageProc_ToF& p) { p.SetConnectStatus(false); }, -1},
        {"close", [](ImageProc_ToF& p) { p.Close(); }, -108},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-inits each case, since the close case leaves the path closed; Init's result is not
        // checked.
        path->Init();
        path->SetStream(true);
        const auto start = std::chrono::steady_clock::now();
        auto waiting = std::async(std::launch::async, [this] {
            FrameReady ready = 0;
            return Prepare(5000, &ready);
        });
        // The sleep lets the request start waiting; its wait is 5000 ms, so ending within 1000 ms
        // shows the wake ended it.
        std::this_thread::sleep_for(milliseconds(50));
        c.wake(*path);
        ASSERT_EQ(waiting.wait_for(milliseconds(1000)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), c.result);
        EXPECT_LT(std::chrono::steady_clock::now() - start, milliseconds(1000));
    }
}

TEST_F(FrameHandoutTest, RecycleCacheDropsThePlugInsFrames) {
    path->RecycleCache();
    EXPECT_EQ(tof.recycleCacheCalls, 1);
}

// The device's frames are sized for the largest image a camera may send; a page of them
// takes memory only once a copy reaches it.
TEST(FrameHandoutMemory, FramesTakeNoMemoryBeforeACopyReachesThem) {
    // Two kinds with their pixel format, mask bit and capacity in bytes, the serial, and a clock
    // that always returns 0.
    FrameHandout handout(
        {{FRAME_COLOR, PIXEL_FORMAT_BGR, 0x04, 5760000}, {FRAME_DEPTH, PIXEL_FORMAT_DEPTH_MM16, 0x01, 614400}}, "SN0",
        [] { return uint64_t{0}; });
    Frame* colour = handout.Destination(FRAME_COLOR);
    Frame* depth = handout.Destination(FRAME_DEPTH);
    ASSERT_TRUE(colour && depth);
    EXPECT_EQ(colour->capacity, 5760000u);
    // No page is resident before anything is written.
    EXPECT_EQ(ResidentPages(colour->data, colour->capacity), 0u);
    EXPECT_EQ(ResidentPages(depth->data, depth->capacity), 0u);
    const size_t vga = 640 * 480 * 3;
    // Writes one VGA colour image, 921600 bytes; the rest stays unbacked and reads as zero.
    std::memset(colour->data, 1, vga);
    EXPECT_EQ(ResidentPages(colour->data + vga, colour->capacity - vga), 0u);
    EXPECT_TRUE(AllEqual(colour->data + vga, colour->data + colour->capacity, 0));
}

}  // namespace
}  // namespace receivetest
