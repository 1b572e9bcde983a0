// How long the camera link's exchanges take through the exported functions against simulated
// cameras on loopback: confirmed sets and gets, opens, the settings file, the file transfers, the
// report of a killed camera, shut-downs and closes in the states where a camera keeps the kit
// waiting, and replies that crawl in or stop halfway. The camera's own pauses (before a frame-rate
// set, after a work-mode change) are given apart. Run inside tests/support/netns-run:
//   netns-run build/bin/bench_link_timing [REPEATS [SECTION]]   (--help tells them)
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CameraSim.h"
#include "FirmwareImageFile.h"
#include "LinkMeasures.h"
#include "OptionList.h"
#include "StallScenes.h"
#include "TempDir.h"
#include "Torvane_api.h"

namespace {

using linkbench::Clock;
using linkbench::Median;
using linkbench::MsSince;
using linkbench::Within;
using namespace std::chrono_literals;

// The camera's own pauses, kept on purpose: none of the link's waiting.
constexpr double kFrameRatePauseMs = 500;   // before a frame-rate set goes out
constexpr double kWorkModeSettleMs = 1000;  // after a confirmed work-mode change

double Timed(const std::function<void()>& call) {
    const auto start = Clock::now();
    call();
    return MsSince(start);
}

void Row(const char* what, double ms, const char* note = "") { std::printf("%-52s %10.2f  %s\n", what, ms, note); }

camsim::CameraOptions Camera(const std::string& ip, bool colour) {
    camsim::CameraOptions options;
    options.ip = ip;
    options.deviceType = colour ? 0x12 : 0x11;
    options.colour = colour;
    options.serialNumber = std::string(colour ? "RGBD" : "TOF") + ip.substr(ip.rfind('.') + 1);
    return options;
}

// An initialised kit that lists a ToF camera on 127.0.0.2 and a colour one on 127.0.0.3.
class Kit {
public:
    Kit() : m_cwd(m_work.Path()) {
        mkdir(m_work.File("Config").c_str(), 0755);
        for (bool colour : {false, true}) {
            m_sims.push_back(std::make_unique<camsim::CameraSim>(Camera(colour ? "127.0.0.3" : "127.0.0.2", colour)));
            m_ok = m_ok && m_sims.back()->Start();
        }
        m_ok = m_ok && QL_InitializeWithLogPath(m_work.Path().c_str()) == 0 && BothListed();
    }
    // A closed camera is listed again once it next announces itself.
    static bool BothListed() {
        return Within(10s, [] {
            uint32_t count = 0;
            return QL_GetDeviceCount(&count) == 0 && count == 2;
        });
    }
    ~Kit() {
        QL_Shutdown();
        for (auto& sim : m_sims) sim->Stop();
    }
    bool Ok() const { return m_ok; }
    camsim::CameraSim& Sim(int i) { return *m_sims[static_cast<size_t>(i)]; }
    std::string File(const std::string& name) const { return m_work.File(name); }

    static void OnReport(int status, int params, void* self) {
        static_cast<Kit*>(self)->m_lastReport = status * 1000 + params;
    }
    bool Reported(int status, int params) {
        return Within(60s, [&] { return m_lastReport == status * 1000 + params; });
    }

private:
    testsupport::TempDir m_work;
    testsupport::ScopedWorkingDirectory m_cwd;
    std::vector<std::unique_ptr<camsim::CameraSim>> m_sims;
    std::atomic<int> m_lastReport{-1};
    bool m_ok = true;
};

void Commands(int repeats) {
    Kit kit;
    QlDeviceHandle handle = nullptr;
    if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.2", &handle) != 0) {
        std::printf("commands: the camera did not open\n");
        return;
    }
    std::vector<double> sets, gets, frameRates, workModes;
    for (int i = 0; i < repeats; ++i) {
        const int range = i % 2;
        sets.push_back(Timed([&] { QL_SetProperty(handle, "Py_DepthRange", &range, sizeof(range)); }));
        int32_t fps = 0;
        gets.push_back(Timed([&] { QL_GetFrameRate(handle, &fps); }));
    }
    for (int i = 0; i < 3; ++i) {
        frameRates.push_back(Timed([&] { QL_SetFrameRate(handle, 15 + i % 2); }) - kFrameRatePauseMs);
        workModes.push_back(Timed([&] { QL_SetWorkMode(handle, i % 2); }) - kWorkModeSettleMs);
    }
    Row("QL_SetProperty(\"Py_DepthRange\"), confirmed, median", Median(sets));
    Row("QL_GetFrameRate, median", Median(gets));
    Row("QL_SetFrameRate, median, less its 500 ms pause", Median(frameRates));
    Row("QL_SetWorkMode, median, less its 1 s settle", Median(workModes));
    QL_CloseDevice(&handle);
}

