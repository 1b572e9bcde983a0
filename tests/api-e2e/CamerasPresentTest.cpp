// The list holds the cameras present: up to 256 at once, cameras silent for 30 s make room for
// new ones, and a camera that comes back as another product is listed as that product once no
// handle holds it.
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CameraPower.h"
#include "E2eSupport.h"
#include "Eventually.h"
#include "ListedCameras.h"

namespace {

using namespace apie2e;

constexpr uint32_t kMaxPresent = 256;
// How long a camera without a device stays known after its last announcement.
constexpr auto kForgetAfter = 30s;
// Discovery merges once a second; the bounds leave room for a loaded sanitizer build.
constexpr auto kListedBound = 15s;

using testsupport::ListedCameraCount;
using testsupport::ListedCameras;

// Waits until the serial number is listed, available, under this URI.
bool ListedAs(const std::string& serial, const std::string& uri) {
    return testsupport::Eventually(
        [&] {
            for (const QlDeviceInfo& info : ListedCameras()) {
                if (serial == info.serialNumber && uri == info.uri && info.status == QlDeviceAvailable) return true;
            }
            return false;
        },
        kListedBound, 50ms);
}

const std::string kToFUri = "Torvane-ToF-11:SIM0001";
const std::string kColourUri = "Torvane-RGBD-12:SIM0001";

using CamerasPresent = KitWithCamera;

TEST_F(CamerasPresent, TwoHundredFiftyCamerasAreAllListed) {
    StartKit(ToFOnlyCamera());
    ASSERT_TRUE(sim->StartCrowd(249, 300ms, false));
    ASSERT_TRUE(testsupport::Eventually([] { return ListedCameraCount() == 250; }, kListedBound, 50ms))
        << ListedCameraCount();
    std::set<std::string> serials;
    for (const QlDeviceInfo& info : ListedCameras()) serials.insert(info.serialNumber);
    EXPECT_EQ(serials.size(), 250u);
}

// More cameras than the bound, all silent for 30 s: a new camera is listed at once, and is
// opened and streams.
TEST_F(CamerasPresent, CamerasSilentForThirtySecondsMakeRoomForANewOne) {
    StartKit(ToFOnlyCamera());
    ASSERT_TRUE(sim->StartCrowd(299, 300ms, false));
    ASSERT_TRUE(testsupport::Eventually([] { return ListedCameraCount() == kMaxPresent; }, kListedBound, 50ms))
        << ListedCameraCount();
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(ListedCameraCount(), kMaxPresent);

    ASSERT_TRUE(sim->StartCrowd(0, 300ms, false));
    sim->SetAnnouncing(false);
    const auto silent = std::chrono::steady_clock::now();
    ASSERT_TRUE(testsupport::Eventually([] { return ListedCameraCount() == 0; }, kListedBound, 50ms))
        << ListedCameraCount();
    std::this_thread::sleep_until(silent + kForgetAfter + 1s);

    camsim::CameraOptions newcomer = ToFOnlyCamera();
    newcomer.ip = "127.0.0.3";
    newcomer.serialNumber = "SIM0002";
    camsim::CameraSim second(newcomer);
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(ListedAs("SIM0002", "Torvane-ToF-11:SIM0002")) << "the new camera was never listed";
    ASSERT_EQ(QL_OpenDeviceByIP("127.0.0.3", &handle), 0);
    EXPECT_TRUE(FramesCome(handle));
    QL_CloseDevice(&handle);
    second.Stop();
}

TEST_F(CamerasPresent, CameraBackAsAnotherProductIsListedAndOpenedAsIt) {
    StartKit(ToFOnlyCamera());
    ASSERT_TRUE(ListedAs("SIM0001", kToFUri));
    sim->SetDeviceTypeAfterRestart(0x12);
    ASSERT_TRUE(testsupport::PowerLossFor(*sim, 1s));
    ASSERT_TRUE(ListedAs("SIM0001", kColourUri)) << "never listed as the colour product";
    QlDeviceHandle refused = nullptr;
    EXPECT_EQ(QL_OpenDeviceByUri(kToFUri.c_str(), &refused), -15);
    ASSERT_EQ(QL_OpenDeviceByUri(kColourUri.c_str(), &handle), 0);
    EXPECT_NE(NextGroup(FRAME_READY_DEPTH | FRAME_READY_COLOR), 0u) << "no colour frames";
}

// A handle of the old product holds it: an open beside it gets the old product again; once
// every handle is closed, the next announcement makes the new one.
TEST_F(CamerasPresent, OldHandleKeepsTheOldProductUntilClosed) {
    OpenCamera(ToFOnlyCamera());
    ASSERT_TRUE(FramesCome(handle));
    sim->SetDeviceTypeAfterRestart(0x12);
    // Dark long enough for its heartbeat to find it lost.
    ASSERT_TRUE(testsupport::PowerLossFor(*sim, 5s));
    ASSERT_TRUE(ListedAs("SIM0001", kToFUri)) << "not listed again as the product its handle holds";
    QlDeviceHandle refused = nullptr;
    EXPECT_EQ(QL_OpenDeviceByUri(kColourUri.c_str(), &refused), -15);

    QlDeviceHandle beside = nullptr;
    ASSERT_EQ(QL_OpenDeviceByIP("127.0.0.2", &beside), 0);
    ASSERT_TRUE(FramesCome(beside));
    // The ToF-only product: its frame groups never hold colour.
    for (int i = 0; i < 5; ++i) {
        FrameReady ready = 0;
        if (QL_GetFrameReady(beside, 1000, &ready) == 0) {
            EXPECT_EQ(ready & FRAME_READY_COLOR, 0u);
        }
    }
    QlFrame frame{};
    EXPECT_NE(QL_GetFrame(beside, FRAME_COLOR, &frame), 0);

    EXPECT_EQ(QL_CloseDevice(&beside), 0);
    EXPECT_EQ(QL_CloseDevice(&handle), 0);
    ASSERT_TRUE(ListedAs("SIM0001", kColourUri)) << "never listed as the colour product";
    ASSERT_EQ(QL_OpenDeviceByUri(kColourUri.c_str(), &handle), 0);
    EXPECT_NE(NextGroup(FRAME_READY_DEPTH | FRAME_READY_COLOR), 0u) << "no colour frames";
}

}  // namespace
