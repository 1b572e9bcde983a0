// bench_memory: the kit's resident memory with cameras open and streaming, through the exported
// functions: after the first opens and again after close-and-reopen cycles, beside the same
// run's kit with no camera open. Re-runs itself in a private network namespace of its own;
// each scenario runs in a fresh child process, its cameras are camera-sim processes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FrameTaker.h"
#include "FreshProcess.h"
#include "KitSession.h"
#include "LoadedKit.h"
#include "OptionList.h"
#include "PrivateNetwork.h"
#include "ProcessStats.h"
#include "SimProcess.h"

namespace {

using namespace std::chrono_literals;

const char kUsage[] =
    "usage: bench_memory [--scenarios LIST] [--seconds N] [--cycles N] [--cycle-seconds N] [--repeat N]\n"
    "                    [--kit LIB_DIR | --kits OLD,NEW [--rounds N]] [--sim CAMERA_SIM]\n"
    "Opens cameras (camera-sim processes on 127.0.0.2 and up), takes their frames through\n"
    "QL_GetFrameReady and QL_GetFrame for --seconds (default 5) and reads VmRSS and VmHWM; then\n"
    "closes and reopens every camera --cycles times (default 20), streaming --cycle-seconds\n"
    "(default 1) after each reopen, streams --seconds again and reads them once more.\n"
    "Scenarios (LIST, comma-separated; default idle,1,4,16,colour):\n"
    "  idle    the kit initialised, no camera: the same-run baseline\n"
    "  1, 4    that many ToF cameras, 0xB6 records at 30 fps\n"
    "  16      16 ToF cameras, 0xB6 records at 10 fps\n"
    "  colour  one ToF-and-colour camera (type 0x12), 0xB6 records and 640x480 colour at 30 fps\n"
    "Each scenario runs in a fresh child process and ends with a one-line 'result' record.\n";

// The sim and kit options' help, from kRunTargetsHelp, follows the scenario text.
std::string Usage() { return std::string(kUsage) + bench::kRunTargetsHelp; }

// A camera count of 0 is the idle baseline; fps is the rate each camera is asked to send.
struct Scenario {
    const char* name;
    const char* title;
    int cameras;
    int fps;
    bool colour;
};

// Idle comes first, so in the default order its RSS is known before the camera scenarios are
// compared with it.
constexpr Scenario kScenarios[] = {
    {"idle", "kit initialised, no camera", 0, 0, false},
    {"1", "1 ToF camera, 0xB6 at 30 fps", 1, 30, false},
    {"4", "4 ToF cameras, 0xB6 at 30 fps", 4, 30, false},
    {"16", "16 ToF cameras, 0xB6 at 10 fps", 16, 10, false},
    {"colour", "1 ToF-and-colour camera, 640x480, 30 fps", 1, 30, true},
};
// Configure sets a frame rate only when a scenario's fps differs from this, so in the table only
// the 16-camera scenario sets one.
constexpr int kSimDefaultFps = 30;

struct Options {
    std::vector<const Scenario*> scenarios;
    int seconds = 5;
    int cycles = 20;
    int cycleSeconds = 1;
    int repeat = 1;
    bench::RunTargets targets{CAMERA_SIM_BINARY};
};

const Scenario* FindScenario(const std::string& name) {
    for (const Scenario& s : kScenarios)
        if (name == s.name) return &s;
    return nullptr;
}

// An unknown scenario name rejects the whole command line; a name given twice runs twice. With no
// --scenarios, all five run in table order.
bool ParseOptions(int argc, char** argv, Options& o) {
    const bool parsed =
        bench::ForEachOption(argc, argv, [&](const std::string& arg, const std::string& value, int number) {
            if (arg == "--scenarios") {
                for (const std::string& name : bench::SplitList(value)) {
                    const Scenario* s = FindScenario(name);
                    if (!s) return false;
                    o.scenarios.push_back(s);
                }
                return true;
            }
            return bench::TakeNumber({{"--seconds", 1, &o.seconds},
                                      {"--cycles", 0, &o.cycles},
                                      {"--cycle-seconds", 0, &o.cycleSeconds},
                                      {"--repeat", 1, &o.repeat}},
                                     arg, number) ||
                   o.targets.Take(arg, value);
        });
    if (o.scenarios.empty())
        for (const Scenario& s : kScenarios) o.scenarios.push_back(&s);
    return parsed;
}

// What a scenario's child hands its parent.
struct Figures {
    bool ok = false;
    long rssKb = 0, hwmKb = 0;              // after the first opens
    long cycledRssKb = 0, cycledHwmKb = 0;  // after the close-and-reopen cycles
    double fps = 0, cycledFps = 0;          // depth frames a second per camera, in the two windows
    unsigned long long skipped = 0;         // depth frames the kit's index skipped, both windows
    unsigned long long failedCalls = 0;
};

std::string CameraIp(int index) { return "127.0.0." + std::to_string(index + 2); }

// The cameras of a scenario as an application holds them.
class Cameras {
public:
    // Holds a reference to the scenario, which must outlive it; one handle slot per camera.
    explicit Cameras(const Scenario& scenario) : m_scenario(scenario), m_handles(scenario.cameras, nullptr) {}
    ~Cameras() { Close(); }

