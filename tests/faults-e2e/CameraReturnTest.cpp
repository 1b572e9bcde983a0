// A camera that comes back, as the application sees it through the exported functions: after a
// fast restart, through camera states 3 and 4, after leaving or an unknown state, at a new
// address, behind a host that took a new address, and one serial number heard from two
// addresses. Figures are printed beside their goals; the bounds only catch a hang.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "CameraPower.h"
#include "E2eSupport.h"
#include "HostLink.h"
#include "ListedCameras.h"

namespace apie2e {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kAdded = 0;
constexpr int kRemoved = 1;
// Generous: the goals are 3.5 s to a loss report and 2.5 s to an appearance.
constexpr auto kReportBound = 15s;
// How long a restarting camera announces state 4 before its normal state.
constexpr auto kStateFourHold = 2s;
constexpr auto kStateHold = 2500ms;
constexpr auto kTwinWatch = 6s;
// A restart that announces leaving, then normal; and how long a reopen is watched after it.
constexpr auto kLeavingDark = 1000ms;
constexpr auto kLeavingHold = 3s;
constexpr auto kReopenWatch = 4s;
// Several passes of the main loop.
constexpr auto kUnknownStateHold = 5s;

// Every hot-plug report with the moment it reached the application.
class Hotplugs {
public:
    struct Report {
        Clock::time_point at;
        int message;
        std::string ip;
        int status;
    };

    static void Callback(const QlDeviceInfo* info, int message, void* self) {
        auto* hotplugs = static_cast<Hotplugs*>(self);
        std::lock_guard<std::mutex> lock(hotplugs->m_lock);
        hotplugs->m_reports.push_back({Clock::now(), message, info->ip, Val(info->status)});
        hotplugs->m_arrived.notify_all();
    }