void Opens(int repeats) {
    Kit kit;
    if (!kit.Ok()) return;
    for (const char* ip : {"127.0.0.2", "127.0.0.3"}) {
        std::vector<double> opens;
        for (int i = 0; i < repeats; ++i) {
            QlDeviceHandle handle = nullptr;
            int status = 0;
            Kit::BothListed();
            opens.push_back(Timed([&] { status = QL_OpenDeviceByIP(ip, &handle); }));
            if (status != 0) std::printf("open of %s: %d\n", ip, status);
            QL_CloseDevice(&handle);
        }
        Row(ip[8] == '2' ? "QL_OpenDeviceByIP, ToF only, median" : "QL_OpenDeviceByIP, ToF and colour, median",
            Median(opens));
    }
}

void SettingsFile() {
    Kit kit;
    QlDeviceHandle handle = nullptr;
    if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.3", &handle) != 0) return;
    // Its frame rate waits 500 ms before the set, its work mode 1 s after it.
    const double pauses = kFrameRatePauseMs + kWorkModeSettleMs;
    std::vector<double> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(Timed([&] { QL_SetParamsByJson(handle, SETTINGS_FILE); }));
    char note[64];
    std::snprintf(note, sizeof(note), "(+ %.0f ms of the camera's pauses)", pauses);
    Row("QL_SetParamsByJson(examples/settings.json), median", Median(runs) - pauses, note);
    QL_CloseDevice(&handle);
}

// Opens the ToF camera, gives it a JSON file to post and writes the host's; the host file's
// path, empty when the camera did not open.
std::string OpenForJson(Kit& kit, QlDeviceHandle& handle) {
    if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.2", &handle) != 0) return "";
    kit.Sim(0).UpdateState([](camsim::CameraState& s) { s.jsonFile = "{\"range\":2}\n"; });
    const std::string path = kit.File("params.json");
    testsupport::WriteFile(path, "{\"gain\":1}\n" + std::string(3000, ' '));
    return path;
}

void Transfers() {
    {
        Kit kit;
        QlDeviceHandle handle = nullptr;
        const std::string path = OpenForJson(kit, handle);
        if (path.empty()) return;
        const auto start = Clock::now();
        QL_SetUpgradeJsonStatusCallback(handle, &Kit::OnReport, &kit);
        const bool posted = kit.Reported(1, 0);
        const double postMs = MsSince(start);
        const auto sent = Clock::now();
        QL_SetProperty(handle, "Py_JsonPath", path.c_str(), static_cast<int>(path.size() + 1));
        const bool done = posted && kit.Reported(6, 1);
        Row("JSON mode until the camera's file is in, (1, 0)", postMs, posted ? "" : "(not reached)");
        Row("JSON file sent until (6, 1)", MsSince(sent), done ? "" : "(not reached)");
        QL_CloseDevice(&handle);
    }
    {
        Kit kit;
        QlDeviceHandle handle = nullptr;
        if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.2", &handle) != 0) return;
        const std::string path = kit.File("Firmware.img");
        testsupport::WriteFile(path, apie2e::ImageForTheCamera((4 << 20) - 512));
        QL_SetUpgradeStatusCallback(handle, &Kit::OnReport, &kit);
        const auto start = Clock::now();
        const bool started = QL_StartUpgradeFirmWare(handle, path.c_str()) == 0;
        const bool done = started && kit.Reported(8, 1);
        Row("4 MiB firmware upgrade until (8, 1)", MsSince(start), done ? "" : "(not reached)");
        QL_CloseDevice(&handle);
    }
}

std::atomic<int64_t> g_lostAt{0};

void OnHotPlug(const QlDeviceInfo*, int message, void*) {
    if (message == 1) g_lostAt = Clock::now().time_since_epoch().count();
}

