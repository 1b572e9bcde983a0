// A transfer step whose exchange with the camera fails: a command link that the transport cut
// itself (a reply cut short) is connected again and the transfer goes on; a camera that simply
// did not answer reconnects nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "JsonFixture.h"
#include "Upgrade.h"

namespace {

using namespace transfertest;

enum class Kind { Firmware, Json };

// A camera that passes every step, with progress at 40 %.
CameraScript Healthy(Kind kind) {
    CameraScript s;
    if (kind == Kind::Json) {
        s.kind = 3;
        s.states = {{0, 1}, {0, 1}, {2, 1}, {3, 40}, {4, 1}};
    } else {
        s.kind = 1;
        s.states = {{0, 1}, {2, 1}, {3, 40}, {4, 1}, {5, 1}, {6, 1}};
    }
    return s;
}

std::vector<Report> HealthyReports(Kind kind) {
    if (kind == Kind::Json) return {{1, 0}, {4, 1}, {5, 40}, {5, 100}, {6, 1}};
    return {{1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 40}, {5, 100}, {6, 1}, {7, 1}, {8, 1}};
}

class CutLinkTest : public JsonFixture {
protected:
    // Runs a transfer to its end: the firmware one from its start, the JSON one with the host's
    // file handed over once the camera waits for it.
    void RunToEnd(Kind kind, ScriptedCamera& camera, int waitLimit) {
        if (kind == Kind::Firmware) {
            Upgrade upgrade(Quick(waitLimit));
            upgrade.SetUpgradeStatusCallback(&Reports::Callback, &reports);
            upgrade.SetTransferHooks(nullptr, [this] { reports.Ended(); });
            upgrade.SetImgPath("fw/a.img", camera.protocol.get());
            upgrade.SetStatus(1);
            upgrade.SetDetectParams_P();
            ASSERT_TRUE(reports.WaitEnded());
            upgrade.Shutdown();
            return;
        }
        JsonCtl json(Quick(waitLimit));
        Begin(json, camera);
        if (WaitsForTheFile(json)) json.SetImgPath("cfg/p.json", camera.protocol.get());
        ASSERT_TRUE(reports.WaitEnded());
        json.Shutdown();
    }
};

struct Row {
    const char* name;
    Kind kind;
    std::function<void(CameraScript&)> fault;
    int opens;  // the transfer's own open, and one for each link connected again
    int checksums = 1;
    int goOns = 1;
};

// Queries count from 0: the firmware camera's 0 is its wait for the camera and 2 its first
// followed state; the JSON camera's 0 is its wait for JSON mode, 1 its wait for the file and 3
// its first state after the check. Sets count the checksum first, then "go on".
const Row kRows[] = {
    {"firmware: the wait for the camera meets a cut reply", Kind::Firmware, [](CameraScript& s) { s.cutQueries = {0}; },
     2},
    {"firmware: the wait for the camera meets a silent camera", Kind::Firmware,
     [](CameraScript& s) { s.failedQueries = {0}; }, 1},
    {"firmware: a followed state meets a cut reply", Kind::Firmware, [](CameraScript& s) { s.cutQueries = {2}; }, 2},
    {"firmware: a followed state meets a silent camera", Kind::Firmware, [](CameraScript& s) { s.failedQueries = {2}; },
     1},
    {"firmware: the checksum meets a cut link", Kind::Firmware, [](CameraScript& s) { s.cutSets = {0}; }, 2, 2},
    {"firmware: go on meets a cut link", Kind::Firmware, [](CameraScript& s) { s.cutSets = {1}; }, 2, 1, 2},
    {"json: the wait for JSON mode meets a cut reply", Kind::Json, [](CameraScript& s) { s.cutQueries = {0}; }, 2},
    {"json: the wait for JSON mode meets a silent camera", Kind::Json, [](CameraScript& s) { s.failedQueries = {0}; },
     1},
    {"json: the wait for the file meets a cut reply", Kind::Json, [](CameraScript& s) { s.cutQueries = {1}; }, 2},
    {"json: a followed state meets a cut reply", Kind::Json, [](CameraScript& s) { s.cutQueries = {3}; }, 2},
    {"json: a followed state meets a silent camera", Kind::Json, [](CameraScript& s) { s.failedQueries = {3}; }, 1},
    {"json: the checksum meets a cut link", Kind::Json, [](CameraScript& s) { s.cutSets = {0}; }, 2, 2},
    {"json: go on meets a cut link", Kind::Json, [](CameraScript& s) { s.cutSets = {1}; }, 2, 1, 2},
};

TEST_F(CutLinkTest, ACutLinkIsConnectedAgainAndTheTransferGoesOnAPlainFailureReconnectsNothing) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        reports.Reset();
        CameraScript script = Healthy(row.kind);
        row.fault(script);
        ScriptedCamera camera(script);
        RunToEnd(row.kind, camera, 50);
        EXPECT_EQ(reports.Got(), HealthyReports(row.kind));
        EXPECT_EQ(camera.io().opens, row.opens);
        EXPECT_EQ(camera.Sets(2).size(), static_cast<size_t>(row.checksums)) << "a send that met a cut link goes again";
        EXPECT_EQ(camera.Sets(3).size(), static_cast<size_t>(row.goOns));
        EXPECT_EQ(camera.Count(kCmdReboot), 1);
    }
}

