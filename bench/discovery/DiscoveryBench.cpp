// bench_discovery: how the kit's camera list follows the cameras present, through the exported
// functions, against camera-sim processes (one camera each, or one process announcing a crowd
// of serial numbers). Re-runs itself in a private network namespace of its own; each scenario
// runs in a fresh child process.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FreshProcess.h"
#include "KitSession.h"
#include "ListedCameras.h"
#include "LoadedKit.h"
#include "OptionList.h"
#include "PrivateNetwork.h"
#include "ProcessStats.h"
#include "SimProcess.h"
#include "Statistics.h"
#include "TempDir.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char kUsage[] =
    "usage: bench_discovery [--scenarios LIST] [--flood N] [--flood-every MS] [--flood-seconds N]\n"
    "                       [--kit LIB_DIR | --kits OLD,NEW [--rounds N]] [--sim CAMERA_SIM]\n"
    "Scenarios (LIST, comma-separated; default present,forget,flood,type-change):\n"
    "  present      249 serial numbers announced beside one camera: ms until all 250 are listed\n"
    "  forget       300 serial numbers announced, then silent for 30 s, then a new camera: how many\n"
    "               were listed, and ms from the new camera's start (its first announcement) until\n"
    "               it is listed; -1: not within 10 s\n"
    "  flood        one camera listed, then --flood N (default 10000) serial numbers announced, each\n"
    "               every --flood-every MS (default 300), new ones every round, for --flood-seconds\n"
    "               (default 45, beyond the 30 s after which silent cameras are forgotten): RSS growth\n"
    "               over the kit before the flood, the list call's time (QL_GetDeviceInfoList of 256\n"
    "               records every 10 ms: median, 99th and 99.9th percentiles, largest, calls over 5 ms;\n"
    "               on a shared machine the largest is mostly the wait for a CPU; bench_discovery_merge\n"
    "               times the merge the call may wait for), the log's growth\n"
    "  type-change  an unopened camera of type 0x11 that comes back from a 1 s power loss as 0x12:\n"
    "               ms from its power-on until it is listed as the colour product; -1: not within 10 s\n"
    "Each scenario ends with a one-line 'result' record.\n";

// Appends bench::kRunTargetsHelp after this program's own scenario text, so the options that
// `targets.Take` accepts are described beside the scenarios.
std::string Usage() { return std::string(kUsage) + bench::kRunTargetsHelp; }

// This array serves two purposes: it is the set of names that --scenarios accepts, and it is the
// default running order when no list is given.
const char* const kScenarioNames[] = {"present", "forget", "flood", "type-change"};

// The defaults here are the ones the usage text quotes: 10000 serial numbers, every 300 ms, for 45
// s.
struct Options {
    std::vector<std::string> scenarios;
    int flood = 10000;
    int floodEvery = 300;
    int floodSeconds = 45;
    // The camera-sim path starts out as CAMERA_SIM_BINARY.
    bench::RunTargets targets{CAMERA_SIM_BINARY};
};

bool KnownScenario(const std::string& name) {
    for (const char* known : kScenarioNames)
        if (name == known) return true;
    return false;
}

// The callback gets each option, its text value and its parsed number. A false return from the
// callback makes the whole parse fail.
bool ParseOptions(int argc, char** argv, Options& o) {
    const bool parsed =
        bench::ForEachOption(argc, argv, [&](const std::string& arg, const std::string& value, int number) {
            if (arg == "--scenarios") {
                // A single unknown name rejects the whole command line. Names are appended, not
                // set, so a repeated name or a second --scenarios runs that scenario again.
                for (const std::string& name : bench::SplitList(value)) {
                    if (!KnownScenario(name)) return false;
                    o.scenarios.push_back(name);
                }
                return true;
            }
            // Any option that is neither a numeric one nor a run target makes the callback return
            // false.
            return bench::TakeNumber({{"--flood", 1, &o.flood},
                                      {"--flood-every", 10, &o.floodEvery},
                                      {"--flood-seconds", 1, &o.floodSeconds}},
                                     arg, number) ||
                   o.targets.Take(arg, value);
        });
    // This is filled in after parsing, so an explicit list replaces the defaults rather than
    // adding to them. It happens even when parsing failed, but the caller still receives `parsed`.
    if (o.scenarios.empty()) o.scenarios.assign(std::begin(kScenarioNames), std::end(kScenarioNames));
    return parsed;
}

