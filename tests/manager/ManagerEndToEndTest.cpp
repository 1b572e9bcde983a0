// The manager against simulated cameras on loopback, with the real ToF plug-in and the
// shipped product profiles in the build tree's module folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CameraSim.h"
#include "DeviceManager.h"
#include "Eventually.h"
#include "HotplugRecorder.h"
#include "KitLogPath.h"
#include "LogCapture.h"
#include "TempDir.h"

namespace managertest {
namespace {

// Bound for every wait on the simulated cameras, well above the one-second discovery merge.
constexpr auto kBound = std::chrono::seconds(15);
// Product name the shipped profiles give the simulated camera; its URI is this name, a colon, then
// the serial number.
const std::string kProduct = "Torvane-ToF-11";

// Discovery merges once a second, so the cameras get a longer bound.
bool Eventually(const std::function<bool()>& condition) { return testsupport::Eventually(condition, kBound); }

// Each test gets a started manager over the build tree's module folder and owns the simulated
// cameras it starts.
class ManagerEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat info {};
        // An ASSERT failing in SetUp skips the test body, so a missing plug-in fails here rather
        // than as a camera that never opens.
        ASSERT_EQ(stat(KIT_MODULE_DIR "/Drivers/libhalden_tof.so", &info), 0) << "the ToF plug-in is not built";
        // Set before the manager is made, so the plug-in writes its logs into this test's
        // temporary folder; cleared again in TearDown.
        g_logPath = pluginLogs.Path();
        manager = std::make_unique<DeviceManager>(KIT_MODULE_DIR);
        ASSERT_FALSE(manager->IsProductProfileEmpty());
        // The callback is in place before Start, so the first appearance is not missed.
        manager->SetHotPlugStatusCallback(&HotplugRecorder::Callback, &reports);
        manager->Start();
    }
    void TearDown() override {
        // The manager goes first, closing its devices while the simulated cameras still answer;
        // only then are the cameras stopped.
        manager.reset();
        for (auto& camera : cameras) camera->Stop();
        g_logPath.clear();
    }

    // Cameras are held by unique_ptr, so the reference returned stays valid when later cameras
    // grow the vector.
    camsim::CameraSim& StartCamera(const std::string& ip, const std::string& sn, const std::string& alias = "") {
        camsim::CameraOptions options;
        options.ip = ip;
        options.serialNumber = sn;
        options.alias = alias;
        cameras.push_back(std::make_unique<camsim::CameraSim>(options));
        // A camera that fails to start fails the test but still returns, so the caller's own waits
        // report what follows.
        EXPECT_TRUE(cameras.back()->Start());
        return *cameras.back();
    }
    // Starts a camera and waits until the manager has reported it.
    camsim::CameraSim& AppearedCamera(const std::string& ip, const std::string& sn, const std::string& alias = "") {
        // Counting the appearances before the start makes the wait look for a new one, not for an
        // earlier camera's report.
        const size_t before = reports.Of(MessageAdded).size();
        camsim::CameraSim& camera = StartCamera(ip, sn, alias);
        EXPECT_TRUE(Eventually([&] { return reports.Of(MessageAdded).size() > before; }));
        return camera;
    }
    BaseDevice* Open(const std::string& ip) {
        int status = 0;
        BaseDevice* device = manager->OpenDeviceByIP(ip.c_str(), status);
        EXPECT_EQ(status, 0);
        return device;
    }
    // The first group after an open comes within a second on an idle machine, later on a busy
    // one: a wait that found none (-11) is tried again, for up to ten waits.
    static int WaitForFrames(BaseDevice& device, uint16_t waitMs = 1000) {
        constexpr int kNoneCame = -11;
        FrameReady ready = 0;
        int result = device.GetFrameReady(waitMs, &ready);
        for (int i = 1; i < 10 && result == kNoneCame; ++i) result = device.GetFrameReady(waitMs, &ready);
        return result;
    }

    testsupport::LogCapture log;
    testsupport::TempDir pluginLogs;
    HotplugRecorder reports;
    std::vector<std::unique_ptr<camsim::CameraSim>> cameras;
    std::unique_ptr<DeviceManager> manager;
};

TEST_F(ManagerEndToEnd, CameraThatAppearsIsListedAndReported) {
    AppearedCamera("127.0.0.2", "SIM0001", "front");
    EXPECT_EQ(manager->GetCameraCount(), 1u);
    QlDeviceInfo info{};
    ASSERT_EQ(manager->GetDeviceInfo(&info, 0), 0);
    EXPECT_EQ(std::string(info.productName), kProduct);
    EXPECT_EQ(std::string(info.uri), kProduct + ":SIM0001");
    EXPECT_STREQ(info.alias, "front");
    EXPECT_STREQ(info.serialNumber, "SIM0001");
    EXPECT_STREQ(info.ip, "127.0.0.2");
    EXPECT_EQ(int(info.status), QlDeviceAvailable);
    const auto added = reports.Of(MessageAdded);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].serialNumber, "SIM0001");
    EXPECT_EQ(added[0].status, QlDeviceAvailable);
}

