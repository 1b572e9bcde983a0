// One main-loop pass at a time: appearances, losses, heartbeats.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "Eventually.h"
#include "ManagerFixture.h"
#include "ManagerTiming.h"
#include "ThreadStartFailure.h"

namespace managertest {
namespace {

using Loop = ManagerFixture;

TEST_F(Loop, AppearanceIsReportedOnceAndCountedOnlyAfterItsPass) {
    Hear("SN1", "127.0.0.2");
    EXPECT_EQ(manager->GetCameraCount(), 0u);
    EXPECT_EQ(Pass(), managertiming::kBetweenPasses);
    EXPECT_EQ(manager->GetCameraCount(), 1u);
    Hear("SN1", "127.0.0.2");
    Pass();
    Pass();
    Shutdown();
    const auto entries = reports.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].serialNumber, "SN1");
    EXPECT_EQ(entries[0].message, MessageAdded);
    EXPECT_EQ(entries[0].status, QlDeviceAvailable);
    EXPECT_TRUE(log.Contains("<SN1>  socket add"));
}

TEST_F(Loop, ReportsWithoutACallbackDoNothing) {
    manager->SetHotPlugStatusCallback(nullptr, nullptr);
    Appear("SN1", "127.0.0.2");
    Shutdown();
    EXPECT_TRUE(reports.Entries().empty());
    EXPECT_FALSE(log.Contains("<SN1> 0 "));
}

TEST_F(Loop, FailedHeartbeatClosesTheDeviceAndReportsItOnTheNextPass) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(Pass(), managertiming::kBetweenPasses);  // heartbeat answered

    Camera("SN1").heartbeatResult = -104;
    EXPECT_EQ(Pass(), managertiming::kAfterFailedHeartbeat);
    EXPECT_EQ(Camera("SN1").Count("Close"), 0);
    EXPECT_TRUE(log.Contains("<SN1> heartBeatMissCount 1"));

    Pass();
    EXPECT_EQ(Camera("SN1").Calls(),
              (std::vector<std::string>{"Open", "HeartbeatCheck", "HeartbeatCheck", "OnMessage:1", "Close"}));
    EXPECT_TRUE(log.Contains("<SN1> remove"));
    // The handle stays valid until the application closes it.
    EXPECT_TRUE(manager->CheckDevicePtrVaild(device));
    EXPECT_EQ(Camera("SN1").destroyed, 0);
    ASSERT_TRUE(reports.WaitFor(2));
    ASSERT_EQ(reports.Of(MessageRemoved).size(), 1u);
    EXPECT_EQ(reports.Of(MessageRemoved)[0].status, QlDeviceGone);
}

TEST_F(Loop, OpenedCameraThatLeavesIsToldAndReportedButNotClosed) {
    Appear("SN1", "127.0.0.2");
    ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
    Hear("SN1", "127.0.0.2", 2);
    Pass();
    EXPECT_EQ(Camera("SN1").Count("OnMessage:1"), 1);
    EXPECT_EQ(Camera("SN1").Count("Close"), 0);
    EXPECT_TRUE(log.Contains("<SN1> remove misscount 0"));
    ASSERT_TRUE(reports.WaitFor(2));
    ASSERT_EQ(reports.Of(MessageRemoved).size(), 1u);
    EXPECT_EQ(reports.Of(MessageRemoved)[0].status, QlDeviceGone);
    EXPECT_EQ(manager->GetCameraCount(), 0u);
}

// Leaving, or a state the kit does not know, announced for several passes: the loss is
// reported once, not once a pass.
class OpenedCameraGoing : public ManagerFixture, public ::testing::WithParamInterface<int> {};

TEST_P(OpenedCameraGoing, IsReportedLostOnceWhileItAnnouncesIt) {
    Appear("SN1", "127.0.0.2");
    ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
    Hear("SN1", "127.0.0.2", static_cast<int8_t>(GetParam()));
    for (int i = 0; i < 5; ++i) Pass();
    Shutdown();
    EXPECT_EQ(reports.Of(MessageRemoved).size(), 1u);
    EXPECT_EQ(Camera("SN1").Count("OnMessage:1"), 1);
    EXPECT_EQ(Camera("SN1").Count("Close"), 1) << "closed at the end only";
}

INSTANTIATE_TEST_SUITE_P(States, OpenedCameraGoing, ::testing::Values(2, 7, -1),
                         [](const auto& info) { return "State" + std::to_string(info.param & 0xFF); });