// What a scenario's child hands its parent; -1 for what did not happen.
struct Figures {
    // Stays false unless the scenario reached its end. main reports such a scenario as "did not
    // run" and counts it as a failure.
    bool ok = false;
    long listed = -1;  // cameras listed at the scenario's peak
    // Set from MsUntil, so -1 means the awaited listing did not happen within that scenario's
    // bound.
    double listedMs = -1;
    // These are differences of kB counters converted by MiB. A growth can come out negative if the
    // process shrank during the flood.
    double rssGrowthMib = 0, hwmGrowthMib = 0;
    double listMedianMs = 0, listP99Ms = 0, listP999Ms = 0, listMaxMs = 0;
    long listCalls = 0, listOver5Ms = 0;
    double logGrowthKib = 0;
};

// Uses the steady clock, so a change of the wall clock during a run cannot distort a figure.
double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// For example, 3072 kB gives 3.0 MiB.
double MiB(long kb) { return static_cast<double>(kb) / 1024.0; }

long ListedCount() { return static_cast<long>(testsupport::ListedCameraCount()); }

// Polls every 10 ms until `listed` holds; the ms since `start`, or -1 past the bound.
template <typename Condition>
double MsUntil(Clock::time_point start, Clock::duration bound, Condition listed) {
    // The condition is tested before the bound. A poll that succeeds just after the bound still
    // returns its time, for example 10005 ms against a 10 s bound, rather than -1.
    while (!listed()) {
        if (Clock::now() - start > bound) return -1;
        std::this_thread::sleep_for(10ms);
    }
    return MsSince(start);
}

// Both the serial number and the URI must match. The URIs awaited here differ by device type, so a
// camera still listed under its earlier URI does not satisfy the check.
bool ListedAs(const std::string& serial, const std::string& uri) {
    for (const QlDeviceInfo& info : testsupport::ListedCameras())
        if (serial == info.serialNumber && uri == info.uri) return true;
    return false;
}

// A process that announces `count` serial numbers and nothing of its own.
std::unique_ptr<bench::SimProcess> Crowd(const Options& o, int count, int everyMs, bool rotating) {
    // For example, Crowd(o, 249, 300, false) sends the knob "crowd 249 300". The flood adds "
    // rotating" for fresh serial numbers each round.
    std::string line = "crowd " + std::to_string(count) + " " + std::to_string(everyMs);
    if (rotating) line += " rotating";
    auto crowd = std::make_unique<bench::SimProcess>(
        o.targets.sim, "127.0.0.200", "CROWD", std::vector<std::string>{"--knob", "announce off", "--knob", line});
    // Returns nullptr when the process did not start, and every caller treats that as a failed
    // scenario.
    return crowd->Start() ? std::move(crowd) : nullptr;
}

long FileKib(const std::string& path) {
    struct stat st {};
    // A missing file counts as 0. Sizes are truncated, so 1500 bytes reads as 1 KiB.
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size / 1024) : 0;
}

// One camera at 127.0.0.2, with a control pipe, and the kit listing it.
class OneCameraListed {
public:
    // Members are built in declaration order, so m_folder exists before its control path is handed
    // to m_camera. The kit session is built after the camera object but before the camera is
    // started.
    explicit OneCameraListed(const Options& o)
        : m_folder(std::make_unique<testsupport::TempDir>()),
          m_camera(o.targets.sim, "127.0.0.2", "BENCH0001", {}, m_folder->File("control")) {
        // The kit must list the camera within 20 s. Otherwise Ok() is false and the scenario
        // returns unfinished figures.
        m_ok = m_camera.Start() && m_kit.Ok() && bench::KitSession::WaitListed(1, 20s);
    }
    bool Ok() const { return m_ok; }
    const bench::KitSession& Kit() const { return m_kit; }
    // A control line; the camera opens its pipe as it starts.
    bool Tell(const std::string& line) {
        // Control fails until the camera has opened its pipe, so the line is retried every 10 ms
        // for up to 5 s.
        return MsUntil(Clock::now(), 5s, [&] { return m_camera.Control(line); }) >= 0;
    }

private:
    std::unique_ptr<testsupport::TempDir> m_folder;
    bench::SimProcess m_camera;
    bench::KitSession m_kit;
    bool m_ok = false;
};