TEST_F(ManagerEndToEnd, OpenedCameraThatLeavesIsReportedAndItsFramesFail) {
    camsim::CameraSim& camera = AppearedCamera("127.0.0.2", "SIM0001");
    BaseDevice* device = Open("127.0.0.2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaitForFrames(*device), 0);
    camera.SetAnnouncedState(camsim::AnnouncedState::Leaving);
    ASSERT_TRUE(Eventually([&] { return reports.Of(MessageRemoved).size() == 1; }));
    EXPECT_EQ(reports.Of(MessageRemoved)[0].status, QlDeviceGone);
    // A lost device fails its frame wait with -1; 100 ms waits keep the ten tries short.
    EXPECT_EQ(WaitForFrames(*device, 100), -1);
    EXPECT_TRUE(manager->CheckDevicePtrVaild(device));
    EXPECT_EQ(manager->GetCameraCount(), 0u);
}

TEST_F(ManagerEndToEnd, UnopenedCameraThatLeavesIsNoLongerListedAndNotReported) {
    camsim::CameraSim& camera = AppearedCamera("127.0.0.2", "SIM0001");
    camera.SetAnnouncedState(camsim::AnnouncedState::Leaving);
    ASSERT_TRUE(Eventually([&] { return manager->GetCameraCount() == 0; }));
    // Destroying the manager makes sure that no removal report is still on its way before the list
    // is checked.
    manager.reset();  // every report has returned
    EXPECT_TRUE(reports.Of(MessageRemoved).empty());
}

TEST_F(ManagerEndToEnd, StalledHeartbeatRemovesTheCameraAndStopsItsFrames) {
    camsim::CameraSim& camera = AppearedCamera("127.0.0.2", "SIM0001");
    BaseDevice* device = Open("127.0.0.2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaitForFrames(*device), 0);
    camera.StallHeartbeat(true);
    ASSERT_TRUE(Eventually([&] { return reports.Of(MessageRemoved).size() == 1; }));
    EXPECT_TRUE(log.Contains("<SIM0001> heartBeatMissCount 1"));
    EXPECT_TRUE(log.Contains("<SIM0001> remove"));
    EXPECT_EQ(WaitForFrames(*device, 100), -1) << "gone, not merely stopped";
    EXPECT_TRUE(manager->CheckDevicePtrVaild(device));
}

TEST_F(ManagerEndToEnd, CameraOutsideTheHostSubnetsIsRefusedAndItsAddressesTold) {
    ASSERT_EQ(std::system("ip addr add 10.9.0.5/32 dev lo"), 0);
    AppearedCamera("10.9.0.5", "SIM0005");
    int status = 0;
    EXPECT_EQ(manager->OpenDeviceByIP("10.9.0.5", status), nullptr);
    // A refused open returns no device and puts -106 in status.
    EXPECT_EQ(status, -106);
    char data[40] = "10.9.0.5";
    ASSERT_EQ(manager->GetProperty("Py_IPNotMatchByIP", data, sizeof(data)), 0);
    EXPECT_STREQ(data + 8, "10.9.0.5");
    EXPECT_STREQ(data + 24, "127.0.0.1");
}

TEST_F(ManagerEndToEnd, TwoHandlesByIPOneDeviceAndItCountsAsOpenedByURI) {
    AppearedCamera("127.0.0.2", "SIM0001", "front");
    BaseDevice* first = Open("127.0.0.2");
    ASSERT_NE(first, nullptr);
    // A second open by IP returns the same device, not a new one.
    EXPECT_EQ(Open("127.0.0.2"), first);
    // The API refuses a second open by URI or alias with -103 on this answer.
    EXPECT_TRUE(manager->checkOpenedByURI((kProduct + ":SIM0001").c_str()));
    EXPECT_TRUE(manager->checkOpenedByAlias("front"));
    EXPECT_EQ(WaitForFrames(*first), 0);
}

TEST_F(ManagerEndToEnd, OpenCloseAndReopen) {
    AppearedCamera("127.0.0.2", "SIM0001");
    BaseDevice* device = Open("127.0.0.2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(WaitForFrames(*device), 0);
    manager->ReleaseDevice(device);
    // Once released, the handle is invalid, unlike the handle of a camera that was lost.
    EXPECT_FALSE(manager->CheckDevicePtrVaild(device));
    // The released camera is listed again once discovery hears it.
    ASSERT_TRUE(Eventually([&] { return manager->GetCameraCount() == 1; }));
    BaseDevice* again = Open("127.0.0.2");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(WaitForFrames(*again), 0);
    // Closing and reopening the camera brings no second appearance report.
    EXPECT_EQ(reports.Of(MessageAdded).size(), 1u);
}

}  // namespace
}  // namespace managertest
