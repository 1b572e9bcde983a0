// A camera that comes back, one main-loop pass at a time: through camera states 3 and 4, and at
// a new camera or host address.
#include <future>
#include <string>
#include <thread>

#include "ManagerFixture.h"
#include "TransferRecord.h"
#include "Upgrade.h"

namespace managertest {
namespace {

// An opened camera that announces state 3 or 4 outside any transfer may be restarting: it
// stays opened and gets its heartbeats, which find it lost if it went.
class OpenedAnnouncing : public ManagerFixture, public ::testing::WithParamInterface<int> {};

TEST_P(OpenedAnnouncing, StaysOpenedWithItsHeartbeatsWhichFindItLost) {
    const auto state = static_cast<int8_t>(GetParam());
    Appear("SN1", "127.0.0.2");
    ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
    Hear("SN1", "127.0.0.2", state);
    Pass();
    Pass();
    EXPECT_TRUE(manager->checkOpenedByURI("Test:SN1"));
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 2);
    EXPECT_TRUE(
        log.Contains("<SN1> camerastate " + std::to_string(state) + " while opened: watched by its heartbeats"));

    Camera("SN1").heartbeatResult = -104;
    Pass();
    Pass();
    ASSERT_TRUE(reports.WaitFor(2));
    ASSERT_EQ(reports.Of(MessageRemoved).size(), 1u);
    // Back in its normal state it is reported appearing again.
    Camera("SN1").heartbeatResult = 0;
    Hear("SN1", "127.0.0.2", 0);
    Pass();
    ASSERT_TRUE(reports.WaitFor(3));
    EXPECT_EQ(reports.Of(MessageAdded).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(States, OpenedAnnouncing, ::testing::Values(3, 4),
                         [](const auto& info) { return "State" + std::to_string(info.param); });

// From the moment the device hands its camera to a transfer, states 3 and 4 are the transfer's,
// as ever: state 3 makes an upgrade-waiting camera, which wakes the controller of the transfer
// once it is recorded, and state 4 a camera in state 4.
struct HandOverRow {
    const char* name;
    int8_t state;
    QlDeviceStatus status;
    bool wakesTheController;
};

class AnnouncedDuringAHandOver : public ManagerFixture, public ::testing::WithParamInterface<HandOverRow> {
protected:
    ~AnnouncedDuringAHandOver() override { Upgrade::Release(); }
};

TEST_P(AnnouncedDuringAHandOver, ChangesWhatItChangedBefore) {
    const HandOverRow& row = GetParam();
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    std::promise<void> begun;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Camera("SN1").onUpgrade = [&] {
        begun.set_value();
        released.wait();
    };
    kitCaller = std::thread([device] { device->StartUpgradeFirmWare("dir/fw.img"); });
    begun.get_future().wait();

    // Heard before the transfer is recorded.
    Hear("SN1", "127.0.0.2", row.state);
    Pass();
    QlDeviceInfo info{};
    ASSERT_EQ(manager->GetDeviceInfo(&info, 0), 0);
    EXPECT_EQ(int(info.status), row.status);  // a copy: the field is packed
    EXPECT_FALSE(log.Contains("SetDetectParams_P"));
    manager->SetUpgradeState(transferrecord::kFirmware);
    Pass();
    EXPECT_EQ(log.Contains("SetDetectParams_P"), row.wakesTheController);
    EXPECT_FALSE(log.Contains("while opened"));
    release.set_value();
    kitCaller.join();
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 0);
}

INSTANTIATE_TEST_SUITE_P(States, AnnouncedDuringAHandOver,
                         ::testing::Values(HandOverRow{"State3", 3, QlUpgradeUnconnected, true},
                                           HandOverRow{"State4", 4, QlDeviceCameraState4, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using Return = ManagerFixture;

// One serial number heard from two addresses: the opened camera keeps the address its device
// is connected to, and its answered heartbeats keep it opened.
TEST_F(Return, AnOpenedCameraKeepsItsAddressesAndAnAddressChangeAloneIsNoLoss) {
    Appear("SN1", "127.0.0.2");
    ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
    for (int i = 0; i < 4; ++i) {
        Hear("SN1", i % 2 == 0 ? "127.0.0.3" : "127.0.0.2", 0, "", i % 2 == 0 ? "127.0.0.7" : "127.0.0.1");
        Pass();
    }
    QlDeviceInfo info{};
    ASSERT_EQ(manager->GetDeviceInfo(&info, 0), 0);
    EXPECT_STREQ(info.ip, "127.0.0.2");
    EXPECT_EQ(int(info.status), QlDeviceOpened);
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 4);
    EXPECT_EQ(Camera("SN1").Count("Close"), 0);
    EXPECT_FALSE(log.Contains("<SN1> ip:"));
    EXPECT_TRUE(log.Contains("<SN1> announced at 127.0.0.3 from 127.0.0.7: 127.0.0.2 and 127.0.0.1 kept"));
    Shutdown();
    EXPECT_TRUE(reports.Of(MessageRemoved).empty());
}

// The camera took a new address: its loss carries the address its device was connected to; the
// record then follows the camera, is listed once the host address that faces the camera is
// known again, and an open gives the kept device the new addresses before it connects.
TEST_F(Return, ALostCameraIsOpenedAgainWhereItIsNow) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    Hear("SN1", "127.0.0.3");
    Camera("SN1").heartbeatResult = -104;
    Pass();
    Pass();
    ASSERT_TRUE(reports.WaitFor(2));
    ASSERT_EQ(reports.Of(MessageRemoved).size(), 1u);
    EXPECT_EQ(reports.Of(MessageRemoved)[0].ip, "127.0.0.2");

    Camera("SN1").heartbeatResult = 0;
    Pass();
    EXPECT_TRUE(log.Contains("<SN1> ip: 127.0.0.2 -> 127.0.0.3"));
    EXPECT_TRUE(log.Contains("<SN1> add waits for the host address that faces 127.0.0.3"));
    EXPECT_EQ(manager->GetCameraCount(), 0u);
    int status = 0;
    EXPECT_EQ(manager->OpenDeviceByIP("127.0.0.3", status), nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(log.Contains("<SN1> ip:127.0.0.3 host address unknown until the camera's next announcement"));
    EXPECT_EQ(Camera("SN1").Count("Open"), 1) << "nothing connected to a stale address";

    Pass();
    ASSERT_TRUE(reports.WaitFor(3));
    ASSERT_EQ(reports.Of(MessageAdded).size(), 2u);
    EXPECT_EQ(OpenByIP("127.0.0.3"), device);
    EXPECT_EQ(Camera("SN1").io.load()->deviceIp, "127.0.0.3");
    EXPECT_EQ(Camera("SN1").io.load()->hostIp, "127.0.0.1");
    EXPECT_STREQ(device->GetDeviceInfo().ip, "127.0.0.3");
}

// The host took a new address: the reopen binds it.
TEST_F(Return, AReopenFollowsTheHostAddress) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    Hear("SN1", "127.0.0.2", 0, "", "127.0.0.7");
    Camera("SN1").heartbeatResult = -104;
    Pass();
    Pass();
    Camera("SN1").heartbeatResult = 0;
    Pass();
    ASSERT_TRUE(reports.WaitFor(3));
    EXPECT_EQ(OpenByIP("127.0.0.2"), device);
    EXPECT_EQ(Camera("SN1").io.load()->deviceIp, "127.0.0.2");
    EXPECT_EQ(Camera("SN1").io.load()->hostIp, "127.0.0.7");
}

}  // namespace
}  // namespace managertest