Figures Present(const Options& o) {
    Figures f;
    OneCameraListed listed(o);
    if (!listed.Ok()) return f;
    // The clock starts before the crowd process is launched, so listedMs includes that process's
    // start-up.
    const auto start = Clock::now();
    const auto crowd = Crowd(o, 249, 300, false);
    if (!crowd) return f;
    // 249 crowd serial numbers plus BENCH0001 make the 250 awaited.
    f.listedMs = MsUntil(start, 30s, [] { return ListedCount() >= 250; });
    // The count is read after the wait, so on a time-out the result still shows how many had been
    // listed.
    f.listed = ListedCount();
    f.ok = true;
    return f;
}

Figures Forget(const Options& o) {
    Figures f;
    // No single camera is needed here, only the kit, since the crowd supplies every serial number.
    bench::KitSession kit;
    if (!kit.Ok()) return f;
    {
        const auto crowd = Crowd(o, 300, 300, false);
        // Only 256 of the 300 announced need to be listed before the count is taken.
        if (!crowd || !bench::KitSession::WaitListed(256, 30s)) return f;
        // The extra 2 s lets further announcements reach the list before `listed` is recorded.
        std::this_thread::sleep_for(2s);
        f.listed = ListedCount();
    }
    const auto silent = Clock::now();
    std::this_thread::sleep_until(silent + 30s);
    bench::SimProcess newcomer(o.targets.sim, "127.0.0.3", "BENCHNEW");
    // The clock starts before Start, so the time runs from the new camera's first announcement.
    const auto start = Clock::now();
    if (!newcomer.Start()) return f;
    f.listedMs = MsUntil(start, 10s, [] { return ListedAs("BENCHNEW", "Torvane-ToF-11:BENCHNEW"); });
    f.ok = true;
    return f;
}

Figures Flood(const Options& o) {
    Figures f;
    OneCameraListed listed(o);
    if (!listed.Ok()) return f;
    // The kit settles for 2 s before the baseline is read, so the camera's own listing is not
    // counted as flood growth.
    std::this_thread::sleep_for(2s);
    const bench::ProcessStats before = bench::ReadProcessStats();
    const std::string log = listed.Kit().LogFolder() + "/QueltaSDK.txt";
    const long logBefore = FileKib(log);
    const auto crowd = Crowd(o, o.flood, o.floodEvery, true);
    if (!crowd) return f;
    std::vector<double> callMs;
    // The 256 records are allocated once, so each timed call measures only QL_GetDeviceInfoList.
    std::vector<QlDeviceInfo> list(256);
    long peak = 0;
    const auto end = Clock::now() + std::chrono::seconds(o.floodSeconds);
    // With a 10 ms sleep per round, the loop makes at most about floodSeconds × 100 calls, for
    // example 4500 in 45 s.
    while (Clock::now() < end) {
        const auto start = Clock::now();
        QL_GetDeviceInfoList(static_cast<uint32_t>(list.size()), list.data());
        callMs.push_back(MsSince(start));
        // This is the largest count seen after any call, not the count at the end, once forgetting
        // has set in.
        peak = std::max(peak, ListedCount());
        std::this_thread::sleep_for(10ms);
    }
    const bench::ProcessStats after = bench::ReadProcessStats();
    f.listed = peak;
    f.rssGrowthMib = MiB(after.rssKb - before.rssKb);
    f.hwmGrowthMib = MiB(after.hwmKb - before.hwmKb);
    f.listMedianMs = bench::Percentile(callMs, 50);
    f.listP99Ms = bench::Percentile(callMs, 99);
    f.listP999Ms = bench::Percentile(callMs, 99.9);
    // The 100th percentile is the largest call.
    f.listMaxMs = bench::Percentile(callMs, 100);
    f.listCalls = static_cast<long>(callMs.size());
    f.listOver5Ms = std::count_if(callMs.begin(), callMs.end(), [](double ms) { return ms > 5; });
    // This is 0 when the log did not exist at either reading.
    f.logGrowthKib = static_cast<double>(FileKib(log) - logBefore);
    f.ok = true;
    return f;
}

