// Each camera fault as the application sees it: the status it gets, how soon, and that frames
// flow again once the fault ends (after a close and reopen where the camera was reported lost,
// or after a reopen that leaves the lost camera's handle open), or that a transfer goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <iterator>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "E2eSupport.h"
#include "Eventually.h"
#include "FirmwareImageFile.h"
#include "TransferReports.h"

namespace apie2e {
namespace {

using Clock = std::chrono::steady_clock;

// Generous bounds that catch a hang; the goals (1.5 s to the report, 1 s to the first frame
// after a reopen) are printed beside the measured figures.
constexpr auto kLossBound = 6s;
constexpr auto kFrameBound = 5s;
// The longest silence inside a data frame that the kit waits out (docs/api.md, timings).
constexpr auto kInFrameSilence = 3s;
// The longest a command's exchange lasts, however slowly its replies come (docs/api.md, timings).
constexpr auto kExchangeBound = 5s;
// A reply that crawls in: each byte within the wait for the next piece of it.
constexpr auto kCrawl = 1900ms;
// A transfer whose step met a reply cut short goes on well before that step would time out (20 s).
constexpr auto kTransferBound = 15s;

constexpr uint8_t kFrameRateId = 0x04;
constexpr uint8_t kTransferId = 0x1D;
constexpr uint8_t kHeartbeatId = 0x9C;

struct LossReports {
    std::mutex mutex;
    std::vector<Clock::time_point> at;
    std::vector<std::string> serials;  // of the reports in `at`
    int infoStatus = -1;
};

void OnHotPlug(const QlDeviceInfo* info, int status, void* user) {
    auto* reports = static_cast<LossReports*>(user);
    if (status != 1) return;
    std::lock_guard<std::mutex> lock(reports->mutex);
    reports->at.push_back(Clock::now());
    reports->serials.push_back(info ? info->serialNumber : "");
    if (info) reports->infoStatus = info->status;
}

class Faults : public KitWithCamera {
protected:
    void OpenAndStream(const camsim::CameraOptions& options) {
        StartKit(options);
        ASSERT_EQ(QL_SetHotPlugStatusCallback(OnHotPlug, &reports), 0);
        ASSERT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &handle), 0);
        ASSERT_TRUE(FrameWithin(kFrameBound)) << "no frame before the fault";
    }

    // True when a frame group arrives within `bound`.
    bool FrameWithin(Clock::duration bound) { return FrameWithin(handle, bound); }
    static bool FrameWithin(QlDeviceHandle of, Clock::duration bound) {
        const auto end = Clock::now() + bound;
        while (Clock::now() < end) {
            FrameReady ready = 0;
            if (QL_GetFrameReady(of, 200, &ready) == 0 && (ready & 0x01)) return true;
        }
        return false;
    }