TEST_F(Loop, UnopenedCameraThatLeavesIsDroppedWithoutAReport) {
    Appear("SN1", "127.0.0.2");
    Hear("SN1", "127.0.0.2", 2);
    Pass();
    EXPECT_EQ(manager->GetCameraCount(), 0u);
    Shutdown();
    EXPECT_EQ(reports.Entries().size(), 1u);  // the appearance only
}

TEST_F(Loop, CameraThatLeftAndCameBackOpensOnTheFirstTry) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    Hear("SN1", "127.0.0.2", 2);
    Pass();
    Hear("SN1", "127.0.0.2", 0);
    Pass();
    ASSERT_TRUE(reports.WaitFor(3));
    EXPECT_EQ(reports.Of(MessageAdded).size(), 2u);

    EXPECT_EQ(OpenByIP("127.0.0.2"), device);
    EXPECT_EQ(Camera("SN1").Calls(), (std::vector<std::string>{"Open", "OnMessage:1", "Close", "Open"}));
    EXPECT_TRUE(manager->checkOpenedByURI("Test:SN1"));
}

TEST_F(Loop, HeartbeatsPauseNoOtherCamera) {
    Appear("SN1", "127.0.0.2");
    Appear("SN2", "127.0.0.3");
    OpenByIP("127.0.0.2");
    OpenByIP("127.0.0.3");
    Camera("SN1").heartbeatResult = -104;
    Pass();
    EXPECT_EQ(Camera("SN2").Count("HeartbeatCheck"), 1);
    Camera("SN1").heartbeatResult = 0;
    Pass();  // one miss is enough
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
    EXPECT_EQ(Camera("SN2").Count("Close"), 0);
}

// A lost device's threads are joined after the list lock is released, so a worker that
// calls into the kit while it is joined does not deadlock.
TEST_F(Loop, LostDeviceIsClosedOutsideTheListLock) {
    Appear("SN1", "127.0.0.2");
    OpenByIP("127.0.0.2");
    std::promise<uint32_t> counted;
    std::future<uint32_t> count = counted.get_future();
    bool answeredDuringClose = false;
    Camera("SN1").onClose = [&] {
        kitCaller = std::thread([&] { counted.set_value(manager->GetCameraCount()); });
        answeredDuringClose = count.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    };
    Camera("SN1").heartbeatResult = -1;
    Pass();
    Pass();
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
    EXPECT_TRUE(answeredDuringClose);
    Camera("SN1").onClose = nullptr;
}

// A camera that does not answer its heartbeat holds up no list query, open or close.
TEST_F(Loop, HeartbeatIsSentOutsideTheListLockAndItsAnswerAppliedAfter) {
    Appear("SN1", "127.0.0.2");
    Appear("SN2", "127.0.0.3");
    Appear("SN3", "127.0.0.4");
    OpenByIP("127.0.0.2");
    BaseDevice* other = OpenByIP("127.0.0.3");
    BaseDevice* opened = nullptr;
    bool answered = false;
    Camera("SN1").heartbeatResult = -104;
    Camera("SN1").onHeartbeat = [&] {
        answered = ReturnsMeanwhile([&] {
            QlDeviceInfo list[3];
            EXPECT_EQ(manager->GetCameraCount(), 3u);
            EXPECT_EQ(manager->GetDeviceInfoList(list, 3), 0);
            manager->ReleaseDevice(other);
            int status = 0;
            opened = manager->OpenDeviceByIP("127.0.0.4", status);
        });
    };
    EXPECT_EQ(Pass(), managertiming::kAfterFailedHeartbeat);
    Camera("SN1").onHeartbeat = nullptr;
    EXPECT_TRUE(answered);
    EXPECT_NE(opened, nullptr);
    EXPECT_EQ(Camera("SN2").destroyed, 1);
    EXPECT_TRUE(log.Contains("<SN1> heartBeatMissCount 1"));
    EXPECT_FALSE(log.Contains("<SN2> heartBeatMissCount"));
    Pass();
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
    ASSERT_TRUE(reports.WaitFor(4));
    ASSERT_EQ(reports.Of(MessageRemoved).size(), 1u);
    EXPECT_EQ(reports.Of(MessageRemoved)[0].serialNumber, "SN1");
}