TEST_F(CutLinkTest, EachReconnectIsLoggedWithTheCamerasTag) {
    CameraScript script = Healthy(Kind::Json);
    script.cutQueries = {0};
    ScriptedCamera camera(script);
    RunToEnd(Kind::Json, camera, 50);
    EXPECT_TRUE(log.Contains("<CAM1> status:2 the command link was cut short: connecting it again"));
    EXPECT_FALSE(log.Contains("connecting the command link again failed"));
}

// A camera that cannot be reached again: each poll tries, and the step ends with its status
// after its usual number of polls, the camera's reboot tried.
TEST_F(CutLinkTest, ACutLinkThatCannotBeConnectedAgainEndsTheStepWithItsStatus) {
    constexpr int kWaitLimit = 5;
    for (const Kind kind : {Kind::Firmware, Kind::Json}) {
        SCOPED_TRACE(kind == Kind::Json ? "json" : "firmware");
        reports.Reset();
        CameraScript script = Healthy(kind);
        script.cutQueries = {0};
        ScriptedCamera camera(script);
        testsupport::ScriptedIO& io = camera.io();
        io.onOpen = [&io] {
            if (io.opens > 1) io.openResult = -255;
        };
        RunToEnd(kind, camera, kWaitLimit);
        const std::vector<Report> expected =
            kind == Kind::Json ? std::vector<Report>{{2, -1}} : std::vector<Report>{{1, 1}, {2, 1}, {2, -1}};
        EXPECT_EQ(reports.Got(), expected);
        EXPECT_EQ(io.opens, 1 + kWaitLimit);
        EXPECT_EQ(camera.Count(kCmdReboot), 1);
        EXPECT_TRUE(log.Contains("<CAM1> status:2 connecting the command link again failed ret:-255"));
    }
}

// A reconnect that fails slowly (a connect that hangs, then its pause) counts the polls it held
// up: the step still ends after about its usual time, not after that many reconnects.
TEST_F(CutLinkTest, AFailedReconnectCountsThePollsItHeldUp) {
    constexpr int kWaitLimit = 100;
    constexpr auto kFailedOpen = std::chrono::milliseconds(20);  // 20 polls of 1 ms at least
    CameraScript script = Healthy(Kind::Firmware);
    script.cutQueries = {0};
    ScriptedCamera camera(script);
    testsupport::ScriptedIO& io = camera.io();
    io.onOpen = [&io, kFailedOpen] {
        if (io.opens == 1) return;
        std::this_thread::sleep_for(kFailedOpen);
        io.openResult = -255;
    };
    RunToEnd(Kind::Firmware, camera, kWaitLimit);
    EXPECT_EQ(reports.Got().back(), (Report{2, -1}));
    EXPECT_LE(io.opens, 1 + kWaitLimit / 20) << "each failed reconnect counts at least 20 polls";
}

}  // namespace