    // The time of the first loss report (of the camera `serial` when given), polled up to
    // `bound` after `since`.
    bool LossReportedWithin(Clock::time_point since, Clock::duration bound, Clock::duration* took,
                            const std::string& serial = "") {
        while (Clock::now() < since + bound) {
            {
                std::lock_guard<std::mutex> lock(reports.mutex);
                for (size_t i = 0; i < reports.at.size(); ++i) {
                    if (!serial.empty() && reports.serials[i] != serial) continue;
                    *took = reports.at[i] - since;
                    return true;
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    struct Flow {
        int groups = 0;
        Clock::duration longestGap{};  // from the start of the watch, between groups, and to its end
    };
    Flow WatchFrames(Clock::duration window) {
        Flow flow;
        const auto start = Clock::now();
        auto last = start;
        while (Clock::now() < start + window) {
            FrameReady ready = 0;
            if (QL_GetFrameReady(handle, 100, &ready) != 0 || !(ready & 0x01)) continue;
            ++flow.groups;
            flow.longestGap = std::max(flow.longestGap, Clock::now() - last);
            last = Clock::now();
        }
        if (flow.groups > 0) flow.longestGap = std::max(flow.longestGap, Clock::now() - last);
        return flow;
    }

    int LossCount() {
        std::lock_guard<std::mutex> lock(reports.mutex);
        return static_cast<int>(reports.at.size());
    }

    // What a lost camera's handle gives, streaming or stopped, until it is closed.
    void ExpectGoneCalls() {
        EXPECT_EQ(FrameCalls(handle), kGone);
        QL_StopStream(handle);
        EXPECT_EQ(FrameCalls(handle), kGone) << "gone wins over a stopped stream";
        EXPECT_EQ(QL_StartStream(handle), -1);
    }

    // Opens the camera that is listed again; the simulator may still be reopening its ports.
    static int OpenAgain(const camsim::CameraOptions& options, QlDeviceHandle* out) {
        int ret = -1;
        for (int i = 0; i < 30 && (ret = QL_OpenDeviceByIP(options.ip.c_str(), out)) != 0; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        return ret;
    }

    // A fault at `faulted` that the kit can first know of `knowable` later: the camera is
    // reported lost, once, its handle's calls give -1, and once the fault has ended a reopen
    // brings its frames back.
    void ExpectLostOnceThenReopened(const char* name, const camsim::CameraOptions& options, Clock::time_point faulted,
                                    Clock::duration knowable, int openWhileFaulty,
                                    const std::function<void()>& endFault) {
        Clock::duration took{};
        ASSERT_TRUE(LossReportedWithin(faulted, knowable + kLossBound, &took)) << "no loss report";
        std::printf("%s: fault to loss report: %.3f s (%.3f s after the kit could know it)\n", name, Seconds(took),
                    Seconds(took - knowable));
        {
            std::lock_guard<std::mutex> lock(reports.mutex);
            EXPECT_EQ(reports.infoStatus, QlDeviceGone);
        }
        ExpectGoneCalls();
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(LossCount(), 1) << "reported once";

        ReopenAfterLoss(options, openWhileFaulty, endFault);
    }

    // Closes the lost camera's handle, waits until the camera is listed again and reopens it;
    // the open's result while the fault lasts is `openWhileFaulty` (0: not tried).
    void ReopenAfterLoss(const camsim::CameraOptions& options, int openWhileFaulty,
                         const std::function<void()>& endFault) {
        ASSERT_EQ(QL_CloseDevice(&handle), 0);
        if (openWhileFaulty != 0) {
            ASSERT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable));
            QlDeviceHandle refused = nullptr;
            EXPECT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &refused), openWhileFaulty);
            EXPECT_EQ(refused, nullptr);
        }
        endFault();
        ASSERT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable)) << "camera not listed again";
        ASSERT_EQ(OpenAgain(options, &handle), 0);
        const auto opened = Clock::now();
        ASSERT_TRUE(FrameWithin(kFrameBound)) << "no frames after the reopen; the kit's log:\n" << LogText();
        std::printf("reopen to first frame: %.3f s (goal 1 s)\n", Seconds(Clock::now() - opened));
    }

    LossReports reports;
};

// Faults after which the camera is handled as lost.
struct LossRow {
    const char* name;
    std::function<void(std::unique_ptr<camsim::CameraSim>&)> fault;
    std::function<void(std::unique_ptr<camsim::CameraSim>&, const camsim::CameraOptions&)> endFault;
    int openWhileFaulty;  // what a reopen gives while the fault lasts; 0 not tried
    bool streamStoppedFirst;
    bool colour = false;  // a ToF-and-colour camera in place of a ToF-only one
    // How long after the fault the kit can first know of it (a silence must outlast its bound).
    Clock::duration knowable{};
};

class LostCamera : public Faults, public ::testing::WithParamInterface<LossRow> {};

TEST_P(LostCamera, IsReportedOnceFrameCallsGiveMinusOneAndAReopenRestoresFrames) {
    const LossRow& row = GetParam();
    const camsim::CameraOptions options = row.colour ? ColourCamera() : ToFOnlyCamera();
    OpenAndStream(options);
    if (row.streamStoppedFirst) {
        ASSERT_EQ(QL_StopStream(handle), 0);
        FrameReady ready = 0;
        EXPECT_EQ(QL_GetFrameReady(handle, 100, &ready), -108) << "stopped, not yet gone";
    }

    const auto faulted = Clock::now();
    row.fault(sim);
    ExpectLostOnceThenReopened(row.name, options, faulted, row.knowable, row.openWhileFaulty,
                               [&] { row.endFault(sim, options); });
}