// The application closes the camera while its heartbeat waits: the device lives until the
// heartbeat is back, and the answer counts for nothing.
TEST_F(Loop, DeviceReleasedDuringItsHeartbeatTakesNoAnswerAndGoesAfterIt) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    int destroyedDuringHeartbeat = -1;
    Camera("SN1").heartbeatResult = -104;
    Camera("SN1").onHeartbeat = [&] {
        EXPECT_TRUE(ReturnsMeanwhile([&] { manager->ReleaseDevice(device); }));
        destroyedDuringHeartbeat = Camera("SN1").destroyed;
    };
    EXPECT_EQ(Pass(), managertiming::kBetweenPasses);
    Camera("SN1").onHeartbeat = nullptr;
    EXPECT_EQ(destroyedDuringHeartbeat, 0);
    EXPECT_EQ(Camera("SN1").destroyed, 1);
    EXPECT_FALSE(log.Contains("heartBeatMissCount"));
    Pass();
    EXPECT_FALSE(log.Contains("<SN1> remove"));
    Shutdown();
    EXPECT_TRUE(reports.Of(MessageRemoved).empty());
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
}

TEST_F(Loop, TransferRecordedDuringAHeartbeatDropsItsAnswer) {
    Appear("SN1", "127.0.0.2");
    OpenByIP("127.0.0.2");
    Camera("SN1").heartbeatResult = -104;
    Camera("SN1").onHeartbeat = [&] { manager->SetUpgradeState(2); };
    EXPECT_EQ(Pass(), managertiming::kBetweenPasses);
    Camera("SN1").onHeartbeat = nullptr;
    EXPECT_FALSE(log.Contains("heartBeatMissCount"));
    manager->SetUpgradeState(0);
    Camera("SN1").heartbeatResult = 0;
    Pass();
    EXPECT_EQ(Camera("SN1").Count("Close"), 0);
    EXPECT_TRUE(manager->checkOpenedByURI("Test:SN1"));
}

// A device closing itself for an upgrade fails the heartbeat that is out. Until the hand-over
// ends that is no loss and no heartbeat goes out; one that ends without a transfer leaves a
// closed device, whose camera the heartbeat then finds lost.
TEST_F(Loop, HeartbeatFailedByAHandOverIsNoLoss) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    std::promise<void> begun;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    Camera("SN1").heartbeatResult = -104;
    Camera("SN1").onUpgrade = [&] {
        begun.set_value();
        released.wait();
    };
    Camera("SN1").onHeartbeat = [&] {
        kitCaller = std::thread([&] { device->StartUpgradeFirmWare("dir/fw.img"); });
        begun.get_future().wait();
    };
    EXPECT_EQ(Pass(), managertiming::kBetweenPasses);
    Camera("SN1").onHeartbeat = nullptr;
    EXPECT_EQ(Pass(), managertiming::kBetweenPasses);
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 1);
    EXPECT_FALSE(log.Contains("heartBeatMissCount"));
    EXPECT_FALSE(log.Contains("<SN1> remove"));

    release.set_value();
    kitCaller.join();
    EXPECT_EQ(Pass(), managertiming::kAfterFailedHeartbeat);
    Pass();
    EXPECT_TRUE(log.Contains("<SN1> remove"));
    ASSERT_TRUE(reports.WaitFor(2));
    EXPECT_EQ(reports.Of(MessageRemoved).size(), 1u);
}

// A shut-down cuts the heartbeats under way (their devices are closed next), applies none of
// their answers, and no heartbeat begins after it.
TEST_F(Loop, StopCutsTheHeartbeatsUnderWay) {
    Appear("SN1", "127.0.0.2");
    Appear("SN2", "127.0.0.3");
    OpenByIP("127.0.0.2");
    OpenByIP("127.0.0.3");
    Camera("SN1").onHeartbeat = [&] { manager->Stop(); };
    Camera("SN1").heartbeatResult = -104;
    Pass();
    Camera("SN1").onHeartbeat = nullptr;
    EXPECT_GE(Camera("SN1").io.load()->shutdowns, 1);
    EXPECT_FALSE(log.Contains("heartBeatMissCount"));
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 1);
    EXPECT_LE(Camera("SN2").Count("HeartbeatCheck"), 1);
    Pass();
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 1);
    EXPECT_LE(Camera("SN2").Count("HeartbeatCheck"), 1);
}