void KilledCamera(int repeats) {
    std::vector<double> reports;
    for (int i = 0; i < repeats; ++i) {
        Kit kit;
        QlDeviceHandle handle = nullptr;
        if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.2", &handle) != 0) break;
        FrameReady ready = 0;
        QL_GetFrameReady(handle, 2000, &ready);
        QL_SetHotPlugStatusCallback(&OnHotPlug, nullptr);
        g_lostAt = 0;
        // Any moment of the manager's second.
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 170 * i % 900));
        const auto killed = Clock::now();
        kit.Sim(0).RefuseReconnects(true);
        kit.Sim(0).CloseConnections();
        if (!Within(5s, [] { return g_lostAt != 0; })) continue;
        reports.push_back(
            std::chrono::duration<double, std::milli>(Clock::duration(g_lostAt.load()) - killed.time_since_epoch())
                .count());
        QL_CloseDevice(&handle);
    }
    if (reports.empty()) return;
    Row("killed camera until its loss is reported, median", Median(reports));
    Row("killed camera until its loss is reported, slowest", *std::max_element(reports.begin(), reports.end()));
}

// Each transfer report with the time it came.
class ReportLog {
public:
    static constexpr int kJsonDone = 6;
    static constexpr int kFirmwareDone = 8;

    static void OnReport(int status, int params, void* self) {
        auto* log = static_cast<ReportLog*>(self);
        {
            std::lock_guard<std::mutex> guard(log->m_lock);
            log->m_reports.push_back({status, params, Clock::now()});
        }
        if (log->onReport) log->onReport(status, params);
    }
    // The report after the first `skip` ones, polled up to `bound`.
    bool Next(size_t skip, Clock::duration bound, int* status, int* params, Clock::time_point* at) {
        return Within(bound, [&] {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_reports.size() <= skip) return false;
            *status = m_reports[skip].status;
            *params = m_reports[skip].params;
            *at = m_reports[skip].at;
            return true;
        });
    }

    // The index of a transfer's last report, from `*index` on, polled up to `bound`: a failure
    // (-1, or a camera's check or step that did not pass) or its done step, `done`.
    bool Final(int done, Clock::duration bound, size_t* index) {
        constexpr int kChecked = 4, kProgress = 5, kPassed = 1;
        return Within(bound, [&] {
            std::lock_guard<std::mutex> guard(m_lock);
            for (size_t i = *index; i < m_reports.size(); ++i) {
                const Report& r = m_reports[i];
                const bool failed =
                    r.params == -1 || (r.status >= kChecked && r.status != kProgress && r.params != kPassed);
                if (failed || r.status == done) {
                    *index = i;
                    return true;
                }
            }
            return false;
        });
    }
    // Called on the transfer's worker after each report; set before the transfer starts.
    std::function<void(int status, int params)> onReport;

private:
    struct Report {
        int status;
        int params;
        Clock::time_point at;
    };
    std::mutex m_lock;
    std::vector<Report> m_reports;
};

bool FrameWithin(QlDeviceHandle handle, Clock::duration bound) {
    const auto end = Clock::now() + bound;
    while (Clock::now() < end) {
        FrameReady ready = 0;
        if (QL_GetFrameReady(handle, 200, &ready) == 0 && (ready & 0x01)) return true;
    }
    return false;
}

double MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A frame-rate get whose reply crawls in a byte every 1.9 s (a congested, lossy link); then
// whether the camera streams on under the same handle, or is reported lost and opened again.
void CrawlingReply() {
    Kit kit;
    QlDeviceHandle handle = nullptr;
    if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.2", &handle) != 0 || !FrameWithin(handle, 10s)) {
        std::printf("crawls: the camera did not stream\n");
        return;
    }
    QL_SetHotPlugStatusCallback(&OnHotPlug, nullptr);
    g_lostAt = 0;
    kit.Sim(0).TrickleNextReply(0x04, 1900ms);
    int32_t fps = 0;
    int status = 0;
    const auto asked = Clock::now();
    status = QL_GetFrameRate(handle, &fps);
    const auto returned = Clock::now();
    char note[64];
    std::snprintf(note, sizeof(note), "(status %d)", status);
    Row("QL_GetFrameRate, reply a byte every 1.9 s", MsBetween(asked, returned), note);
    // Two heartbeat passes tell whether the camera is reported lost.
    if (!Within(4s, [] { return g_lostAt != 0; })) {
        const bool frames = FrameWithin(handle, 10s);
        Row("  no loss report; frames on the same handle", MsSince(returned), frames ? "" : "(no frames)");
        QL_CloseDevice(&handle);
        return;
    }
    Row("  its loss reported, from the call", MsBetween(asked, Clock::time_point(Clock::duration(g_lostAt.load()))));
    QL_CloseDevice(&handle);
    const auto closed = Clock::now();
    int opened = -1;
    Within(20s, [&] { return Kit::BothListed() && (opened = QL_OpenDeviceByIP("127.0.0.2", &handle)) == 0; });
    const bool streams = opened == 0 && FrameWithin(handle, 10s);
    Row("  close, reopen and its first frame", MsSince(closed), streams ? "" : "(no frames)");
    QL_CloseDevice(&handle);
}