void Restart(std::unique_ptr<camsim::CameraSim>& sim, const camsim::CameraOptions& options) {
    sim.reset();
    sim = std::make_unique<camsim::CameraSim>(options);
    ASSERT_TRUE(sim->Start());
}

const LossRow kLossRows[] = {
    {"DataPortClosed", [](auto& sim) { sim->CloseDataConnection(); }, [](auto&, const auto&) {}, 0, false},
    {"DataPortClosedWhileStopped", [](auto& sim) { sim->CloseDataConnection(); }, [](auto&, const auto&) {}, 0, true},
    {"DataPortRefused",
     [](auto& sim) {
         sim->RefuseDataConnections(true);
         sim->CloseDataConnection();
     },
     [](auto& sim, const auto&) { sim->RefuseDataConnections(false); }, -13, false},
    {"DataSocketReset", [](auto& sim) { sim->ResetDataConnection(); }, [](auto&, const auto&) {}, 0, false},
    {"DataSocketResetColourCamera", [](auto& sim) { sim->ResetDataConnection(); }, [](auto&, const auto&) {}, 0, false,
     true},
    {"CameraKilled", [](auto& sim) { sim->Stop(); }, Restart, 0, false},
    {"BothPortsRefused",
     [](auto& sim) {
         sim->RefuseReconnects(true);
         sim->CloseConnections();
     },
     [](auto& sim, const auto&) { sim->RefuseReconnects(false); }, -255, false},
    {"HeartbeatStalled", [](auto& sim) { sim->StallHeartbeat(true); },
     [](auto& sim, const auto&) { sim->StallHeartbeat(false); }, 0, false},
    // Streams that cannot be kept in step: the rest of the bytes would be read out of place.
    {"PauseInPayloadBeyondTheBound", [](auto& sim) { sim->PauseNextDataFrame(8s, 8 + 1000); },
     [](auto&, const auto&) {}, 0, false, false, kInFrameSilence},
    {"UnframedBytes", [](auto& sim) { sim->SendUnframedData(1000); }, [](auto&, const auto&) {}, 0, false},
    {"HeadLengthBeyondTheDrainLimit", [](auto& sim) { sim->SendLoneDataHead(3, 0xF0000000u); },
     [](auto&, const auto&) {}, 0, false},
    {"HeadTypeAbove0xFF", [](auto& sim) { sim->SendLoneDataHead(0x1234, 64); }, [](auto&, const auto&) {}, 0, false},
    {"HeartbeatReplyBeyondTheDrainLimit", [](auto& sim) { sim->OversizeNextReply(0x9C, 2u * 1024 * 1024); },
     [](auto&, const auto&) {}, 0, false},
};

INSTANTIATE_TEST_SUITE_P(Rows, LostCamera, ::testing::ValuesIn(kLossRows),
                         [](const auto& info) { return std::string(info.param.name); });

const LossRow* FindLossRow(const std::string& name) {
    const auto* found =
        std::find_if(std::begin(kLossRows), std::end(kLossRows), [&](const LossRow& row) { return name == row.name; });
    return found == std::end(kLossRows) ? nullptr : found;
}

// A lost camera opened again while its old handle is still open.
struct KeptDeviceRow {
    const char* name;
    const char* loss;  // the name of a row of kLossRows
    bool oldHandleClosedFirst;
};

void PrintTo(const KeptDeviceRow& row, std::ostream* out) { *out << row.name; }

class LostCameraOpenedAgain : public Faults, public ::testing::WithParamInterface<KeptDeviceRow> {};