// The heartbeats of one pass are out at the same time: a silent camera holds up no other's,
// and the pass waits for the slowest only.
TEST_F(Loop, HeartbeatsOfAPassAreOutTogether) {
    constexpr int kCameras = 4;
    std::mutex lock;
    std::condition_variable arrived;
    int inside = 0;
    std::atomic<int> together{0};
    for (int i = 0; i < kCameras; ++i) {
        Appear("SN" + std::to_string(i), "127.0.0." + std::to_string(i + 2));
        ASSERT_NE(OpenByIP("127.0.0." + std::to_string(i + 2)), nullptr);
    }
    for (int i = 0; i < kCameras; ++i) {
        // Each waits, as for its camera's reply, until all are out (bounded for a failure).
        Camera("SN" + std::to_string(i)).onHeartbeat = [&] {
            std::unique_lock<std::mutex> guard(lock);
            ++inside;
            arrived.notify_all();
            if (arrived.wait_for(guard, std::chrono::seconds(2), [&] { return inside == kCameras; })) ++together;
        };
    }
    Pass();
    for (int i = 0; i < kCameras; ++i) Camera("SN" + std::to_string(i)).onHeartbeat = nullptr;
    EXPECT_EQ(together, kCameras);
}

// Each silent camera is counted when its own heartbeat ends and removed on the next pass;
// the answering one streams on.
TEST_F(Loop, SilentCamerasOfAPassAreEachCountedAndRemoved) {
    Appear("SN1", "127.0.0.2");
    Appear("SN2", "127.0.0.3");
    Appear("SN3", "127.0.0.4");
    for (const char* ip : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) ASSERT_NE(OpenByIP(ip), nullptr);
    Camera("SN1").heartbeatResult = -104;
    Camera("SN3").heartbeatResult = -104;
    EXPECT_EQ(Pass(), managertiming::kAfterFailedHeartbeat);
    EXPECT_TRUE(log.Contains("<SN1> heartBeatMissCount 1"));
    EXPECT_TRUE(log.Contains("<SN3> heartBeatMissCount 1"));
    EXPECT_FALSE(log.Contains("<SN2> heartBeatMissCount"));
    Pass();
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
    EXPECT_EQ(Camera("SN2").Count("Close"), 0);
    EXPECT_EQ(Camera("SN3").Count("Close"), 1);
    ASSERT_TRUE(reports.WaitFor(5));
    const auto removed = reports.Of(MessageRemoved);
    ASSERT_EQ(removed.size(), 2u);
    // Each on a thread of its own: either may come first.
    EXPECT_NE(removed[0].serialNumber, removed[1].serialNumber);
    for (const auto& entry : removed) EXPECT_TRUE(entry.serialNumber == "SN1" || entry.serialNumber == "SN3");
}

// Two opened cameras; SN1's heartbeats wait until the test answers them, then fail.
class SlowHeartbeat : public ManagerFixture {
protected:
    void SetUp() override {
        Appear("SN1", "127.0.0.2");
        Appear("SN2", "127.0.0.3");
        ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
        ASSERT_NE(OpenByIP("127.0.0.3"), nullptr);
        Camera("SN1").heartbeatResult = -104;
        Camera("SN1").onHeartbeat = [answered = m_answered] { answered.wait_for(std::chrono::seconds(20)); };
    }
    void Answer() { m_answer.set_value(); }

private:
    std::promise<void> m_answer;
    std::shared_future<void> m_answered = m_answer.get_future().share();
};

// A heartbeat that takes long holds up no other camera's loss: the silent camera's miss counts
// when its own heartbeat ends, and the next pass removes it while the slow heartbeat is still
// out. The slow camera gets no second heartbeat meanwhile, and its answer counts when it comes.
TEST_F(SlowHeartbeat, DelaysNoOtherCamerasLoss) {
    Camera("SN2").heartbeatResult = -104;
    Pass();
    ASSERT_TRUE(testsupport::Eventually([&] { return log.Contains("<SN2> heartBeatMissCount 1"); }));
    Pass();
    EXPECT_EQ(Camera("SN2").Count("Close"), 1);
    ASSERT_TRUE(reports.WaitFor(3));
    ASSERT_EQ(reports.Of(MessageRemoved).size(), 1u);
    EXPECT_EQ(reports.Of(MessageRemoved)[0].serialNumber, "SN2");
    EXPECT_EQ(Camera("SN1").Count("HeartbeatCheck"), 1) << "one heartbeat at a time";
    EXPECT_FALSE(log.Contains("<SN1> heartBeatMissCount"));

    Answer();
    ASSERT_TRUE(testsupport::Eventually([&] { return log.Contains("<SN1> heartBeatMissCount 1"); }));
    Pass();
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
    // Reports run on threads of their own, SN2's appearance again among them.
    EXPECT_TRUE(testsupport::Eventually([&] { return reports.Of(MessageRemoved).size() == 2; }));
}

