// Cameras that fall silent for good, and cameras that come back as another product: which
// records the list lets go of, and when.
#include <atomic>
#include <chrono>
#include <future>

#include "Eventually.h"
#include "ManagerFixture.h"

namespace managertest {
namespace {

using namespace std::chrono_literals;

const std::string kForgotten = "<SN1> no udp for 30 s: forgotten";

// Discovery's clock is the test's: silence passes at once.
class Forget : public ManagerFixture {
protected:
    Forget() {
        manager->Discovery().SetClock([this] { return now.load(); });
    }
    void Wait(std::chrono::seconds span) { now = now.load() + span; }
    void SilentForGood(const std::string& sn) {
        FallSilent(sn);
        Wait(EnumSocketDevice::kForgetAfter * 2);
    }

    // Whether a report of this kind carried the URI; reports come in no fixed order.
    bool Reported(int message, const std::string& uri) const {
        for (const auto& entry : reports.Of(message)) {
            if (entry.uri == uri) return true;
        }
        return false;
    }

    std::atomic<EnumSocketDevice::TimePoint> now{std::chrono::steady_clock::now()};
};

TEST_F(Forget, SilentCamerasLeaveTheListAndOneHeardAgainIsNew) {
    Appear("SN1", "127.0.0.2");
    Appear("SN2", "127.0.0.3");
    FallSilent("SN1");
    FallSilent("SN2");
    for (int i = 0; i < 3; ++i) Pass();
    EXPECT_EQ(manager->GetCameraCount(), 0u);
    Wait(EnumSocketDevice::kForgetAfter);
    Pass();
    EXPECT_TRUE(log.Contains(kForgotten));
    EXPECT_TRUE(log.Contains("<SN2> no udp for 30 s: forgotten"));
    Appear("SN1", "127.0.0.2");
    // The whole list is the one record now.
    QlDeviceInfo info{};
    EXPECT_EQ(manager->GetDeviceInfo(&info, 1), -15);
    EXPECT_TRUE(log.Contains("Index 1 >= count 1"));
    ASSERT_EQ(manager->GetDeviceInfo(&info, 0), 0);
    EXPECT_STREQ(info.serialNumber, "SN1");
    // Reported as new: appearances only, two for SN1.
    ASSERT_TRUE(reports.WaitFor(3));
    Shutdown();
    EXPECT_EQ(reports.Of(MessageAdded).size(), 3u);
    EXPECT_TRUE(reports.Of(MessageRemoved).empty());
}

// A camera opened, lost and still held by the application: its record stays, with the handle
// valid, until the device is closed; then it is forgotten and a return is a new camera.
TEST_F(Forget, RecordWithADeviceStaysUntilTheDeviceIsReleased) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    ASSERT_NE(device, nullptr);
    SilentForGood("SN1");
    Pass();  // heartbeats still answer
    Camera("SN1").heartbeatResult = -104;
    Pass();
    Pass();  // lost: closed, kept
    Wait(EnumSocketDevice::kForgetAfter);
    Pass();
    EXPECT_TRUE(manager->CheckDevicePtrVaild(device));
    EXPECT_FALSE(log.Contains(kForgotten));
    manager->ReleaseDevice(device);
    Pass();
    EXPECT_TRUE(log.Contains(kForgotten));
    Appear("SN1", "127.0.0.2");
    ASSERT_TRUE(reports.WaitFor(3));
    EXPECT_EQ(reports.Of(MessageAdded).size(), 2u);
}

// An open still talking to the camera keeps its record, which it takes the device into.
TEST_F(Forget, RecordOfAnOpenUnderWayStays) {
    Appear("SN1", "127.0.0.2");
    Camera("SN1").onOpen = [this] {
        EXPECT_TRUE(ReturnsMeanwhile([this] {
            SilentForGood("SN1");
            Pass();
        }));
    };
    BaseDevice* device = OpenByIP("127.0.0.2");
    Camera("SN1").onOpen = nullptr;
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(manager->CheckDevicePtrVaild(device));
    EXPECT_TRUE(manager->checkOpenedByURI("Test:SN1"));
    EXPECT_FALSE(log.Contains(kForgotten));
}

// A heartbeat still out when the application closes the camera, which then stays silent: the
// record the heartbeat's answer goes to stays until the answer is in.
TEST_F(Forget, RecordOfAHeartbeatOutStaysUntilItsAnswer) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    Camera("SN1").heartbeatResult = -104;
    Camera("SN1").onHeartbeat = [answered] { answered.wait_for(20s); };
    Pass();  // its heartbeat is left out
    manager->ReleaseDevice(device);
    SilentForGood("SN1");
    Pass();
    EXPECT_FALSE(log.Contains(kForgotten));
    answer.set_value();
    EXPECT_TRUE(testsupport::Eventually([&] {
        Pass();
        return log.Contains(kForgotten);
    }));
    EXPECT_FALSE(log.Contains("heartBeatMissCount"));
}

using ProductChange = Forget;

TEST_F(ProductChange, CameraWithoutADeviceIsListedAsTheNewProduct) {
    Appear("SN1", "127.0.0.2");
    AnnounceType("SN1", 0x12);
    Pass();
    ASSERT_TRUE(reports.WaitFor(2));
    EXPECT_TRUE(Reported(MessageAdded, "TestColour:SN1"));
    EXPECT_TRUE(reports.Of(MessageRemoved).empty());
    EXPECT_EQ(manager->GetCameraCount(), 1u);
    int status = 0;
    EXPECT_EQ(manager->OpenDeviceByURI("Test:SN1", status), nullptr);
    EXPECT_EQ(status, -15);
    BaseDevice* device = manager->OpenDeviceByURI("TestColour:SN1", status);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceInfo().deviceType, 0x12);
}

// Opened as the old product: it stays that product, lost and found again included, for every
// open beside its handle; once the device is released the next announcement makes the new one.
TEST_F(ProductChange, CameraWithADeviceKeepsItsProductUntilReleased) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    ASSERT_NE(device, nullptr);
    AnnounceType("SN1", 0x12);
    Pass();
    EXPECT_EQ(OpenByIP("127.0.0.2"), device);
    EXPECT_TRUE(manager->checkOpenedByURI("Test:SN1"));
    int status = 0;
    EXPECT_EQ(manager->OpenDeviceByURI("TestColour:SN1", status), nullptr);
    EXPECT_EQ(status, -15);

    Camera("SN1").heartbeatResult = -104;  // lost, then heard again
    Pass();
    Pass();
    Camera("SN1").heartbeatResult = 0;
    Pass();
    EXPECT_EQ(OpenByIP("127.0.0.2"), device);
    EXPECT_EQ(device->GetDeviceInfo().deviceType, 0x11);

    manager->ReleaseDevice(device);
    Pass();
    ASSERT_TRUE(testsupport::Eventually([&] { return Reported(MessageAdded, "TestColour:SN1"); }));
    BaseDevice* colour = manager->OpenDeviceByURI("TestColour:SN1", status);
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetDeviceInfo().deviceType, 0x12);
    EXPECT_TRUE(log.Contains("<SN1> deviceType:0x11 -> 0x12: a new product"));
}

}  // namespace
}  // namespace managertest