    // Cameras open one after another, up to 15 s each. A failure returns false with earlier
    // handles still open, for Close or the destructor to release.
    bool Open() {
        for (int i = 0; i < m_scenario.cameras; ++i) {
            m_handles[i] = bench::KitSession::Open(CameraIp(i), 15s);
            if (!m_handles[i]) {
                std::fprintf(stderr, "bench_memory: %s did not open\n", CameraIp(i).c_str());
                return false;
            }
        }
        // The camera's frame-rate set waits half a second first: all cameras at once.
        std::vector<std::thread> setting;
        // The threads are joined before any taker starts, so every camera is configured before
        // frames are taken.
        for (QlDeviceHandle handle : m_handles) setting.emplace_back([this, handle] { Configure(handle); });
        for (std::thread& t : setting) t.join();
        for (QlDeviceHandle handle : m_handles) {
            m_takers.push_back(std::make_unique<bench::FrameTaker>(handle, m_scenario.colour ? FRAME_READY_COLOR : 0,
                                                                   false, "memory-app"));
            m_takers.back()->Start();
        }
        return true;
    }

    void Close() {
        // Takers stop before their handles close, so none calls into a closed handle; clearing
        // them lets the next Open start fresh takers.
        for (auto& taker : m_takers) taker->Stop();
        m_takers.clear();
        for (QlDeviceHandle& handle : m_handles)
            if (handle) QL_CloseDevice(&handle);
    }

    // Frames taken since the last call, summed over the cameras.
    bench::TakenFrames Take() {
        bench::TakenFrames sum;
        for (auto& taker : m_takers) {
            const bench::TakenFrames taken = taker->Take();
            sum.depth += taken.depth;
            sum.other += taken.other;
            sum.skipped += taken.skipped;
            sum.failed += taken.failed;
        }
        return sum;
    }

private:
    // The colour resolution is set only when it could be read and is not already 640 by 480.
    void Configure(QlDeviceHandle handle) {
        if (m_scenario.fps != kSimDefaultFps && QL_SetFrameRate(handle, m_scenario.fps) != 0)
            std::fprintf(stderr, "bench_memory: the frame rate was not set\n");
        if (!m_scenario.colour) return;
        int32_t width = 0, height = 0;
        if (QL_GetColorResolution(handle, &width, &height) == 0 && (width != 640 || height != 480) &&
            QL_SetColorResolution(handle, 640, 480) != 0)
            std::fprintf(stderr, "bench_memory: the colour resolution was not set\n");
    }