TEST_P(LostCameraOpenedAgain, ReopensTheKeptDeviceForTheOldHandleTooAndEitherCloseClosesIt) {
    const LossRow* loss = FindLossRow(GetParam().loss);
    ASSERT_NE(loss, nullptr) << GetParam().loss;
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenAndStream(options);
    const auto faulted = Clock::now();
    loss->fault(sim);
    Clock::duration took{};
    ASSERT_TRUE(LossReportedWithin(faulted, loss->knowable + kLossBound, &took)) << "no loss report";
    EXPECT_EQ(FrameCalls(handle), kGone);
    loss->endFault(sim, options);
    ASSERT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable)) << "camera not listed again";
    EXPECT_EQ(FrameCalls(handle), kGone) << "listed again is not opened again";

    QlDeviceHandle again = nullptr;
    ASSERT_EQ(OpenAgain(options, &again), 0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again, handle);
    ASSERT_TRUE(FrameWithin(handle, kFrameBound)) << "the old handle gives frames again";
    QlFrame depth{};
    EXPECT_EQ(QL_GetFrame(handle, FRAME_DEPTH, &depth), 0);
    EXPECT_EQ(Val(depth.width), kDepthWidth);
    EXPECT_NE(Val(depth.pFrameData), nullptr);
    EXPECT_TRUE(FrameWithin(again, kFrameBound)) << "the new handle gives frames";

    QlDeviceHandle& closed = GetParam().oldHandleClosedFirst ? handle : again;
    QlDeviceHandle& other = GetParam().oldHandleClosedFirst ? again : handle;
    ASSERT_EQ(QL_CloseDevice(&closed), 0);
    EXPECT_EQ(FrameCalls(other), kClosed);
    EXPECT_EQ(QL_StartStream(other), -15);
    EXPECT_EQ(QL_CloseDevice(&other), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable)) << "closed, no longer listed as opened";
}

const KeptDeviceRow kKeptDeviceRows[] = {
    {"HeartbeatStalledOldHandleClosed", "HeartbeatStalled", true},
    {"HeartbeatStalledNewHandleClosed", "HeartbeatStalled", false},
    {"CameraKilledOldHandleClosed", "CameraKilled", true},
    {"CameraKilledNewHandleClosed", "CameraKilled", false},
};

