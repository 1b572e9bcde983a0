/*
 * Tests the device's open, start, stop, close and removal paths against the fixture's scripted
 * transport (`io`), fake plugin (`tof`) and camera script (`camera`). Each test drives the public
 * calls in a set order and then checks the commands the transport saw, the plugin calls, the log
 * lines and the return codes. Several tests clear the transport's record (`ClearSent`) partway
 * through, so later counts cover only the calls made after that point. The device's state carries
 * across calls within a test, so re-opening checks what a close or a failure left behind.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "DeviceFixture.h"
#include "ThreadCount.h"

namespace {

using devicetest::CameraScript;
using devicetest::DeviceFixture;
using devicetest::FakeToF;

class LifecycleTest : public DeviceFixture {
protected:
    // Counts calibration GETs still in the transport's record; the result depends on when that
    // record was last cleared.
    size_t CalibrationReads() { return Sent(CameraScript::kCalibrationCmd, CMDTYPE_GET).size(); }
};

TEST_F(LifecycleTest, OpenConnectsStartsAndDoesTheFirstStartWork) {
    ASSERT_EQ(device->Open(), 0);
    EXPECT_EQ(io->opens, 1);
    EXPECT_TRUE(camera.streamOn);
    EXPECT_TRUE(tof->Called("SetOpenState(1)"));
    EXPECT_TRUE(tof->Called("SetStream(1)"));
    // Open copies all 9 intrinsic and 8 distortion values from the camera into the plugin.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(tof->givenIntrinsic[i], camera.intrinsic[i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(tof->givenDistortion[i], camera.distortion[i]);
    EXPECT_EQ(preProcess->calibrationCalls, 1);
    EXPECT_EQ(CalibrationReads(), 4u);  // intrinsics and distortion, two parts each
    EXPECT_EQ(Sent(CameraScript::kWorkModeCmd, CMDTYPE_GET).size(), 1u);
}

TEST_F(LifecycleTest, SecondOpenAndSecondStartChangeNothing) {
    ASSERT_EQ(device->Open(), 0);
    io->ClearSent();
    // A second Open reports -103 and logs it, but leaves the running connection as it is.
    EXPECT_EQ(device->Open(), -103);
    EXPECT_TRUE(log.Contains("<SN01> has opened"));
    EXPECT_EQ(device->StartStream(), 0);
    EXPECT_TRUE(log.Contains("<SN01> The device image stream has been started. Do not start it again."));
    // Neither the repeated Open nor the repeated StartStream sent anything, because the record was
    // cleared after the first Open.
    EXPECT_TRUE(io->SentCommands().empty());
    EXPECT_EQ(io->opens, 1);
}

TEST_F(LifecycleTest, CloseSendsNoStreamOffAndReopenRedoesTheFirstStart) {
    ASSERT_EQ(device->Open(), 0);
    tof->ClearCalls();
    io->ClearSent();
    EXPECT_EQ(device->Close(), 0);
    // Close tears the connection down without sending a stream-off command; it only tells the
    // plugin.
    EXPECT_TRUE(io->SentCommands().empty());
    EXPECT_EQ(io->shutdowns, 1);
    EXPECT_EQ(io->closes, 1);
    EXPECT_TRUE(tof->Called("SetStream(0)"));
    EXPECT_TRUE(tof->Called("SetOpenState(0)"));
    EXPECT_EQ(device->GetFrameReady(10, nullptr), -108);

    // A second Close still returns 0 but does not close the transport again.
    EXPECT_EQ(device->Close(), 0);
    EXPECT_EQ(io->closes, 1);

    ASSERT_EQ(device->Open(), 0);
    // The first open's reads were cleared before Close, so 4 here means the reopen read the
    // calibration afresh.
    EXPECT_EQ(CalibrationReads(), 4u);
    EXPECT_EQ(preProcess->calibrationCalls, 2);
    EXPECT_EQ(Sent(CameraScript::kWorkModeCmd, CMDTYPE_GET).size(), 1u);
}

TEST_F(LifecycleTest, FailedOpenClosesWhatItOpenedAndTouchesNothingElse) {
    io->openResult = -13;
    EXPECT_EQ(device->Open(), -13);
    EXPECT_TRUE(log.Contains("<SN01> OpenDevice:-13 "));
    // The failed open still closes the transport it opened, once.
    EXPECT_EQ(io->closes, 1);
    EXPECT_FALSE(tof->Called("SetOpenState(1)"));
    EXPECT_TRUE(io->SentCommands().empty());
    EXPECT_EQ(device->GetFrameReady(10, nullptr), -108);
    // Still closed: a later open tries again.
    io->openResult = 0;
    EXPECT_EQ(device->Open(), 0);
}

TEST_F(LifecycleTest, StopTellsTheCameraOnce) {
    ASSERT_EQ(device->Open(), 0);
    io->ClearSent();
    EXPECT_EQ(device->StopStream(), 0);
    // Stop sends exactly one stream SET, whose payload is the single byte 0.
    EXPECT_EQ(Sent(CameraScript::kStreamCmd, CMDTYPE_SET), (std::vector<uint8_t>{0}));
    EXPECT_FALSE(camera.streamOn);
    EXPECT_TRUE(tof->Called("SetStream(0)"));
    FrameReady ready = 0;
    Frame frame{};
    EXPECT_EQ(device->GetFrameReady(10, &ready), -108);
    EXPECT_EQ(device->GetFrame(FRAME_DEPTH, &frame), -108);

    io->ClearSent();
    EXPECT_EQ(device->StopStream(), 0);
    EXPECT_TRUE(log.Contains("<SN01> The device image stream has been stopped. Do not stop it again."));
    EXPECT_TRUE(io->SentCommands().empty());
}

TEST_F(LifecycleTest, StopReturnsThePluginsResult) {
    ASSERT_EQ(device->Open(), 0);
    tof->streamResult = -1;
    // The plugin's failure code is passed through, yet the stream counts as stopped.
    EXPECT_EQ(device->StopStream(), -1);
    EXPECT_FALSE(camera.streamOn);  // the camera is told all the same
    EXPECT_EQ(device->GetFrameReady(10, nullptr), -108);
}

TEST_F(LifecycleTest, FailedStartsLeaveTheStreamOff) {
    // The camera does not confirm stream-on, so Open succeeds but the first-start work does not
    // run.
    camera.confirmStream = false;
    EXPECT_EQ(device->Open(), 0);  // the open reports the connection only
    EXPECT_TRUE(log.Contains("<SN01> ret:-105 is failed."));
    EXPECT_EQ(device->GetFrameReady(10, nullptr), -108);
    EXPECT_EQ(CalibrationReads(), 0u);

    camera.confirmStream = true;
    tof->streamResult = -1;
    EXPECT_EQ(device->StartStream(), -1);
    EXPECT_EQ(device->GetFrameReady(10, nullptr), -108);

    tof->streamResult = 0;
    EXPECT_EQ(device->StartStream(), 0);
    // A later StartStream that succeeds does that first-start work, reading all four calibration
    // parts.
    EXPECT_EQ(CalibrationReads(), 4u);
}

TEST_F(LifecycleTest, OpenOfACameraThatAnswersNothingFailsAndLeavesItClosed) {
    using Sent = testsupport::ScriptedIO::Sent;
    using Reply = testsupport::ScriptedIO::Reply;
    // Sets go out; no get is ever answered.
    io->SetResponder([](const Sent& s) {
        // Answers 0 only to SET commands whose id has bit 0x80 clear; every GET, and any SET with
        // that bit set, gets -104.
        return Reply{s.type == CMDTYPE_SET && (s.cmd & 0x80) == 0 ? 0 : -104, std::nullopt};
    });
    EXPECT_EQ(device->Open(), -104);
    EXPECT_TRUE(log.Contains("<SN01> the camera answered none of the open's commands"));
    EXPECT_EQ(io->closes, 1);
    EXPECT_TRUE(tof->Called("SetOpenState(0)"));
    EXPECT_EQ(CalibrationReads(), 0u);
    EXPECT_EQ(device->GetFrameReady(10, nullptr), -108);

    // Answering again, the camera opens as usual.
    io->SetResponder(camera.Responder());
    EXPECT_EQ(device->Open(), 0);
    EXPECT_EQ(CalibrationReads(), 4u);
}

TEST_F(LifecycleTest, RemovedCameraGivesMinusOneUntilTheNextOpen) {
    ASSERT_EQ(device->Open(), 0);
    // After removal every frame call returns -1, and this overrides the -108 a stopped stream
    // alone would give.
    EXPECT_EQ(device->OnMessage(MessageRemoved), 0);
    FrameReady ready = 0;
    Frame frame{};
    EXPECT_EQ(device->GetFrameReady(10, &ready), -1);
    EXPECT_EQ(device->GetFrame(FRAME_DEPTH, &frame), -1);
    EXPECT_EQ(device->StopStream(), 0);
    EXPECT_EQ(device->GetFrameReady(10, &ready), -1) << "gone wins over a stopped stream";
    EXPECT_EQ(device->GetFrame(FRAME_DEPTH, &frame), -1);
    io->ClearSent();
    // StartStream on a removed camera fails at once without sending any command.
    EXPECT_EQ(device->StartStream(), -1);
    EXPECT_TRUE(io->SentCommands().empty());
    EXPECT_EQ(device->Close(), 0);
    // Close does not clear the removed state; only the next successful Open does.
    EXPECT_EQ(device->GetFrameReady(10, &ready), -1);

    ASSERT_EQ(device->Open(), 0);
    // -11 differs from both -1 and -108: the device is open and streaming again, and no frame was
    // produced within the 10 ms wait.
    EXPECT_EQ(device->GetFrameReady(10, &ready), -11) << "the camera is back";
}

TEST_F(LifecycleTest, HeartbeatFailsOnceTheDataConnectionIsLost) {
    ASSERT_EQ(device->Open(), 0);
    io->ClearSent();
    EXPECT_EQ(device->HeartbeatCheck(), 0);
    // A healthy heartbeat sends exactly one GET of command 0x9C.
    EXPECT_EQ(Sent(0x9C, CMDTYPE_GET).size(), 1u);
    io->ClearSent();
    io->dataLinkLost = true;
    EXPECT_EQ(device->HeartbeatCheck(), -104);
    EXPECT_TRUE(io->SentCommands().empty()) << "decided without asking the camera";
    EXPECT_TRUE(log.Contains("<SN01> the data connection is lost"));
}

// A camera or a host that took a new address: the closed device takes both for its next open;
// an open one keeps those it is connected to.
TEST_F(LifecycleTest, NewAddressesAreTakenOnlyWhileClosed) {
    ASSERT_EQ(device->Open(), 0);
    // While open, new addresses are refused and the device info and transport keep the old ones.
    EXPECT_FALSE(device->TakeAddresses("127.0.0.3", "127.0.0.9"));
    EXPECT_STREQ(device->GetDeviceInfo().ip, "127.0.0.2");
    EXPECT_STREQ(device->GetDeviceInfo().hostIP, "127.0.0.1");
    EXPECT_EQ(io->hostIp, "127.0.0.1");

    ASSERT_EQ(device->Close(), 0);
    EXPECT_TRUE(device->TakeAddresses("127.0.0.3", "127.0.0.9"));
    // Once closed, the new addresses reach both the transport and the device info.
    EXPECT_EQ(io->deviceIp, "127.0.0.3");
    EXPECT_EQ(io->hostIp, "127.0.0.9");
    const DeviceInfo info = device->GetDeviceInfo();
    EXPECT_STREQ(info.ip, "127.0.0.3");
    EXPECT_STREQ(info.hostIP, "127.0.0.9");
    EXPECT_STREQ(info.serialNumber, "SN01") << "the rest of the record stays";
    ASSERT_EQ(device->Open(), 0);
    FrameReady ready = 0;
    EXPECT_EQ(device->GetFrameReady(10, &ready), -11) << "opened where the camera is now";
}

TEST_F(LifecycleTest, FramesFlowWhenThePluginHasNoIntrinsics) {
    tof->intrinsicResult = -1;
    ASSERT_EQ(device->Open(), 0);
    // Each produced frame carries index 1, the same ready flags and timestamp 77.
    tof->Produce(FRAME_DEPTH, 1, HAS_DEPTH_FRAME | HAS_IR_FRAME, 77);
    tof->Produce(FRAME_IR, 1, HAS_DEPTH_FRAME | HAS_IR_FRAME, 77);
    FrameReady ready = 0;
    ASSERT_EQ(device->GetFrameReady(2000, &ready), 0);
    EXPECT_EQ(ready, FRAME_READY_DEPTH | FRAME_READY_IR);
    // The plugin's frames are all returned by the time GetFrameReady reports ready.
    EXPECT_EQ(tof->Outstanding(), 0);  // the group was copied and given back

    Frame frame{};
    ASSERT_EQ(device->GetFrame(FRAME_DEPTH, &frame), 0);
    EXPECT_EQ(devicetest::Unpacked(frame.frameIndex), 1u);
    EXPECT_EQ(devicetest::Unpacked(frame.timestamp), 77u);
    EXPECT_EQ(devicetest::Unpacked(frame.width), FakeToF::kWidth);
    EXPECT_EQ(frame.data[0], 1);
    // A frame type can be taken once per ready group; asking again, or for a type not in the
    // group, returns -4.
    EXPECT_EQ(device->GetFrame(FRAME_DEPTH, &frame), -4);
    EXPECT_EQ(device->GetFrame(FRAME_IR, &frame), 0);
    EXPECT_EQ(device->GetFrame(FRAME_CONFIDENCE, &frame), -4);
}

TEST_F(LifecycleTest, NoThreadIsLeftAfterClose) {
    // A first thread makes a sanitizer start its own helper thread before we count.
    std::thread([] {}).join();
    const int before = testsupport::ThreadCount();
    ASSERT_EQ(device->Open(), 0);
    EXPECT_GT(testsupport::ThreadCount(), before);
    ASSERT_EQ(device->Close(), 0);
    // The thread count after Close must not exceed the count taken before Open.
    EXPECT_LE(testsupport::ThreadCountSettledAt(before), before);
}

struct WakeCase {
    const char* name;
    // What each case does to the device while another thread waits for a frame.
    std::function<void(BaseDevice&)> action;
    // The code the waiting GetFrameReady must return for that case.
    int result;
};

TEST_F(LifecycleTest, StopCloseAndLeaveEndAWaitingFrameRequestAtOnce) {
    const WakeCase cases[] = {
        {"stop", [](BaseDevice& d) { d.StopStream(); }, -108},
        {"close", [](BaseDevice& d) { d.Close(); }, -108},
        {"leave", [](BaseDevice& d) { d.OnMessage(MessageRemoved); }, -1},
    };
    for (const WakeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh open; the first Close finds the device already open from
        // the previous case or from setup.
        device->Close();
        ASSERT_EQ(device->Open(), 0);
        // The request asks to wait up to 5000 ms, so finishing within the 2 s below shows the
        // action ended it early.
        auto waiting = std::async(std::launch::async, [&] {
            FrameReady ready = 0;
            return device->GetFrameReady(5000, &ready);
        });
        // Whether the request waits already or comes later, it must not wait out its time.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.action(*device);
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_EQ(waiting.get(), c.result);
    }
}

}  // namespace