    // The first report of `message` that reached the application at or after `since`.
    std::optional<Report> First(int message, Clock::time_point since, Clock::duration bound) const {
        std::unique_lock<std::mutex> lock(m_lock);
        std::optional<Report> found;
        m_arrived.wait_for(lock, bound, [&] {
            for (const Report& r : m_reports) {
                if (r.message == message && r.at >= since) {
                    found = r;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    int Count(int message) const {
        std::lock_guard<std::mutex> lock(m_lock);
        int count = 0;
        for (const Report& r : m_reports) count += r.message == message;
        return count;
    }

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_arrived;
    std::vector<Report> m_reports;
};

// The listed record of `serial`, if it is listed.
std::optional<QlDeviceInfo> Listed(const std::string& serial) {
    for (const QlDeviceInfo& info : testsupport::ListedCameras()) {
        if (serial == info.serialNumber) return info;
    }
    return std::nullopt;
}

class CameraReturn : public KitWithCamera {
protected:
    void OpenWatched(const camsim::CameraOptions& options) {
        StartKit(options);
        ASSERT_EQ(QL_SetHotPlugStatusCallback(&Hotplugs::Callback, &hotplugs), 0);
        const std::optional<QlDeviceInfo> listed = Listed(options.serialNumber);
        ASSERT_TRUE(listed);
        uri = listed->uri;
        ASSERT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &handle), 0);
        ASSERT_TRUE(FramesCome(handle)) << "no frames before the camera went";
    }
    // The camera loses power for `dark`, then comes back announcing `state` for `hold`; `normal`
    // is when it announces normal again.
    void Restart(std::chrono::milliseconds dark, camsim::AnnouncedState state, std::chrono::milliseconds hold,
                 Clock::time_point& normal) {
        testsupport::PowerCut cut(*sim);
        ASSERT_TRUE(cut.Active()) << cut.Error();
        std::this_thread::sleep_for(dark);
        sim->SetAnnouncedState(state, hold);
        normal = Clock::now() + hold;
        ASSERT_TRUE(cut.Restore());
    }
    void TearDown() override {
        if (again) QL_CloseDevice(&again);
        // The kit's log tells what it made of the camera's return.
        if (HasFailure()) {
            const std::string text = LogText();
            constexpr size_t kTail = 20000;
            std::fprintf(stderr, "%s\n", text.substr(text.size() > kTail ? text.size() - kTail : 0).c_str());
        }
        KitWithCamera::TearDown();
    }

    Hotplugs hotplugs;
    std::string uri;
    QlDeviceHandle again = nullptr;  // a second handle, opened beside `handle`
};

// Dark for a while, then state 4 for 2 s, then normal: the camera is reported lost and then
// appearing, and an open beside the old handle gives frames on both.
struct RestartRow {
    const char* name;
    std::chrono::milliseconds dark;
};

void PrintTo(const RestartRow& row, std::ostream* out) { *out << row.name; }

class RestartedCamera : public CameraReturn, public ::testing::WithParamInterface<RestartRow> {};

TEST_P(RestartedCamera, IsReportedLostThenAppearingAndOpensBesideTheOldHandle) {
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenWatched(options);
    const auto dark = Clock::now();
    Clock::time_point normal;
    ASSERT_NO_FATAL_FAILURE(Restart(GetParam().dark, static_cast<camsim::AnnouncedState>(4), kStateFourHold, normal));
    const std::optional<Hotplugs::Report> lost = hotplugs.First(kRemoved, dark, kReportBound);
    ASSERT_TRUE(lost) << "never reported lost";
    EXPECT_EQ(lost->status, QlDeviceGone);
    const std::optional<Hotplugs::Report> appeared = hotplugs.First(kAdded, normal, kReportBound);
    ASSERT_TRUE(appeared) << "never reported appearing";
    std::printf(
        "dark %.1f s: lost %.3f s after going dark (goal 3.5 s), appearing %.3f s after its first normal "
        "announcement (goal 2.5 s)\n",
        Seconds(GetParam().dark), Seconds(lost->at - dark), Seconds(appeared->at - normal));

    ASSERT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &again), 0);
    EXPECT_TRUE(FramesCome(again)) << "the new handle";
    EXPECT_TRUE(FramesCome(handle)) << "the old handle";
    EXPECT_EQ(hotplugs.Count(kRemoved), 1) << "reported lost once";
}

INSTANTIATE_TEST_SUITE_P(Rows, RestartedCamera,
                         ::testing::Values(RestartRow{"Dark500ms", 500ms}, RestartRow{"Dark1000ms", 1000ms},
                                           RestartRow{"Dark2000ms", 2000ms}, RestartRow{"Dark2500ms", 2500ms},
                                           RestartRow{"Dark3000ms", 3000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// Restarted, then announcing leaving before its normal state: reported lost once, appearing
// once normal, and an open beside the old handle stays opened while its heartbeats answer, with
// frames on both handles. A heartbeat missed in the dark, just before the leaving datagram was
// merged, is no second loss after the reopen.
TEST_F(CameraReturn, RestartedAndLeavingItIsReportedLostOnceAndAReopenStays) {
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenWatched(options);
    const auto dark = Clock::now();
    Clock::time_point normal;
    ASSERT_NO_FATAL_FAILURE(Restart(kLeavingDark, camsim::AnnouncedState::Leaving, kLeavingHold, normal));
    ASSERT_TRUE(hotplugs.First(kRemoved, dark, kReportBound)) << "never reported lost";
    const std::optional<Hotplugs::Report> appeared = hotplugs.First(kAdded, normal, kReportBound);
    ASSERT_TRUE(appeared) << "never reported appearing";
    ASSERT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &again), 0);
    const auto reopened = Clock::now();
    const auto end = reopened + kReopenWatch;
    while (Clock::now() < end) {
        ASSERT_TRUE(FramesCome(again)) << "the new handle, " << Seconds(Clock::now() - reopened) << " s on";
        ASSERT_TRUE(FramesCome(handle)) << "the old handle, " << Seconds(Clock::now() - reopened) << " s on";
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(hotplugs.Count(kRemoved), 1) << "reported lost once";
    const std::optional<QlDeviceInfo> listed = Listed(options.serialNumber);
    ASSERT_TRUE(listed);
    EXPECT_EQ(Val(listed->status), QlDeviceOpened);
}

// An opened camera that announces a state the kit does not know, for several seconds, is
// taken as leaving: reported lost once, not once a pass, and appearing once it is normal again.
class UnknownStateWhileOpened : public CameraReturn, public ::testing::WithParamInterface<int> {};

TEST_P(UnknownStateWhileOpened, IsReportedLostOnce) {
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenWatched(options);
    const auto announced = Clock::now();
    sim->SetAnnouncedState(static_cast<camsim::AnnouncedState>(static_cast<int8_t>(GetParam())), kUnknownStateHold);
    const auto normal = announced + kUnknownStateHold;
    const std::optional<Hotplugs::Report> lost = hotplugs.First(kRemoved, announced, kReportBound);
    ASSERT_TRUE(lost) << "never reported lost";
    EXPECT_EQ(FrameCalls(handle), kGone);
    ASSERT_TRUE(hotplugs.First(kAdded, normal, kReportBound)) << "never reported appearing";
    std::printf("state %d for %.1f s: lost %.3f s after its first announcement, %d loss reports\n", GetParam(),
                Seconds(kUnknownStateHold), Seconds(lost->at - announced), hotplugs.Count(kRemoved));
    EXPECT_EQ(hotplugs.Count(kRemoved), 1);
}

INSTANTIATE_TEST_SUITE_P(States, UnknownStateWhileOpened, ::testing::Values(7, 255),
                         [](const auto& info) { return "State" + std::to_string(info.param); });

// An opened camera that announces state 3 or 4 for a while, outside any transfer, stays opened
// and watched: when it then dies its loss is reported.
struct AnnouncedRow {
    const char* name;
    int state;
    bool powerLoss;  // else both connections are closed
};

void PrintTo(const AnnouncedRow& row, std::ostream* out) { *out << row.name; }

class AnnouncingWhileOpened : public CameraReturn, public ::testing::WithParamInterface<AnnouncedRow> {};

TEST_P(AnnouncingWhileOpened, StaysListedOpenedAndItsDeathIsReported) {
    const AnnouncedRow& row = GetParam();
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenWatched(options);
    sim->SetAnnouncedState(static_cast<camsim::AnnouncedState>(row.state), kStateHold);
    const auto holdEnds = Clock::now() + kStateHold;
    int polls = 0;
    while (Clock::now() < holdEnds) {
        const std::optional<QlDeviceInfo> listed = Listed(options.serialNumber);
        ASSERT_TRUE(listed) << "not listed after " << polls << " polls";
        ASSERT_EQ(Val(listed->status), QlDeviceOpened) << "after " << polls << " polls";
        ++polls;
        std::this_thread::sleep_for(100ms);
    }
    QlDeviceHandle byUri = nullptr;
    EXPECT_EQ(QL_OpenDeviceByUri(uri.c_str(), &byUri), -103) << "still opened";

    std::optional<testsupport::PowerCut> cut;
    const auto died = Clock::now();
    if (row.powerLoss) {
        cut.emplace(*sim);
        ASSERT_TRUE(cut->Active()) << cut->Error();
    } else {
        sim->CloseConnections();
    }
    const std::optional<Hotplugs::Report> lost = hotplugs.First(kRemoved, died, kReportBound);
    ASSERT_TRUE(lost) << "its death was never reported";
    std::printf("%s: lost %.3f s after it died (goal 3.5 s)\n", row.name, Seconds(lost->at - died));
    EXPECT_EQ(FrameCalls(handle), kGone);
}

INSTANTIATE_TEST_SUITE_P(Rows, AnnouncingWhileOpened,
                         ::testing::Values(AnnouncedRow{"State4ThenConnectionsClosed", 4, false},
                                           AnnouncedRow{"State4ThenPowerLoss", 4, true},
                                           AnnouncedRow{"State3ThenConnectionsClosed", 3, false},
                                           AnnouncedRow{"State3ThenPowerLoss", 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The camera, or the host, takes a new address while the application holds a handle: the
// camera is reported lost (at the address its device was connected to) and appearing, and an
// open by IP, URI or alias beside the old handle opens it where it is now, the old handle too.
enum class Key { IP, URI, Alias };

struct MoveRow {
    const char* name;
    Key key;
    bool hostMoves;  // else the camera
};

void PrintTo(const MoveRow& row, std::ostream* out) { *out << row.name; }

class MovedAddress : public CameraReturn, public ::testing::WithParamInterface<MoveRow> {
protected:
    int OpenBy(Key key, const camsim::CameraOptions& options, const std::string& ip) {
        switch (key) {
            case Key::IP: return QL_OpenDeviceByIP(ip.c_str(), &again);
            case Key::URI: return QL_OpenDeviceByUri(uri.c_str(), &again);
            case Key::Alias: return QL_OpenDeviceByAlias(options.alias.c_str(), &again);
        }
        return -255;
    }
    std::optional<testsupport::HostLink> link;
};

TEST_P(MovedAddress, AnOpenBesideTheOldHandleOpensItWhereItIsNow) {
    const MoveRow& row = GetParam();
    camsim::CameraOptions options = ToFOnlyCamera();
    if (row.hostMoves) {
        link.emplace();
        ASSERT_TRUE(link->Up()) << link->Error();
        options.ip = "127.10.0.2";
        options.announceTo = link->Broadcast();
        ASSERT_TRUE(link->AddCamera(options.ip)) << link->Error();
    }
    OpenWatched(options);
    // One setting the camera keeps, one the kit keeps.
    ASSERT_EQ(QL_SetFrameRate(handle, 20), 0);
    ASSERT_EQ(QL_SetSpatialFilterEnabled(handle, false), 0);

    std::optional<testsupport::CameraMove> move;
    const std::string oldIp = options.ip;
    const std::string newIp = row.hostMoves ? options.ip : "127.0.0.3";
    const auto moved = Clock::now();
    if (row.hostMoves) {
        ASSERT_TRUE(link->MoveHostAddress("127.10.0.9")) << link->Error();
    } else {
        move.emplace(*sim, newIp);
        ASSERT_TRUE(move->Moved()) << move->Error();
    }
    const std::optional<Hotplugs::Report> lost = hotplugs.First(kRemoved, moved, kReportBound);
    ASSERT_TRUE(lost) << "never reported lost";
    EXPECT_EQ(lost->ip, oldIp) << "the loss carries the address its device was connected to";
    const std::optional<Hotplugs::Report> appeared = hotplugs.First(kAdded, moved, kReportBound);
    ASSERT_TRUE(appeared) << "never reported appearing";
    EXPECT_EQ(appeared->ip, newIp);

    const int opened = OpenBy(row.key, options, newIp);
    const auto openReturned = Clock::now();
    ASSERT_EQ(opened, 0);
    std::printf(
        "%s: lost %.3f s and appearing %.3f s after the move, open returned %.3f s after the appearance "
        "(goal %.1f s)\n",
        row.name, Seconds(lost->at - moved), Seconds(appeared->at - moved), Seconds(openReturned - appeared->at),
        row.hostMoves ? 1.0 : 0.5);
    EXPECT_TRUE(FramesCome(again)) << "the new handle";
    EXPECT_TRUE(FramesCome(handle)) << "the old handle";
    int32_t fps = 0;
    EXPECT_EQ(QL_GetFrameRate(handle, &fps), 0);
    EXPECT_EQ(fps, 20) << "the camera's setting survives";
    bool spatial = true;
    EXPECT_EQ(QL_GetSpatialFilterEnabled(again, &spatial), 0);
    EXPECT_FALSE(spatial) << "the kit's setting survives";
    const std::optional<QlDeviceInfo> listed = Listed(options.serialNumber);
    ASSERT_TRUE(listed);
    EXPECT_EQ(Val(listed->status), QlDeviceOpened);
    EXPECT_STREQ(listed->ip, newIp.c_str());
}

INSTANTIATE_TEST_SUITE_P(Rows, MovedAddress,
                         ::testing::Values(MoveRow{"CameraByIP", Key::IP, false},
                                           MoveRow{"CameraByURI", Key::URI, false},
                                           MoveRow{"CameraByAlias", Key::Alias, false},
                                           MoveRow{"HostByIP", Key::IP, true}, MoveRow{"HostByURI", Key::URI, true},
                                           MoveRow{"HostByAlias", Key::Alias, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A second camera announces the same serial number from another address: the opened camera,
// whose heartbeats answer, is never reported lost and keeps the address it is connected to.
TEST_F(CameraReturn, OneSerialNumberFromTwoAddressesIsNoLossWhileItsHeartbeatsAnswer) {
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenWatched(options);
    camsim::CameraOptions twinOptions = options;
    twinOptions.ip = "127.0.0.3";
    camsim::CameraSim twin(twinOptions);
    ASSERT_TRUE(twin.Start());
    const auto end = Clock::now() + kTwinWatch;
    while (Clock::now() < end) {
        ASSERT_TRUE(FramesCome(handle));
        const std::optional<QlDeviceInfo> listed = Listed(options.serialNumber);
        ASSERT_TRUE(listed);
        EXPECT_EQ(Val(listed->status), QlDeviceOpened);
        EXPECT_STREQ(listed->ip, options.ip.c_str());
        std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(hotplugs.Count(kRemoved), 0);
    twin.Stop();
}

}  // namespace
}  // namespace apie2e