Figures TypeChange(const Options& o) {
    Figures f;
    OneCameraListed listed(o);
    // The new type is set while the camera is still powered and listed. It only appears after the
    // power cycle that follows. Each Tell may wait up to 5 s.
    if (!listed.Ok() || !listed.Tell("device-type 0x12") || !listed.Tell("power off")) return f;
    std::this_thread::sleep_for(1s);
    // The clock starts before "power on" is sent, so the time includes the command's delivery.
    const auto start = Clock::now();
    if (!listed.Tell("power on")) return f;
    // The URI awaited carries the new type. The old listing under the earlier URI does not end the
    // wait.
    f.listedMs = MsUntil(start, 10s, [] { return ListedAs("BENCH0001", "Torvane-RGBD-12:BENCH0001"); });
    f.listed = ListedCount();
    f.ok = true;
    return f;
}

// Any name other than the first three runs TypeChange. This relies on ParseOptions admitting only
// the four names.
Figures RunScenario(const std::string& name, const Options& o) {
    if (name == "present") return Present(o);
    if (name == "forget") return Forget(o);
    if (name == "flood") return Flood(o);
    return TypeChange(o);
}

// Each scenario prints a readable line and then its "result" record with the same figures. A -1
// prints as -1.
void Print(const std::string& name, const Figures& f, const Options& o) {
    if (name == "present") {
        std::printf("present: %ld of 250 cameras listed, all of them after %.0f ms\n", f.listed, f.listedMs);
        std::printf("result discovery-present listed=%ld listed_ms=%.0f\n", f.listed, f.listedMs);
    } else if (name == "forget") {
        std::printf("forget: %ld of 300 cameras listed; after 30 s of silence a new camera listed after %.0f ms\n",
                    f.listed, f.listedMs);
        std::printf("result discovery-forget listed=%ld new_listed_ms=%.0f\n", f.listed, f.listedMs);
    } else if (name == "flood") {
        std::printf(
            "flood: %d serial numbers every %d ms, new each round, %d s: RSS +%.2f MiB (HWM +%.2f), list call "
            "median %.3f ms, p99 %.3f ms, p99.9 %.3f ms, max %.3f ms, %ld of %ld calls over 5 ms; at most %ld "
            "listed; log +%.0f KiB\n",
            o.flood, o.floodEvery, o.floodSeconds, f.rssGrowthMib, f.hwmGrowthMib, f.listMedianMs, f.listP99Ms,
            f.listP999Ms, f.listMaxMs, f.listOver5Ms, f.listCalls, f.listed, f.logGrowthKib);
        std::printf(
            "result discovery-flood rss_growth_mib=%.2f hwm_growth_mib=%.2f list_median_ms=%.3f list_p99_ms=%.3f "
            "list_p999_ms=%.3f list_max_ms=%.3f list_over_5ms=%ld listed_max=%ld log_growth_kib=%.0f\n",
            f.rssGrowthMib, f.hwmGrowthMib, f.listMedianMs, f.listP99Ms, f.listP999Ms, f.listMaxMs, f.listOver5Ms,
            f.listed, f.logGrowthKib);
    } else {
        std::printf("type-change: 0x11 back as 0x12 listed as the colour product %.0f ms after its power-on\n",
                    f.listedMs);
        std::printf("result discovery-type-change listed_ms=%.0f\n", f.listedMs);
    }
    // The lines leave this process's stdio buffer before the next scenario's child process is
    // started.
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // When StartInPrivateNetwork returns an exit code, main returns it unchanged, so no scenario
    // runs in this process.
    if (const auto exit =
            bench::StartInPrivateNetwork(ParseOptions(argc, argv, options), Usage().c_str(), argv, options.targets))
        return *exit;
    bool fromFolder = true;
    std::printf("bench_discovery: camera-sim %s; kit %s; load %s\n", options.targets.sim.c_str(),
                bench::DescribeLoadedKit(options.targets.kit, fromFolder).c_str(), bench::LoadAverage().c_str());
    // DescribeLoadedKit clears fromFolder when the kit was not loaded as expected, and the run
    // then stops with status 1.
    if (!fromFolder) return 1;
    int failures = 0;
    for (const std::string& name : options.scenarios) {
        Figures f;
        // Each scenario runs in its own child process, which fills in f. A child that fails leaves
        // f.ok false.
        bench::RunInFreshProcess([&] { return RunScenario(name, options); }, f);
        if (!f.ok) {
            std::printf("%s did not run\n", name.c_str());
            ++failures;
            continue;
        }
        Print(name, f, options);
    }
    // The exit status is 1 if any scenario did not run.
    return failures == 0 ? 0 : 1;
}