INSTANTIATE_TEST_SUITE_P(Rows, LostCameraOpenedAgain, ::testing::ValuesIn(kKeptDeviceRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Faults that the camera survives: the application's calls go on, no loss is reported.
struct SurvivedRow {
    const char* name;
    std::function<void(camsim::CameraSim&)> fault;
    std::function<void(camsim::CameraSim&)> endFault;
    Clock::duration watch = 3s;  // how long the flow of frames is watched after the fault
    Clock::duration frameBound = kFrameBound;
};

class SurvivedFault : public Faults, public ::testing::WithParamInterface<SurvivedRow> {};

TEST_P(SurvivedFault, FramesFlowAndNoLossIsReported) {
    const SurvivedRow& row = GetParam();
    OpenAndStream(ToFOnlyCamera());
    row.fault(*sim);
    int32_t fps = -7;
    EXPECT_EQ(QL_GetFrameRate(handle, &fps), 0);
    EXPECT_EQ(fps, 30);
    const Flow flow = WatchFrames(row.watch);
    const auto watched = Clock::now();
    EXPECT_TRUE(FrameWithin(row.frameBound)) << "frames stopped during the fault";
    std::printf("%s: %d groups in %.1f s after the fault, longest gap %.3f s; then a group within %.3f s\n", row.name,
                flow.groups, Seconds(row.watch), Seconds(flow.longestGap), Seconds(Clock::now() - watched));
    std::this_thread::sleep_for(2500ms);  // two heartbeat passes
    EXPECT_EQ(LossCount(), 0);
    row.endFault(*sim);
    // A frame that a slow camera has begun still comes at its pace.
    EXPECT_TRUE(FrameWithin(row.frameBound)) << "frames stopped after the fault";
}

const SurvivedRow kSurvivedRows[] = {
    {"CommandRepliesLate", [](auto& sim) { sim.SetReplyDelay(300ms); }, [](auto& sim) { sim.SetReplyDelay(0ms); }},
    {"ForeignDataFrames", [](auto& sim) { sim.InjectDataFault(camsim::DataFault::ForeignType, 10); }, [](auto&) {}},
    {"DataTrickles", [](auto& sim) { sim.SetSlowSending(1ms); }, [](auto& sim) { sim.SetSlowSending(0ms); }},
    // Pauses inside a frame that outlast the wait between frames but not the bound inside one.
    {"PauseInPayload", [](auto& sim) { sim.PauseNextDataFrame(1500ms, 8 + 1000); }, [](auto&) {}},
    {"PauseInHead", [](auto& sim) { sim.PauseNextDataFrame(1500ms, 4); }, [](auto&) {}},
    // A slow but healthy camera: 4 KiB pieces 100 ms apart.
    {"SlowCamera", [](auto& sim) { sim.SetDataChunkPause(100ms); }, [](auto& sim) { sim.SetDataChunkPause(0ms); }, 0s,
     45s},
};

INSTANTIATE_TEST_SUITE_P(Rows, SurvivedFault, ::testing::ValuesIn(kSurvivedRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Arms the camera's next heartbeat reply to crawl in, a byte every `pause`, again and again
// while it lives: each heartbeat of the kit meets a crawling reply.
class CrawlingHeartbeats {
public:
    CrawlingHeartbeats(camsim::CameraSim& sim, std::chrono::milliseconds pause)
        : m_sim(sim), m_thread([this, pause] {
              while (!m_stop) {
                  m_sim.TrickleNextReply(kHeartbeatId, pause);
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~CrawlingHeartbeats() {
        m_stop = true;
        m_thread.join();
        m_sim.TrickleNextReply(kHeartbeatId, 0ms);
    }
    CrawlingHeartbeats(const CrawlingHeartbeats&) = delete;
    CrawlingHeartbeats& operator=(const CrawlingHeartbeats&) = delete;

private:
    camsim::CameraSim& m_sim;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A camera whose heartbeat replies crawl in holds up no other camera's loss report: a camera
// frozen beside it is reported as soon as it would be alone.
TEST_F(Faults, FrozenCameraBesideOneWhoseRepliesCrawlIsReportedAsAlone) {
    camsim::CameraOptions frozenOptions = ToFOnlyCamera();
    frozenOptions.ip = "127.0.0.3";
    frozenOptions.serialNumber = "SIM0002";
    frozenOptions.alias = "rear";
    camsim::CameraSim frozen(frozenOptions);
    ASSERT_TRUE(frozen.Start());
    OpenAndStream(ToFOnlyCamera());
    ASSERT_TRUE(WaitForListed(frozenOptions.serialNumber, QlDeviceAvailable));
    QlDeviceHandle frozenHandle = nullptr;
    ASSERT_EQ(QL_OpenDeviceByIP(frozenOptions.ip.c_str(), &frozenHandle), 0);
    ASSERT_TRUE(FrameWithin(frozenHandle, kFrameBound));

    const CrawlingHeartbeats crawling(*sim, kCrawl);
    sim->ClearCommandLog();
    // A heartbeat that went out just before the clear crawls for its whole bound before the
    // next one may go: the wait covers that one's bound and the next pass.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            const auto log = sim->CommandLog();
            return std::any_of(log.begin(), log.end(),
                               [](const camsim::LoggedCommand& c) { return c.id == kHeartbeatId; });
        },
        15s))
        << "no heartbeat reached the crawling camera";
    const auto faulted = Clock::now();
    frozen.StallHeartbeat(true);
    Clock::duration took{};
    ASSERT_TRUE(LossReportedWithin(faulted, kLossBound, &took, frozenOptions.serialNumber)) << "no loss report";
    std::printf("frozen camera beside a crawling one: fault to loss report: %.3f s (goal 4.5 s)\n", Seconds(took));
    EXPECT_EQ(FrameCalls(frozenHandle), kGone);
    EXPECT_EQ(QL_CloseDevice(&frozenHandle), 0);
}

TEST_F(Faults, WrongReplyIdsFailTheCommandAndLeaveOutputsAlone) {
    OpenAndStream(ToFOnlyCamera());
    sim->SetWrongReplyId(0x84, true);  // frame rate
    sim->SetWrongReplyId(0x82, true);  // work mode
    int32_t fps = -7;
    int32_t mode = -7;
    EXPECT_EQ(QL_GetFrameRate(handle, &fps), -104);
    EXPECT_EQ(fps, -7);
    EXPECT_EQ(QL_GetWorkMode(handle, &mode), -104);
    EXPECT_EQ(mode, -7);
    // The set goes out, but no read-back is ever confirmed by a foreign reply.
    EXPECT_EQ(QL_SetFrameRate(handle, 12), -104);
    EXPECT_EQ(QL_SetWorkMode(handle, 0), -104) << "even the mode the camera is in";
    EXPECT_TRUE(FrameWithin(kFrameBound)) << "the data stream is not affected";
    EXPECT_EQ(LossCount(), 0);

    sim->SetWrongReplyId(0x84, false);
    sim->SetWrongReplyId(0x82, false);
    EXPECT_EQ(QL_GetFrameRate(handle, &fps), 0);
    EXPECT_EQ(fps, 12) << "the camera took the set all the same";
    EXPECT_EQ(QL_SetWorkMode(handle, 0), 0);
    EXPECT_TRUE(FrameWithin(kFrameBound));
}

// A reply over the reply limit is drained whole: its command fails, the next ones read their own.
TEST_F(Faults, OversizedRepliesFailTheirCommandAndLeaveTheLinkInStep) {
    OpenAndStream(ToFOnlyCamera());
    for (uint32_t length : {5000u, 100000u, 1024u * 1024}) {
        SCOPED_TRACE(length);
        sim->OversizeNextReply(0x82, length);  // work mode
        int32_t mode = -7;
        const auto asked = Clock::now();
        EXPECT_EQ(QL_GetWorkMode(handle, &mode), -104);
        std::printf("reply of %u bytes: the command failed after %.3f s\n", length, Seconds(Clock::now() - asked));
        EXPECT_EQ(mode, -7);
        int32_t fps = -7;
        EXPECT_EQ(QL_GetFrameRate(handle, &fps), 0);
        EXPECT_EQ(fps, 30) << "the next command reads its own reply";
        EXPECT_EQ(QL_GetWorkMode(handle, &mode), 0);
        EXPECT_EQ(mode, 0);
    }
    EXPECT_TRUE(FrameWithin(kFrameBound));
    std::this_thread::sleep_for(2500ms);  // two heartbeat passes
    EXPECT_EQ(LossCount(), 0);
}

// The lost camera's old handle closed while the camera, which accepts connections and answers
// nothing, is being opened again: the close cuts that open, which fails, instead of waiting
// out its reply wait.
TEST_F(Faults, CloseOfALostCamerasHandleCutsItsReopen) {
    // Well below the reply wait (about 2 s) that the reopen would otherwise spend.
    constexpr auto kCloseBound = 1s;
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenAndStream(options);
    sim->StallHeartbeat(true);
    Clock::duration took{};
    ASSERT_TRUE(LossReportedWithin(Clock::now(), kLossBound, &took)) << "no loss report";
    ASSERT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable));
    sim->ClearCommandLog();
    QlDeviceHandle again = nullptr;
    int reopened = 0;
    std::thread reopen([&] { reopened = QL_OpenDeviceByIP(options.ip.c_str(), &again); });
    // Connected, the reopen waits for the answer to its first command.
    const bool waiting = testsupport::Eventually([&] { return !sim->CommandLog().empty(); }, 10s);
    const auto closing = Clock::now();
    EXPECT_EQ(QL_CloseDevice(&handle), 0);
    const Clock::duration close = Clock::now() - closing;
    reopen.join();
    ASSERT_TRUE(waiting) << "the reopen sent no command";
    std::printf("close of the lost camera's handle during its reopen: %.3f s (goal 0.5 s)\n", Seconds(close));
    EXPECT_LT(Seconds(close), Seconds(kCloseBound));
    EXPECT_NE(reopened, 0) << "the cut reopen fails";
    EXPECT_EQ(again, nullptr);

    sim->StallHeartbeat(false);
    ASSERT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable));
    ASSERT_EQ(OpenAgain(options, &handle), 0);
    EXPECT_TRUE(FrameWithin(kFrameBound)) << "no frames after the camera answers again";
}

// A command whose reply crawls in, as over a congested, lossy link, fails within the exchange's
// bound, not when the reply would have ended; the command link it leaves out of step fails the
// next heartbeat, so the camera is reported lost once, and a reopen brings its frames back.
TEST_F(Faults, ACrawlingReplyFailsItsCommandWithinTheBoundAndTheCameraIsReportedLostOnce) {
    const camsim::CameraOptions options = ToFOnlyCamera();
    OpenAndStream(options);
    sim->TrickleNextReply(kFrameRateId, kCrawl);  // 12 bytes: 21 s
    int32_t fps = -7;
    const auto asked = Clock::now();
    EXPECT_EQ(QL_GetFrameRate(handle, &fps), -104);
    const Clock::duration took = Clock::now() - asked;
    std::printf("crawling reply: the command failed after %.3f s (goal 6 s)\n", Seconds(took));
    EXPECT_LT(took, 2 * kExchangeBound) << "the reply alone crawls for 21 s";
    EXPECT_EQ(fps, -7);
    ExpectLostOnceThenReopened("CrawlingReply", options, asked, kExchangeBound, 0, [] {});
}

// A transfer whose camera sends one reply cut short: the step that meets it connects the
// command link again and the transfer goes on to its end, the camera never reported lost.
struct CutReplyRow {
    const char* name;
    uint8_t id;  // the command whose next reply stops inside its head
    // Armed before the transfer starts, so that its first wait for the camera meets it; else
    // once the JSON transfer waits for the file, or once the upgrade's check passed.
    bool beforeTheStart;
};

void PrintTo(const CutReplyRow& row, std::ostream* out) { *out << row.name; }

// Its first byte comes at once, the next one 3.5 s later: the reply is cut short.
constexpr auto kCutPause = 3500ms;
// An upgrade's step times out after about 60 s; a cut reply must not hold it that long.
constexpr auto kUpgradeBound = 30s;

class TransferWithACutReply : public Faults, public ::testing::WithParamInterface<CutReplyRow> {
protected:
    void SetUp() override {
        // The camera's own file goes to ./Config/ under the working folder.
        ASSERT_EQ(mkdir(work.File("Config").c_str(), 0755), 0);
    }
    size_t Heartbeats() const {
        const auto log = sim->CommandLog();
        return static_cast<size_t>(
            std::count_if(log.begin(), log.end(), [](const camsim::LoggedCommand& c) { return c.id == kHeartbeatId; }));
    }
    void Cut(uint8_t id) {
        sim->ClearCommandLog();
        sim->TrickleNextReply(id, kCutPause);
    }

    testsupport::TempDir work;
    testsupport::ScopedWorkingDirectory cwd{work.Path()};
    transfertest::Reports transfer;
};

class CutTransferReply : public TransferWithACutReply {};

TEST_P(CutTransferReply, TheNextStepConnectsTheLinkAgainAndTheTransferGoesOn) {
    const CutReplyRow& row = GetParam();
    OpenAndStream(ToFOnlyCamera());
    sim->UpdateState([](camsim::CameraState& s) { s.jsonFile = "{\"range\":2}\n"; });
    const std::string hostFile = "{\"gain\":1}\n" + std::string(3000, 'x');
    const std::string path = work.File("params.json");
    testsupport::WriteFile(path, hostFile);
    if (row.beforeTheStart) Cut(row.id);
    const auto start = Clock::now();
    ASSERT_EQ(QL_SetUpgradeJsonStatusCallback(handle, &transfertest::Reports::Callback, &transfer), 0);
    // The wait for the camera in JSON mode ends after about 20 s without it.
    ASSERT_TRUE(transfer.WaitReport({1, 0}, kTransferBound)) << "the camera never waited for the file";
    const auto ready = Clock::now();
    if (!row.beforeTheStart) Cut(row.id);
    const auto cut = row.beforeTheStart ? start : Clock::now();
    if (row.id == kHeartbeatId) {
        // The keep-alive's heartbeats reach the camera again once the link is connected again.
        ASSERT_TRUE(testsupport::Eventually([&] { return Heartbeats() >= 2; }, kTransferBound))
            << "the keep-alive never connected the link again";
    }
    ASSERT_EQ(QL_SetProperty(handle, "Py_JsonPath", path.c_str(), static_cast<int>(path.size() + 1)), 0);
    EXPECT_TRUE(transfer.WaitReport({6, 1}, kTransferBound)) << "no success within the bound";
    if (row.beforeTheStart) {
        std::printf("%s: from the callback to (1, 0): %.3f s (goal 12 s)\n", row.name, Seconds(ready - start));
    }
    std::printf("%s: from the cut to the end of the transfer: %.3f s\n", row.name, Seconds(Clock::now() - cut));
    EXPECT_EQ(transfer.Got(), (std::vector<transfertest::Report>{{1, 0}, {4, 1}, {5, 50}, {5, 100}, {6, 1}}));
    const camsim::CameraState state = sim->State();
    EXPECT_TRUE(state.json.received == std::vector<uint8_t>(hostFile.begin(), hostFile.end()))
        << "the camera fetched the file";
    EXPECT_EQ(LossCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, CutTransferReply,
                         ::testing::Values(CutReplyRow{"StateReplyInTheWaitForJsonMode", kTransferId, true},
                                           CutReplyRow{"StateReplyOnceTheFileIsSet", kTransferId, false},
                                           CutReplyRow{"KeepAliveReplyWhileWaitingForTheFile", kHeartbeatId, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class CutUpgradeReply : public TransferWithACutReply {};

TEST_P(CutUpgradeReply, TheNextPollConnectsTheLinkAgainAndTheUpgradeGoesOn) {
    const CutReplyRow& row = GetParam();
    OpenAndStream(ToFOnlyCamera());
    const std::string path = work.File("Firmware.img");
    testsupport::WriteFile(path, ImageForTheCamera());
    std::atomic<int> lossesDuringTheUpgrade{-1};
    Clock::time_point cut{};
    transfer.onReport = [&](transfertest::Report r) {
        // The first poll after the check passed meets the cut reply.
        if (!row.beforeTheStart && r == transfertest::Report{4, 1}) {
            cut = Clock::now();
            sim->TrickleNextReply(row.id, kCutPause);
        }
        // Before the camera's reboot, which is reported as its removal.
        if (r == transfertest::Report{7, 1}) lossesDuringTheUpgrade = LossCount();
    };
    ASSERT_EQ(QL_SetUpgradeStatusCallback(handle, &transfertest::Reports::Callback, &transfer), 0);
    if (row.beforeTheStart) Cut(row.id);
    const auto start = Clock::now();
    ASSERT_EQ(QL_StartUpgradeFirmWare(handle, path.c_str()), 0);
    EXPECT_TRUE(transfer.WaitReport({8, 1}, kUpgradeBound)) << "no success within the bound";
    const auto done = Clock::now();
    transfer.onReport = nullptr;
    std::printf("%s: from the %s to the end of the upgrade: %.3f s\n", row.name, row.beforeTheStart ? "start" : "cut",
                Seconds(done - (row.beforeTheStart ? start : cut)));
    // The reply cut after the check carried the camera's first progress.
    const std::vector<transfertest::Report> expected =
        row.beforeTheStart
            ? std::vector<transfertest::Report>{{1, 1},   {2, 1}, {3, 1}, {4, 1}, {5, 50},
                                                {5, 100}, {6, 1}, {7, 1}, {8, 1}}
            : std::vector<transfertest::Report>{{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 100}, {6, 1}, {7, 1}, {8, 1}};
    EXPECT_EQ(transfer.Got(), expected);
    const camsim::CameraState state = sim->State();
    const std::string image = ImageForTheCamera();
    EXPECT_TRUE(state.upgrade.received == std::vector<uint8_t>(image.begin(), image.end()))
        << "the camera fetched the image";
    EXPECT_EQ(lossesDuringTheUpgrade, 0);
}

INSTANTIATE_TEST_SUITE_P(Rows, CutUpgradeReply,
                         ::testing::Values(CutReplyRow{"StateReplyInTheWaitForTheCamera", kTransferId, true},
                                           CutReplyRow{"StateReplyOnceTheCheckPassed", kTransferId, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, OpenOfASilentCameraFailsAndLeavesItUnopened) {
    const camsim::CameraOptions options = ToFOnlyCamera();
    StartKit(options);
    sim->StallHeartbeat(true);
    const auto start = Clock::now();
    EXPECT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &handle), -104);
    EXPECT_LT(Clock::now() - start, 10s);
    EXPECT_EQ(handle, nullptr);
    // One record per camera: listed as available is listed as not opened.
    EXPECT_TRUE(WaitForListed(options.serialNumber, QlDeviceAvailable));

    sim->StallHeartbeat(false);
    ASSERT_EQ(QL_OpenDeviceByIP(options.ip.c_str(), &handle), 0);
    const auto opened = Clock::now();
    EXPECT_TRUE(FrameWithin(kFrameBound));
    std::printf("reopen to first frame: %.3f s (goal 1 s)\n", Seconds(Clock::now() - opened));
}

}  // namespace
}  // namespace apie2e