// A transfer whose camera cuts one state reply short (its second byte 3.5 s after its first,
// inside its head) in one of the transfer's waits: how soon the transfer goes on (its next
// report) and how it ends (its last report), timed from the step named below.
enum class CutAt {
    JsonModeWait,    // the wait for the camera in JSON mode; from the callback's set
    JsonFileWait,    // the wait for the camera to take the host's file; from the path's set
    UpgradeWait,     // the upgrade's wait for the camera; from QL_StartUpgradeFirmWare
    UpgradeFollows,  // the upgrade's first poll after the camera's check passed; from (4, 1)
};

constexpr uint8_t kTransferStateId = 0x1D;
constexpr auto kCutPause = 3500ms;

// The report after the first `first` ones, timed from `from`; false when none came.
bool PrintNextReport(const char* name, ReportLog& reports, size_t first, Clock::time_point from) {
    int status = 0, params = 0;
    Clock::time_point at;
    char what[96];
    if (!reports.Next(first, 90s, &status, &params, &at)) {
        std::snprintf(what, sizeof(what), "%s: no report within", name);
        Row(what, MsSince(from));
        return false;
    }
    char note[64];
    std::snprintf(what, sizeof(what), "%s: its next report", name);
    std::snprintf(note, sizeof(note), "(%d, %d)", status, params);
    Row(what, MsBetween(from, at), note);
    return true;
}

void PrintLastReport(ReportLog& reports, int done, size_t first, Clock::time_point from) {
    size_t last = first;
    if (!reports.Final(done, 90s, &last)) {
        Row("  no last report within", MsSince(from));
        return;
    }
    int status = 0, params = 0;
    Clock::time_point at;
    reports.Next(last, 0s, &status, &params, &at);
    char note[64];
    std::snprintf(note, sizeof(note), "(%d, %d)", status, params);
    Row("  and its last report", MsBetween(from, at), note);
}

void JsonTransferWithACutReply(CutAt cut) {
    Kit kit;
    QlDeviceHandle handle = nullptr;
    const std::string path = OpenForJson(kit, handle);
    if (path.empty()) return;
    ReportLog reports;
    const auto setPath = [&] {
        QL_SetProperty(handle, "Py_JsonPath", path.c_str(), static_cast<int>(path.size() + 1));
    };
    if (cut == CutAt::JsonModeWait) {
        kit.Sim(0).TrickleNextReply(kTransferStateId, kCutPause);
        const auto callbackSet = Clock::now();
        QL_SetUpgradeJsonStatusCallback(handle, &ReportLog::OnReport, &reports);
        if (PrintNextReport("JSON transfer, state reply cut in the JSON-mode wait", reports, 0, callbackSet)) {
            // The file is handed over once the camera waits for it, as an application does.
            setPath();
            PrintLastReport(reports, ReportLog::kJsonDone, 0, callbackSet);
        }
    } else {
        QL_SetUpgradeJsonStatusCallback(handle, &ReportLog::OnReport, &reports);
        int status = 0, params = 0;
        Clock::time_point at;
        if (!reports.Next(0, 30s, &status, &params, &at) || status != 1) {
            std::printf("crawls: the JSON transfer did not wait for the file\n");
        } else {
            kit.Sim(0).TrickleNextReply(kTransferStateId, kCutPause);
            const auto sent = Clock::now();
            setPath();
            if (PrintNextReport("JSON transfer, state reply cut once the file is set", reports, 1, sent)) {
                PrintLastReport(reports, ReportLog::kJsonDone, 1, sent);
            }
        }
    }
    QL_CloseDevice(&handle);
}

