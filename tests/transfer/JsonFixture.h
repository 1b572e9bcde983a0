#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "JsonCtl.h"
#include "TempDir.h"
#include "TransferRig.h"
#include "WebServer.h"

namespace transfertest {

// A JSON transfer's test: its own working folder with the host's file "cfg/p.json" ("abc"),
// the log, the application's reports; the file server stopped at the end.
class JsonFixture : public ::testing::Test {
protected:
    JsonFixture() : cwd(dir.Path()) {
        mkdir("cfg", 0755);
        testsupport::WriteFile("cfg/p.json", "abc");
    }
    ~JsonFixture() override { WebServer::getInstance()->stop(); }

    void Begin(JsonCtl& json, ScriptedCamera& camera, bool callback = true) {
        if (callback)
            json.SetUpgradeJsonStatusCallback(&Reports::Callback, &reports, camera.protocol.get());
        else
            json.SetUpgradeJsonStatusCallback(nullptr, nullptr, camera.protocol.get());
        json.SetTransferHooks(nullptr, [this] { reports.Ended(); });
        json.SetStatus(1);
        json.SetDetectParams_P();
    }
    // Polls until the camera waits in JSON mode, or the transfer ended before; true in the first case.
    bool WaitsForTheFile(JsonCtl& json) {
        for (int i = 0; i < 1000 && json.Status() != 3 && reports.EndedCount() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return json.Status() == 3;
    }
    // The camera posted its file and waits in JSON mode; the host's file goes out.
    void HandOver(JsonCtl& json, ScriptedCamera& camera, const char* path = "cfg/p.json") {
        ASSERT_TRUE(WaitsForTheFile(json));
        json.SetImgPath(path, camera.protocol.get());
    }

    testsupport::LogCapture log;
    testsupport::TempDir dir;
    testsupport::ScopedWorkingDirectory cwd;
    Reports reports;
};

}  // namespace transfertest