    const Scenario& m_scenario;
    std::vector<QlDeviceHandle> m_handles;
    std::vector<std::unique_ptr<bench::FrameTaker>> m_takers;
};

// Streams for `seconds` and gives the depth frames a second per camera.
double Stream(Cameras& cameras, const Scenario& scenario, int seconds, Figures& figures) {
    // Discards what the takers counted before the window, so only these seconds are measured.
    cameras.Take();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const bench::TakenFrames taken = cameras.Take();
    figures.skipped += taken.skipped;
    figures.failedCalls += taken.failed;
    // Depth frames per second per camera; e.g. 600 frames from 4 cameras over 5 s give 30. Idle
    // gives 0.
    return scenario.cameras > 0 ? static_cast<double>(taken.depth) / seconds / scenario.cameras : 0;
}

// Each early return leaves ok false. Locals are destroyed in reverse order, so cameras close
// before the kit session ends and the simulator processes stop last.
Figures RunScenario(const Scenario& scenario, const Options& o) {
    Figures figures;
    std::vector<std::unique_ptr<bench::SimProcess>> sims;
    for (int i = 0; i < scenario.cameras; ++i) {
        std::vector<std::string> options{"--record", "computed"};
        if (scenario.colour) options.insert(options.end(), {"--type", "0x12"});
        sims.push_back(
            std::make_unique<bench::SimProcess>(o.targets.sim, CameraIp(i), "MEM" + std::to_string(1000 + i), options));
        // Serials run from MEM1000 upward, one per camera.
        if (!sims.back()->Start()) return figures;
    }
    bench::KitSession kit;
    if (!kit.Ok() || !bench::KitSession::WaitListed(static_cast<uint32_t>(scenario.cameras), 20s)) return figures;
    Cameras cameras(scenario);
    if (!cameras.Open()) return figures;
    bool fromFolder = true;
    const std::string loaded = bench::DescribeLoadedKit(o.targets.kit, fromFolder);
    // The figures are refused unless DescribeLoadedKit reports the kit as loaded from a folder.
    if (!fromFolder) {
        std::fprintf(stderr, "bench_memory: %s\n", loaded.c_str());
        return figures;
    }
    figures.fps = Stream(cameras, scenario, o.seconds, figures);
    // Read after the first stream, before any cycling.
    const bench::ProcessStats first = bench::ReadProcessStats();
    // Idle has no cameras, so it skips the cycles.
    for (int cycle = 0; cycle < o.cycles && scenario.cameras > 0; ++cycle) {
        cameras.Close();
        if (!cameras.Open()) return figures;
        std::this_thread::sleep_for(std::chrono::seconds(o.cycleSeconds));
    }
    figures.cycledFps = Stream(cameras, scenario, o.seconds, figures);
    const bench::ProcessStats cycled = bench::ReadProcessStats();
    figures.rssKb = first.rssKb;
    figures.hwmKb = first.hwmKb;
    figures.cycledRssKb = cycled.rssKb;
    figures.cycledHwmKb = cycled.hwmKb;
    figures.ok = true;
    return figures;
}

double MiB(long kb) { return static_cast<double>(kb) / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // StartInPrivateNetwork gets the parse result; when it yields a value, main returns it.
    if (const auto exit =
            bench::StartInPrivateNetwork(ParseOptions(argc, argv, options), Usage().c_str(), argv, options.targets))
        return *exit;
    bool fromFolder = true;
    std::printf("bench_memory: camera-sim %s; kit %s\n", options.targets.sim.c_str(),
                bench::DescribeLoadedKit(options.targets.kit, fromFolder).c_str());
    if (!fromFolder) return 1;
    std::printf(
        "MiB of this process; 'first': after the first opens and %d s of frames; 'cycled': after %d "
        "close-and-reopen cycles and %d s more\n",
        options.seconds, options.cycles, options.seconds);
    std::printf("%-44s %9s %9s %9s %9s %9s %8s %6s  %s\n", "scenario", "RSS first", "HWM first", "RSS cycl", "HWM cycl",
                "cycl-idle", "fps/cam", "lost", "load");
    int failures = 0;
    for (int run = 0; run < options.repeat; ++run) {
        // Reset every repeat, so the over-idle column shows "-" until that run's idle scenario has
        // run; idle itself shows 0.0.
        long idleKb = 0;
        for (const Scenario* scenario : options.scenarios) {
            Figures f;
            // The scenario runs in a child process, which fills f for this parent.
            bench::RunInFreshProcess([&] { return RunScenario(*scenario, options); }, f);
            if (!f.ok) {
                std::printf("%-44s did not run\n", scenario->title);
                ++failures;
                continue;
            }
            // The cycled RSS is the baseline, compared against each later scenario's cycled RSS.
            if (scenario->cameras == 0) idleKb = f.cycledRssKb;
            char overIdle[16] = "-";
            if (idleKb > 0) std::snprintf(overIdle, sizeof overIdle, "%.1f", MiB(f.cycledRssKb - idleKb));
            std::printf("%-44s %9.1f %9.1f %9.1f %9.1f %9s %8.1f %6llu  %s\n", scenario->title, MiB(f.rssKb),
                        MiB(f.hwmKb), MiB(f.cycledRssKb), MiB(f.cycledHwmKb), overIdle, f.cycledFps, f.skipped,
                        bench::LoadAverage().c_str());
            std::printf(
                "result memory-%s rss_mib=%.1f hwm_mib=%.1f cycled_rss_mib=%.1f cycled_hwm_mib=%.1f idle_mib=%.1f "
                "fps=%.1f cycled_fps=%.1f lost=%llu failed_calls=%llu\n",
                scenario->name, MiB(f.rssKb), MiB(f.hwmKb), MiB(f.cycledRssKb), MiB(f.cycledHwmKb), MiB(idleKb), f.fps,
                f.cycledFps, f.skipped, f.failedCalls);
            std::fflush(stdout);
        }
    }
    // Exits 1 if any scenario in any repeat failed to run.
    return failures == 0 ? 0 : 1;
}