void UpgradeWithACutReply(CutAt cut) {
    Kit kit;
    QlDeviceHandle handle = nullptr;
    if (!kit.Ok() || QL_OpenDeviceByIP("127.0.0.2", &handle) != 0) return;
    const std::string path = kit.File("Firmware.img");
    testsupport::WriteFile(path, apie2e::ImageForTheCamera());
    camsim::CameraSim& sim = kit.Sim(0);
    ReportLog reports;
    if (cut == CutAt::UpgradeWait) {
        sim.TrickleNextReply(kTransferStateId, kCutPause);
    } else {
        // From the callback, so that the very next poll meets it.
        reports.onReport = [&sim](int status, int params) {
            if (status == 4 && params == 1) sim.TrickleNextReply(kTransferStateId, kCutPause);
        };
    }
    QL_SetUpgradeStatusCallback(handle, &ReportLog::OnReport, &reports);
    const auto start = Clock::now();
    if (QL_StartUpgradeFirmWare(handle, path.c_str()) != 0) {
        std::printf("crawls: the upgrade did not start\n");
    } else if (cut == CutAt::UpgradeWait) {
        // (1, 1) and (2, 1) come before the cut poll.
        if (PrintNextReport("upgrade, state reply cut in the wait for the camera", reports, 2, start)) {
            PrintLastReport(reports, ReportLog::kFirmwareDone, 2, start);
        }
    } else {
        int status = 0, params = 0;
        Clock::time_point at;
        size_t checked = 0;
        while (reports.Next(checked, 60s, &status, &params, &at) && !(status == 4 && params == 1)) ++checked;
        if (PrintNextReport("upgrade, state reply cut after the check", reports, checked + 1, at)) {
            PrintLastReport(reports, ReportLog::kFirmwareDone, checked + 1, at);
        }
    }
    QL_CloseDevice(&handle);
}

void CutTransferReplies() {
    JsonTransferWithACutReply(CutAt::JsonFileWait);
    JsonTransferWithACutReply(CutAt::JsonModeWait);
    UpgradeWithACutReply(CutAt::UpgradeWait);
    UpgradeWithACutReply(CutAt::UpgradeFollows);
}

void Stalls() {
    for (const apie2e::StallCase& c : apie2e::kStallCases) {
        double shutdownMs = -1, closeMs = -1;
        {
            apie2e::StallRig rig;
            if (rig.Enter(c.stall)) {
                shutdownMs = Timed([&] { rig.Shutdown(); });
            } else {
                std::printf("%s: %s\n", c.name, rig.failure.c_str());
            }
        }
        {
            apie2e::StallRig rig;
            if (rig.Enter(c.stall)) {
                closeMs = Timed([&] { QL_CloseDevice(&rig.Target(c.stall)); });
            } else {
                std::printf("%s: %s\n", c.name, rig.failure.c_str());
            }
        }
        const std::string name = std::string("QL_Shutdown, ") + c.name;
        Row(name.c_str(), shutdownMs);
        const std::string close = std::string("QL_CloseDevice, ") + c.name;
        Row(close.c_str(), closeMs);
    }
}

}  // namespace

int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: bench_link_timing [REPEATS [SECTION]]\n"
        "Run inside tests/support/netns-run.\n"
        "  REPEATS  rounds of each command timed, a whole number of at least 1 (default 20)\n"
        "  SECTION  one of commands, opens, settings, transfers, killed, stalls, crawls (default all)\n";
    struct Section {
        const char* name;
        std::function<void()> run;
    };
    int repeats = 20;
    const Section sections[] = {
        {"commands", [&] { Commands(repeats); }},
        {"opens", [] { Opens(5); }},
        {"settings", [] { SettingsFile(); }},
        {"transfers", [] { Transfers(); }},
        {"killed", [] { KilledCamera(7); }},
        {"stalls", [] { Stalls(); }},
        {"crawls",
         [] {
             CrawlingReply();
             CutTransferReplies();
         }},
    };
    const std::string only = argc > 2 ? argv[2] : "";
    const bool parsed = argc <= 3 && (argc < 2 || bench::TakeWholeNumber(argv[1], 1, &repeats)) &&
                        (only.empty() || std::any_of(std::begin(sections), std::end(sections),
                                                     [&](const Section& s) { return only == s.name; }));
    if (const auto exit = bench::UsageExit(argv, parsed, kUsage)) return *exit;
    std::printf("%-52s %10s\n", "exchange", "ms");
    for (const Section& section : sections) {
        if (only.empty() || only == section.name) section.run();
    }
    return 0;
}
