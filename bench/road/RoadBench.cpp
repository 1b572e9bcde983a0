// bench_road: the whole road of a frame, from a camera-sim process's send to QL_GetFrame's
// return in this process, through the exported functions, with a plain TCP reader of the same
// stream as the same-run baseline. Re-runs itself in a private network namespace of its own.
//
// The shared clock: camera-sim's send-clock knob stamps each frame's timestamp record with
// CLOCK_MONOTONIC (us) as the frame starts going out; the kit hands the device timestamp on
// unchanged in QlFrame, and the application reads the same clock when QL_GetFrame returns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "FrameTaker.h"
#include "FreshProcess.h"
#include "KitSession.h"
#include "LoadedKit.h"
#include "OptionList.h"
#include "PlainReader.h"
#include "PrivateNetwork.h"
#include "ProcessStats.h"
#include "SimProcess.h"
#include "Statistics.h"

namespace {

using namespace std::chrono_literals;

// The single camera-sim listens here. ReadThroughKit and ReadPlainly both connect to this same
// process, one after the other.
constexpr const char* kCameraIp = "127.0.0.2";
constexpr const char* kCorrectionKey = "Py_ToFDistortionCorrectionEnabled";

const char kUsage[] =
    "usage: bench_road [--rows LIST] [--seconds N] [--warmup N] [--repeat N] [--distortion K1,K2,P1,P2[,K3...]]\n"
    "                  [--correction on|default] [--threads N] [--kit LIB_DIR | --kits OLD,NEW [--rounds N]]\n"
    "                  [--sim CAMERA_SIM]\n"
    "One camera-sim process on 127.0.0.2 streams a flat wall; this process takes its depth frames\n"
    "through QL_GetFrameReady and QL_GetFrame and reports its own CPU (% of one core, also per\n"
    "thread), the latency from each record's send to QL_GetFrame's return (p50, p90, p99, max) and\n"
    "the depth frames the kit's index skipped; then a plain TCP reader of the same stream, with no\n"
    "kit code, gives its CPU and its latency to the frame's last byte as the same-run baseline.\n"
    "Rows (LIST, comma-separated; default b6,b1,b1-distortion,full-speed):\n"
    "  b6             camera-computed 0xB6 records at 30 fps\n"
    "  b1             raw 0xB1 records at 30 fps\n"
    "  b1-distortion  raw 0xB1 records at 30 fps from a camera that reports lens distortion\n"
    "                 (camera-sim --distortion; coefficients from --distortion, default\n"
    "                 -0.12,0.05,0.001,-0.0005), with \"Py_ToFDistortionCorrectionEnabled\" set to 1\n"
    "                 unless --correction default\n"
    "  full-speed     0xB6 records back to back: depth frames per second taken through QL_GetFrame\n"
    "                 against a plain TCP reader before and after, as a ratio\n"
    "--seconds: each measuring window (default 10); --warmup: taken and not counted first\n"
    "(default 2); --repeat: every row this many times; --threads: per-thread CPU lines shown\n"
    "(default 8). Each row runs in a fresh child process and ends with a one-line 'result' record.\n";

// The help text is the row usage above followed by bench's shared text for the run-target options.
std::string Usage() { return std::string(kUsage) + bench::kRunTargetsHelp; }

// The defaults match the usage text. Passing --correction default clears setCorrection, and
// targets starts from the built-in camera-sim path.
struct Options {
    std::vector<std::string> rows{"b6", "b1", "b1-distortion", "full-speed"};
    int seconds = 10;
    int warmup = 2;
    int repeat = 1;
    int threads = 8;
    std::string distortion = "-0.12,0.05,0.001,-0.0005";
    bool setCorrection = true;
    bench::RunTargets targets{CAMERA_SIM_BINARY};
};

bool KnownRow(const std::string& row) {
    return row == "b6" || row == "b1" || row == "b1-distortion" || row == "full-speed";
}

// A callback that returns false rejects the command line. --correction with any value other than
// on or default falls through to the numeric and target handlers.
bool ParseOptions(int argc, char** argv, Options& o) {
    return bench::ForEachOption(argc, argv, [&](const std::string& arg, const std::string& value, int number) {
        if (arg == "--rows") {
            o.rows = bench::SplitList(value);
            // --rows replaces the default list outright, and a single unknown name fails the whole
            // parse.
            return std::all_of(o.rows.begin(), o.rows.end(), KnownRow);
        }
        if (arg == "--distortion") {
            o.distortion = value;
            return true;
        }
        if (arg == "--correction" && (value == "on" || value == "default")) {
            o.setCorrection = value == "on";
            return true;
        }
        return bench::TakeNumber({{"--seconds", 1, &o.seconds},
                                  {"--warmup", 0, &o.warmup},
                                  {"--repeat", 1, &o.repeat},
                                  {"--threads", 0, &o.threads}},
                                 arg, number) ||
               o.targets.Take(arg, value);
    });
}

struct Latency {
    double p50 = 0, p90 = 0, p99 = 0, max = 0;
    // Percentile 100 serves as the maximum. Each of the four values is computed independently from
    // the same vector.
    explicit Latency(const std::vector<double>& ms)
        : p50(bench::Percentile(ms, 50)),
          p90(bench::Percentile(ms, 90)),
          p99(bench::Percentile(ms, 99)),
          max(bench::Percentile(ms, 100)) {}
};

// The field widths match PrintHeading's, so the numbers line up under their column names.
void PrintLine(const char* who, double fps, double cpu, const Latency& l, const std::string& tail) {
    std::printf("  %-22s %8.1f %7.1f %8.2f %8.2f %8.2f %8.2f  %s\n", who, fps, cpu, l.p50, l.p90, l.p99, l.max,
                tail.c_str());
}

void PrintHeading() {
    std::printf("  %-22s %8s %7s %8s %8s %8s %8s  %s\n", "", "fps", "cpu %", "p50 ms", "p90 ms", "p99 ms", "max ms",
                "");
}

// Stops after count entries or at the first entry below 0.05 %, so count 0 prints "none busy".
// Example: count 2 with shares 30.0, 12.5 and 4.0 prints only the first two.
void PrintThreads(const bench::CpuShare& cpu, int count) {
    std::string text;
    for (const bench::ThreadShare& t : cpu.threads) {
        if (count-- <= 0 || t.percent < 0.05) break;
        char item[96];
        std::snprintf(item, sizeof item, "%s%s/%d %.1f", text.empty() ? "" : ", ", t.name.c_str(), t.tid, t.percent);
        text += item;
    }
    std::printf("  kit threads (name/tid %% of a core): %s\n", text.empty() ? "none busy" : text.c_str());
}

// The kit's side of a row: one camera opened, its depth frames taken for the window.
struct KitReading {
    // Holds what the second Take returned: depth frames, skips, failed calls and latencies.
    bench::TakenFrames taken;
    bench::CpuShare cpu;
    double seconds = 0;
    // Stays false unless the whole window was measured; RateRow and FullSpeedRow end the row with
    // status 1 on false.
    bool ok = false;
};

// Opens the camera with a 10 s limit and takes depth frames. Only the measuring window is counted,
// and the device is closed before returning, so a following plain reader has the camera to itself.
KitReading ReadThroughKit(const Options& o, bool setCorrection) {
    KitReading reading;
    QlDeviceHandle handle = bench::KitSession::Open(kCameraIp, 10s);
    if (!handle) {
        std::printf("  the camera did not open\n");
        return reading;
    }
    if (setCorrection) {
        const uint8_t on = 1;
        // The status is printed but not checked; the row goes on either way.
        const int status = QL_SetProperty(handle, kCorrectionKey, &on, 1);
        std::printf("  \"%s\" set to 1: status %d\n", kCorrectionKey, status);
    }
    bool fromFolder = true;
    std::printf("  kit: %s\n", bench::DescribeLoadedKit(o.targets.kit, fromFolder).c_str());
    // When DescribeLoadedKit clears fromFolder, the device is closed and the row fails without
    // measuring.
    if (!fromFolder) {
        QL_CloseDevice(&handle);
        return reading;
    }
    bench::FrameTaker taker(handle, FRAME_READY_DEPTH, true, "road-app");
    taker.Start();
    std::this_thread::sleep_for(std::chrono::seconds(o.warmup));
    // The result is discarded, so frames taken during warm-up are not counted.
    taker.Take();
    // The CPU snapshots bracket only the sleep, so the taker's Stop and the device close are not
    // charged to the window.
    const bench::CpuSnapshot before = bench::TakeCpuSnapshot();
    std::this_thread::sleep_for(std::chrono::seconds(o.seconds));
    const bench::CpuSnapshot after = bench::TakeCpuSnapshot();
    reading.taken = taker.Take();
    taker.Stop();
    QL_CloseDevice(&handle);
    reading.cpu = bench::CpuBetween(before, after);
    // The window length comes from the snapshots' own times, not from o.seconds, so fps divides by
    // what was actually slept.
    reading.seconds = std::chrono::duration<double>(after.at - before.at).count();
    reading.ok = true;
    return reading;
}

// A failed Connect returns a zero reading, which Fps turns into 0 fps; the row still prints and
// succeeds.
bench::PlainReading ReadPlainly(const Options& o) {
    bench::PlainReader reader(kCameraIp);
    if (!reader.Connect()) {
        std::printf("  the plain reader could not turn the stream on\n");
        return {};
    }
    return reader.Read(std::chrono::seconds(o.warmup), std::chrono::seconds(o.seconds));
}

// Every row streams the same wall at 1500 with send-clock on, because without that knob the
// timestamp record carries no send time to measure latency from.
std::vector<std::string> SimOptions(const std::string& row, const Options& o) {
    const bool raw = row == "b1" || row == "b1-distortion";
    // Range 2 reaches 2498 mm: the raw wall decodes to its true depth rather than wrapping.
    std::vector<std::string> options{"--scene", "wall:1500",     "--depth-range", "2",
                                     "--knob",  "send-clock on", "--record",      raw ? "raw" : "computed"};
    // Only this row makes camera-sim report lens distortion, using the coefficients given by
    // --distortion.
    if (row == "b1-distortion") options.insert(options.end(), {"--distortion", o.distortion});
    if (row == "full-speed") options.insert(options.end(), {"--knob", "full-speed on"});
    return options;
}

const char* Title(const std::string& row) {
    if (row == "b6") return "0xB6 (camera-computed) records at 30 fps";
    if (row == "b1") return "0xB1 (raw) records at 30 fps";
    if (row == "b1-distortion") return "0xB1 (raw) records at 30 fps, lens distortion reported";
    // Any row that is not one of the first three gets the full-speed title; ParseOptions admits no
    // other names.
    return "0xB6 (camera-computed) records at full speed";
}

// Example: 300 frames over 10.0 s gives 30.0. Zero seconds, as in a failed reading, gives 0
// instead of dividing by zero.
double Fps(uint64_t frames, double seconds) { return seconds > 0 ? static_cast<double>(frames) / seconds : 0; }

// The rows at 30 fps: the kit, then the plain reader of the same camera.
int RateRow(const std::string& row, const Options& o) {
    // The correction property is set only on the distortion row, and only while setCorrection is
    // on.
    const bool correction = row == "b1-distortion" && o.setCorrection;
    const KitReading kit = ReadThroughKit(o, correction);
    if (!kit.ok) return 1;
    // The plain reader runs after the kit has closed the camera, so the two readings come from
    // consecutive windows of the same stream, not the same frames.
    const bench::PlainReading plain = ReadPlainly(o);
    PrintHeading();
    const Latency kitLatency(kit.taken.latencyMs);
    const Latency plainLatency(plain.latencyMs);
    PrintLine("kit (QL_GetFrame)", Fps(kit.taken.depth, kit.seconds), kit.cpu.processPercent, kitLatency,
              "lost " + std::to_string(kit.taken.skipped) + ", failed calls " + std::to_string(kit.taken.failed));
    PrintLine("plain TCP reader", Fps(plain.frames, plain.seconds), plain.cpuPercent, plainLatency,
              "(baseline: the wire)");
    PrintThreads(kit.cpu, o.threads);
    // The machine-readable line. Its correction field is "-" on rows without distortion, and
    // "set-on" or "default" on the distortion row.
    std::printf(
        "result %s cpu=%.2f p50=%.3f p90=%.3f p99=%.3f max=%.3f fps=%.2f lost=%llu plain_cpu=%.2f plain_p50=%.3f "
        "plain_p99=%.3f plain_fps=%.2f correction=%s load=\"%s\"\n",
        row.c_str(), kit.cpu.processPercent, kitLatency.p50, kitLatency.p90, kitLatency.p99, kitLatency.max,
        Fps(kit.taken.depth, kit.seconds), static_cast<unsigned long long>(kit.taken.skipped), plain.cpuPercent,
        plainLatency.p50, plainLatency.p99, Fps(plain.frames, plain.seconds),
        row != "b1-distortion" ? "-" : (correction ? "set-on" : "default"), bench::LoadAverage().c_str());
    return 0;
}

// Full speed: the plain reader before and after the kit, so a drift of the machine shows.
int FullSpeedRow(const Options& o) {
    // Reads before and after the kit. The first reading's failure is not checked; a zero reading
    // just lowers the average.
    const bench::PlainReading first = ReadPlainly(o);
    const KitReading kit = ReadThroughKit(o, false);
    if (!kit.ok) return 1;
    const bench::PlainReading second = ReadPlainly(o);
    const double kitFps = Fps(kit.taken.depth, kit.seconds);
    // Example: 900 fps before and 860 after average to 880; a kit at 792 then gives a ratio of
    // 0.900.
    const double plainFps = (Fps(first.frames, first.seconds) + Fps(second.frames, second.seconds)) / 2;
    PrintHeading();
    PrintLine("plain TCP reader", Fps(first.frames, first.seconds), first.cpuPercent, Latency(first.latencyMs),
              "(baseline, before)");
    PrintLine("kit (QL_GetFrame)", kitFps, kit.cpu.processPercent, Latency(kit.taken.latencyMs),
              "depth frames the kit dropped " + std::to_string(kit.taken.skipped));
    PrintLine("plain TCP reader", Fps(second.frames, second.seconds), second.cpuPercent, Latency(second.latencyMs),
              "(baseline, after)");
    PrintThreads(kit.cpu, o.threads);
    // With no plain frames in either reading, the ratio is printed as 0 instead of dividing by
    // zero.
    const double ratio = plainFps > 0 ? kitFps / plainFps : 0;
    std::printf("  kit / plain reader: %.3f\n", ratio);
    std::printf("result full-speed ratio=%.3f kit_fps=%.1f plain_fps=%.1f cpu=%.2f load=\"%s\"\n", ratio, kitFps,
                plainFps, kit.cpu.processPercent, bench::LoadAverage().c_str());
    return 0;
}

int RunRow(const std::string& row, const Options& o) {
    std::printf("\nroad: %s, %d s windows (load %s)\n", Title(row), o.seconds, bench::LoadAverage().c_str());
    // The SimProcess and KitSession live for the whole row and are destroyed when RunRow returns,
    // ending both before the next row's fresh process.
    bench::SimProcess sim(o.targets.sim, kCameraIp, "ROAD0001", SimOptions(row, o));
    bench::KitSession kit;
    // Waits up to 10 s for the kit to list one camera. sim.Alive separates a camera-sim that
    // rejected its options from a kit that never saw the camera.
    if (!sim.Start() || !kit.Ok() || !bench::KitSession::WaitListed(1, 10s)) {
        std::printf("  %s\n", sim.Alive() ? "the kit did not list the camera"
                                          : "camera-sim ended at once: it does not take these options");
        return 1;
    }
    return row == "full-speed" ? FullSpeedRow(o) : RateRow(row, o);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    // When the returned optional holds a value, this process is finished with that exit code;
    // otherwise it goes on to run the rows.
    if (const auto exit =
            bench::StartInPrivateNetwork(ParseOptions(argc, argv, options), Usage().c_str(), argv, options.targets))
        return *exit;
    std::printf("bench_road: camera-sim %s; kit %s\n", options.targets.sim.c_str(),
                options.targets.kit.empty() ? "as linked" : options.targets.kit.c_str());
    int failures = 0;
    // The repeat loop is outermost, so --repeat 2 with rows b6,b1 runs b6, b1, b6, b1.
    for (int run = 0; run < options.repeat; ++run) {
        for (const std::string& row : options.rows) {
            // Starts at 1, so a child that reports no status counts as a failure.
            int status = 1;
            if (!bench::RunInFreshProcess([&] { return RunRow(row, options); }, status) || status != 0) ++failures;
        }
    }
    // Exits 1 if any row failed in any repeat.
    return failures == 0 ? 0 : 1;
}