// A camera opened again while a heartbeat from before is still out: that heartbeat, failed by
// the reopen's close, says nothing about the camera now.
TEST_F(Loop, HeartbeatOutAcrossAReopenCountsForNothing) {
    Appear("SN1", "127.0.0.2");
    BaseDevice* device = OpenByIP("127.0.0.2");
    FakeCamera& camera = Camera("SN1");
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::atomic<int> heartbeats{0};
    // The first heartbeat waits for the test and fails; those after it are answered.
    camera.heartbeatResult = -104;
    camera.onHeartbeat = [&camera, &heartbeats, answered] {
        if (++heartbeats == 1) {
            answered.wait_for(std::chrono::seconds(20));
        } else {
            camera.heartbeatResult = 0;
        }
    };
    Pass();
    // The camera leaves and comes back while its heartbeat waits; the application opens it again.
    Hear("SN1", "127.0.0.2", 2);
    Pass();
    Hear("SN1", "127.0.0.2", 0);
    Pass();
    EXPECT_EQ(OpenByIP("127.0.0.2"), device);
    answer.set_value();
    ASSERT_TRUE(testsupport::Eventually([&] {
        Pass();
        return heartbeats == 2;
    }));
    camera.onHeartbeat = nullptr;
    EXPECT_FALSE(log.Contains("heartBeatMissCount"));
    EXPECT_TRUE(manager->checkOpenedByURI("Test:SN1"));
}

// Heartbeat workers whose threads cannot be made: the pass sends its heartbeats itself and
// says so, the answers count as ever, and workers serve the passes once threads start again.
TEST_F(Loop, HeartbeatsGoOutWhenNoWorkerCanStart) {
    Appear("SN1", "127.0.0.2");
    Appear("SN2", "127.0.0.3");
    ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
    ASSERT_NE(OpenByIP("127.0.0.3"), nullptr);
    Camera("SN1").heartbeatResult = -104;
    {
        const testsupport::ThreadStartFailure failing;
        EXPECT_EQ(Pass(), managertiming::kAfterFailedHeartbeat);
    }
    EXPECT_TRUE(log.Contains("Heartbeat xnOSCreateThread is failed."));
    EXPECT_TRUE(log.Contains("no heartbeat worker runs: 2 heartbeats are sent one after another"));
    EXPECT_EQ(Camera("SN2").Count("HeartbeatCheck"), 1);
    EXPECT_TRUE(log.Contains("<SN1> heartBeatMissCount 1"));
    log.Mark();
    Pass();
    EXPECT_EQ(Camera("SN1").Count("Close"), 1);
    EXPECT_EQ(Camera("SN2").Count("HeartbeatCheck"), 2);
    EXPECT_FALSE(log.Contains("no heartbeat worker runs"));
}

// A data connection that the receive thread finds lost asks for a pass at once, not after
// the loop's second.
TEST_F(Loop, ALostDataLinkWakesTheLoop) {
    Appear("SN1", "127.0.0.2");
    ASSERT_NE(OpenByIP("127.0.0.2"), nullptr);
    manager->Start();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return Camera("SN1").Count("HeartbeatCheck") == 1; }, std::chrono::seconds(2)));
    // Well into the loop's one-second sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto lost = std::chrono::steady_clock::now();
    Camera("SN1").io.load()->dataLinkLostHook();
    ASSERT_TRUE(
        testsupport::Eventually([&] { return Camera("SN1").Count("HeartbeatCheck") == 2; }, std::chrono::seconds(2)));
    EXPECT_LT(std::chrono::steady_clock::now() - lost, managertiming::kBetweenPasses / 2);
    manager->Stop();
    manager->Join();
}

// A heartbeat that fails after its pass stopped waiting asks for a pass of its own, 100 ms
// later, instead of leaving the loss to the loop's next turn.
TEST_F(SlowHeartbeat, FailingLateWakesTheLoop) {
    manager->Start();
    // SN2's heartbeats mark the passes: once a pass began with SN1's heartbeat still out, the
    // loop's next turn is a second away.
    ASSERT_TRUE(
        testsupport::Eventually([&] { return Camera("SN2").Count("HeartbeatCheck") >= 3; }, std::chrono::seconds(10)));
    const auto failed = std::chrono::steady_clock::now();
    Answer();
    ASSERT_TRUE(testsupport::Eventually([&] { return log.Contains("<SN1> remove"); }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - failed, managertiming::kBetweenPasses / 2);
    manager->Stop();
    manager->Join();
}

TEST_F(Loop, StopWakesTheLoopAtOnce) {
    manager->Start();
    // Let the first pass reach its one-second sleep.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto started = std::chrono::steady_clock::now();
    manager->Stop();
    manager->Join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, managertiming::kBetweenPasses / 2);
}

}  // namespace
}  // namespace managertest
