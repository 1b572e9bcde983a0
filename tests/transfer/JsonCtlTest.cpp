/*
 * Drives a JSON transfer against a scripted camera and checks the callback's reports, what the
 * camera is sent and what is logged. Each test builds a script and starts the transfer with the
 * fixture's Begin. Where a case needs it, the host's file is handed over once the status reaches
 * 3. The test then waits for the end hook and shuts the controller down. Looping tests reset the
 * shared reports first, because the fixture and its reports last for the whole test.
 */
#include <gtest/gtest.h>

#include "JsonFixture.h"

namespace {

using namespace transfertest;

// Builds a JSON camera (kind 3) whose polls replay `states` in order; the last pair repeats, so a
// short list models a camera stuck in its final state.
CameraScript Json(std::vector<std::pair<int, int>> states) {
    CameraScript s;
    s.kind = 3;
    s.states = std::move(states);
    return s;
}

using JsonCtlTest = JsonFixture;

// One table run: the script, the exact sequence of (status, params) reports expected, and whether
// one reboot command must have been sent; `path` is the host file handed over.
struct Row {
    const char* name;
    CameraScript camera;
    std::vector<Report> expected;
    bool rebooted;
    const char* path = "cfg/p.json";
};

TEST_F(JsonCtlTest, Table) {
    // These scripts set a result field besides the states, so they are built before the table.
    CameraScript goOnFails = Json({{0, 1}, {0, 1}, {2, 1}});
    goOnFails.goOnResult = -1;
    CameraScript checksumFails = Json({{0, 1}, {0, 1}});
    checksumFails.checksumResult = -1;
    const Row rows[] = {
        {"success",
         Json({{0, 1}, {0, 1}, {1, 0}, {2, 1}, {3, 40}, {4, 1}}),
         {{1, 0}, {4, 1}, {5, 40}, {5, 100}, {6, 1}},
         true},
        {"check failed", Json({{0, 1}, {0, 1}, {1, 0}, {2, 0}}), {{1, 0}, {4, -1}}, true},
        {"check failed with a code", Json({{0, 1}, {0, 1}, {2, 7}}), {{1, 0}, {4, 7}}, true},
        {"go on fails", goOnFails, {{1, 0}, {4, -1}}, true},
        {"checksum send fails", checksumFails, {{1, 0}, {4, -1}}, true},
        {"json NG", Json({{0, 1}, {0, 1}, {2, 1}, {4, 2}}), {{1, 0}, {4, 1}, {6, 2}}, true},
        {"camera state 5", Json({{0, 1}, {0, 1}, {5, 0}}), {{1, 0}, {7, -1}}, false},
        {"still ready after the checksum", Json({{0, 1}, {0, 1}, {0, 1}}), {{1, 0}, {2, -1}}, false},
        // State 0 with parameter 0 after the checksum is no progress: the transfer times out.
        {"no progress after the checksum", Json({{0, 1}, {0, 1}, {0, 0}}), {{1, 0}, {2, -1}}, true},
        {"missing file", Json({{0, 1}, {0, 1}}), {{1, 0}, {4, -1}}, true, "cfg/none.json"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reports.Reset();
        ScriptedCamera camera(row.camera);
        // Quick gives 1 ms polls, so even the standard wait limit ends a stalled row fast.
        JsonCtl json(Quick(JsonCtl::kWaitLimit));
        Begin(json, camera);
        HandOver(json, camera, row.path);
        ASSERT_TRUE(reports.WaitEnded());
        json.Shutdown();
        EXPECT_EQ(reports.Got(), row.expected);
        // Only the rows ending on camera state 5 or still ready after the checksum expect no
        // reboot; every other row expects exactly one.
        EXPECT_EQ(camera.Count(kCmdReboot), row.rebooted ? 1 : 0);
        // The end hook fires exactly once per run, whichever way the transfer ended.
        EXPECT_EQ(reports.EndedCount(), 1);
    }
}

TEST_F(JsonCtlTest, SendsTheSignedByteSumAndLength) {
    testsupport::WriteFile("cfg/ff.json", std::string(5, '\xff'));
    struct Case {
        const char* path;
        // For "abc" the sum is 97 + 98 + 99 = 294 and the length 3; five 0xff bytes count as
        // signed chars, -1 each, so the sum is -5 carried in an unsigned 32-bit field.
        uint32_t sum;
        uint32_t len;
    } cases[] = {{"cfg/p.json", 294, 3}, {"cfg/ff.json", static_cast<uint32_t>(-5), 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        reports.Reset();
        ScriptedCamera camera(Json({{0, 1}, {0, 1}, {4, 1}}));
        JsonCtl json(Quick(JsonCtl::kWaitLimit));
        Begin(json, camera);
        HandOver(json, camera, c.path);
        ASSERT_TRUE(reports.WaitEnded());
        json.Shutdown();
        // Exactly one checksum set goes out: kind 3, step 2, then the sum and the length, each
        // packed by StateRecord as four little-endian bytes.
        EXPECT_EQ(camera.Sets(2), (std::vector<Bytes>{StateRecord(3, 2, c.sum, c.len)}));
    }
}

TEST_F(JsonCtlTest, EmptyFileIsRefused) {
    testsupport::WriteFile("cfg/empty.json", "");
    ScriptedCamera camera(Json({{0, 1}, {0, 1}}));
    JsonCtl json(Quick(JsonCtl::kWaitLimit));
    Begin(json, camera);
    HandOver(json, camera, "cfg/empty.json");
    ASSERT_TRUE(reports.WaitEnded());
    EXPECT_EQ(reports.Got().back(), (Report{4, -1}));
    // No checksum set reaches the camera; the read of the file's head got 0 bytes, as the log line
    // shows.
    EXPECT_TRUE(camera.Sets(2).empty());
    EXPECT_TRUE(log.Contains("read IMG_HEAD failed:0"));
}

TEST_F(JsonCtlTest, EndsWithoutProgress) {
    struct Case {
        const char* name;
        CameraScript camera;
        bool handOver;
        Report last;
    } cases[] = {
        {"never ready in JSON mode", Json({{0, 0}}), false, {2, -1}},
        {"never ready for the file", Json({{0, 1}, {0, 0}}), true, {2, -1}},
        {"stuck in progress", Json({{0, 1}, {0, 1}, {3, 20}}), true, {5, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reports.Reset();
        ScriptedCamera camera(c.camera);
        // A limit of 4 polls ends each stall quickly; the last report names the stalled step, 2
        // for both waits and 5 for progress stuck at 20.
        JsonCtl json(Quick(4));
        Begin(json, camera);
        if (c.handOver) HandOver(json, camera);
        ASSERT_TRUE(reports.WaitEnded());
        json.Shutdown();
        EXPECT_EQ(reports.Got().back(), c.last);
        EXPECT_EQ(camera.Count(kCmdReboot), 1);
    }
}

// While it waits for the file, a camera that stops answering is connected again.
TEST_F(JsonCtlTest, FailedHeartbeatsWhileWaitingReconnect) {
    CameraScript script = Json({{0, 1}});
    script.heartbeatResult = -104;
    ScriptedCamera camera(script);
    JsonCtl json(Quick(JsonCtl::kWaitLimit));
    Begin(json, camera);
    ASSERT_TRUE(reports.WaitReport({1, 0}));
    // 30 ms spans many 1 ms polls, enough for several failed heartbeats.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    json.Shutdown();
    EXPECT_GT(camera.io().opens, 1) << "the reconnect opened once, the failed heartbeats again";
    EXPECT_EQ(reports.Got(), (std::vector<Report>{{1, 0}})) << "no time-out while waiting for the file";
}

TEST_F(JsonCtlTest, WaitsForTheFileWithHeartbeats) {
    ScriptedCamera camera(Json({{0, 1}}));
    // A limit of 2 polls would soon end any other wait; the wait for the file ignores it.
    JsonCtl json(Quick(2));
    Begin(json, camera);
    ASSERT_TRUE(reports.WaitReport({1, 0}));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // many polls beyond the limit
    EXPECT_EQ(json.Status(), 3);
    EXPECT_EQ(reports.EndedCount(), 0);
    json.Shutdown();  // the transfer still runs: the camera is rebooted
    EXPECT_GT(camera.Count(kCmdHeartbeat), 2);
    EXPECT_EQ(camera.io().opens, 1) << "answered heartbeats leave the connection alone";
    EXPECT_EQ(camera.Count(kCmdReboot), 1);
    EXPECT_EQ(reports.EndedCount(), 1);
}

TEST_F(JsonCtlTest, ThreeFailedReconnects) {
    ScriptedCamera camera(Json({{0, 1}}));
    // Every open fails, the transfer's first included: three opens in all, a single {2, -1}
    // report, and no reboot for a camera never reached.
    camera.io().openResult = -1;
    JsonCtl json(Quick(JsonCtl::kWaitLimit));
    Begin(json, camera);
    ASSERT_TRUE(reports.WaitEnded());
    EXPECT_EQ(reports.Got(), (std::vector<Report>{{2, -1}}));
    EXPECT_EQ(camera.io().opens, 3);
    EXPECT_EQ(camera.Count(kCmdReboot), 0);
}

TEST_F(JsonCtlTest, WithoutCallbackEachReportIsLogged) {
    ScriptedCamera camera(Json({{0, 1}, {0, 1}, {4, 1}}));
    JsonCtl json(Quick(JsonCtl::kWaitLimit));
    // A null callback is registered, so the reports can only go to the log.
    Begin(json, camera, false);
    HandOver(json, camera);
    // Without the callback the reports cannot be awaited; this polls until the status falls back
    // to 0, for at most about 2 s.
    for (int i = 0; i < 1000 && json.Status() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    json.Shutdown();
    EXPECT_EQ(camera.Count(kCmdReboot), 1);
    EXPECT_TRUE(log.Contains("<CAM1> m_pCallback is NULL!"));
    EXPECT_TRUE(log.Contains("Json OK."));
}

TEST_F(JsonCtlTest, DeviceDetachedWhileWaitingForTheFile) {
    // Held in a unique_ptr so the camera and its protocol are destroyed after the detach and
    // before Shutdown.
    auto camera = std::make_unique<ScriptedCamera>(Json({{0, 1}}));
    JsonCtl json(Quick(JsonCtl::kWaitLimit));
    Begin(json, *camera);
    ASSERT_TRUE(reports.WaitReport({1, 0}));
    json.Detach(camera->protocol.get());
    EXPECT_EQ(reports.Got().back(), (Report{3, -1}));
    camera.reset();
    json.Shutdown();
    EXPECT_EQ(reports.EndedCount(), 1);
}

TEST_F(JsonCtlTest, StopEndsTheWaitAtOnce) {
    ScriptedCamera camera(Json({{0, 1}}));
    JsonCtl json(TransferController::Timing{std::chrono::hours(1), JsonCtl::kWaitLimit});
    Begin(json, camera);
    ASSERT_TRUE(reports.WaitReport({1, 0}));
    json.Shutdown();  // would take an hour if the poll were not woken
    EXPECT_FALSE(json.IsRunning());
}

// The host's file is for the camera whose transfer waits for it.
TEST_F(JsonCtlTest, PathFromAnotherCameraIsRefused) {
    ScriptedCamera camera(Json({{0, 1}}));
    ScriptedCamera other(Json({{0, 1}}));
    JsonCtl json(Quick(JsonCtl::kWaitLimit));
    Begin(json, camera);
    ASSERT_TRUE(reports.WaitReport({1, 0}));
    // A path offered with another camera's protocol returns -2, sends that camera nothing and
    // leaves the waiting transfer at status 3.
    EXPECT_EQ(json.SetImgPath("cfg/p.json", other.protocol.get()), -2);
    EXPECT_TRUE(other.io().SentCommands().empty());
    EXPECT_EQ(json.Status(), 3);
    json.Shutdown();
}

}  // namespace
