// What a real network does to the kit, measured through the exported functions against a
// simulated ToF-only camera that the kit reaches through a slow link: a TCP relay per port
// (tests/support DelayRelay; this kernel has no netem) with a one-way delay, and for frames a
// bounded rate. The camera announces the relay's address. Sections:
//   opens      an open's cost at round trips of 0 to 2.4 s, and its command round trips
//   late       a command path slower than the reply wait: the loss, frames meanwhile, no reopen
//   queued     a get issued while a heartbeat's exchange is out, at a 1.8 s round trip
//   frames     frameIndex against deviceTimestamp on a slow link, and frame ages when congested
//   threads    eight threads taking frames from one handle
//   restart    a camera dark for a while (power cut), then announcing state 4 for 2 s
// Run inside tests/support/netns-run (the power cut changes the namespace's routing):
//   netns-run build/bin/bench_shaped_link [SECTION]   (--help lists them)
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Announcer.h"
#include "CameraPower.h"
#include "CameraSim.h"
#include "DelayRelay.h"
#include "LinkMeasures.h"
#include "OptionList.h"
#include "TempDir.h"
#include "Torvane_api.h"

namespace {

using linkbench::Clock;
using linkbench::Median;
using linkbench::MsSince;
using linkbench::Within;
using namespace std::chrono_literals;

// Address the simulator binds to; the kit opens it directly only when a ShapedKit is built with
// throughRelay false, since no announcer then exists.
constexpr const char* kCameraIp = "127.0.0.2";
constexpr const char* kRelayIp = "127.0.0.20";  // the address the camera announces
constexpr const char* kSerial = "SHAPED01";

// Clock ticks of the last loss and appearance report for this camera, 0 meaning none since the
// current ShapedKit was constructed; they are written from the kit's callback and read by the
// sections, hence atomic.
std::atomic<int64_t> g_lostAt{0};
std::atomic<int64_t> g_appearedAt{0};

// Reports for any other serial are ignored; message 1 is stored as a loss and every other message
// as an appearance, each report overwriting the previous one of its kind.
void OnHotPlug(const QlDeviceInfo* info, int message, void*) {
    if (!info || std::strcmp(info->serialNumber, kSerial) != 0) return;
    (message == 1 ? g_lostAt : g_appearedAt) = Clock::now().time_since_epoch().count();
}

// Turns a stored tick count back into a time point and gives milliseconds from `from`, negative if
// the report came first; e.g. a loss 1.5 s after `from` gives 1500.
double MsFromTo(Clock::time_point from, int64_t at) {
    return std::chrono::duration<double, std::milli>(Clock::duration(at) - from.time_since_epoch()).count();
}

// A ToF-only camera reached through two relays, and an initialised kit that lists it.
class ShapedKit {
public:
    // Steps run in order: simulator, then the two relays and the announcer, then the kit; `m_ok
    // &&` short-circuits, so after the first failure nothing later starts and Ok() is false. With
    // throughRelay false the simulator announces itself and the relays stay unstarted.
    explicit ShapedKit(testsupport::LinkShape commands, testsupport::LinkShape data = {}, bool throughRelay = true)
        : m_cwd(m_work.Path()), m_epoch(Clock::now()), m_sim(Options(throughRelay)) {
        // The Config folder is made inside the temporary working directory before the kit is
        // initialised there.
        mkdir(m_work.File("Config").c_str(), 0755);
        m_ok = m_sim.Start();
        if (throughRelay) {
            camsim::DiscoveryInfo info;
            info.ip = kRelayIp;
            info.deviceType = 0x11;
            info.serialNumber = kSerial;
            info.peerIp = "127.0.0.1";
            m_announcer = std::make_unique<camsim::Announcer>(info, kRelayIp);
            m_ok = m_ok && m_commands.Start(commands) && m_data.Start(data) && m_announcer->Start();
        }
        // Reset before the kit starts, so reports left by an earlier kit are not read as this
        // one's.
        g_lostAt = 0;
        g_appearedAt = 0;
        m_ok = m_ok && QL_InitializeWithLogPath(m_work.Path().c_str()) == 0 &&
               QL_SetHotPlugStatusCallback(&OnHotPlug, nullptr) == 0 && Listed();
    }
    // Teardown runs in reverse of setup: the handle is closed before the kit shuts down, and the
    // kit is gone before the announcer, relays and simulator stop. Handles opened elsewhere must
    // be closed by whoever opened them.
    ~ShapedKit() {
        if (handle) QL_CloseDevice(&handle);
        QL_Shutdown();
        if (m_announcer) m_announcer->Stop();
        m_commands.Stop();
        m_data.Stop();
        m_sim.Stop();
    }
    // True only if Within sees the kit count exactly one device inside 10 s; a second or missing
    // camera fails it.
    static bool Listed() {
        return Within(10s, [] {
            uint32_t count = 0;
            return QL_GetDeviceCount(&count) == 0 && count == 1;
        });
    }
    bool Ok() const { return m_ok; }
    // The relay's address whenever the kit was built through the relay, else the camera's own.
    const char* Address() const { return m_announcer ? kRelayIp : kCameraIp; }
    // Stores into the public handle, which the destructor closes.
    int Open() { return QL_OpenDeviceByIP(Address(), &handle); }
    camsim::CameraSim& Sim() { return m_sim; }
    testsupport::DelayRelay& CommandLink() { return m_commands; }
    testsupport::DelayRelay& DataLink() { return m_data; }
    // How old a frame is by the camera's clock, which starts with the simulator.
    double AgeMs(uint64_t deviceTimestampUs) const {
        // Milliseconds since m_epoch minus the timestamp in ms; e.g. 2500 ms elapsed and a
        // timestamp of 2,400,000 µs give an age of 100 ms.
        return MsSince(m_epoch) - static_cast<double>(deviceTimestampUs) / 1000.0;
    }

    QlDeviceHandle handle = nullptr;

private:
    // The simulator announces only when there is no relay, so just one address is ever announced.
    static camsim::CameraOptions Options(bool throughRelay) {
        camsim::CameraOptions options;
        options.ip = kCameraIp;
        options.serialNumber = kSerial;
        options.announce = !throughRelay;
        return options;
    }

    testsupport::TempDir m_work;
    testsupport::ScopedWorkingDirectory m_cwd;
    const Clock::time_point m_epoch;
    camsim::CameraSim m_sim;
    // Listens on the relay address and forwards to the camera's port (9008 commands, 9009 frames);
    // built in every kit but started only through the relay.
    testsupport::DelayRelay m_commands{kRelayIp, 9008, kCameraIp, 9008};
    testsupport::DelayRelay m_data{kRelayIp, 9009, kCameraIp, 9009};
    std::unique_ptr<camsim::Announcer> m_announcer;
    bool m_ok = false;
};

// The shape's delay is one-way, so half the round trip: 1800 ms gives 900 ms each way, and a
// request with its reply pays the full 1800 ms.
testsupport::LinkShape RoundTrip(std::chrono::milliseconds rtt) { return {rtt / 2}; }

int GetsIn(const std::vector<camsim::LoggedCommand>& log) {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [](const camsim::LoggedCommand& c) {
        return (c.id & 0x80) != 0;  // a get: its reply is waited for
    }));
}

// Each run builds a fresh kit with both ports shaped to the same round trip, clears the command
// log after listing, and times only the open. Up to 400 ms three runs are taken and the median
// printed, beyond that one; status and counts come from the last run. Any kit that fails to list
// ends the whole section.
void Opens() {
    std::printf("\n== opens: a ToF-only camera, both ports through the link\n");
    std::printf("%10s %10s %8s %8s %8s\n", "rtt ms", "open ms", "status", "gets", "sets");
    const char* only = std::getenv("RTTS");  // e.g. RTTS=50,100 for a shorter run
    std::vector<int> rtts = {0, 50, 100, 200, 400, 1000, 1600, 1900, 2100, 2400};
    if (only) {
        rtts.clear();
        // strtol moves p past the digits and the loop step skips one comma; for "50,100" it reads
        // 50, steps over ',', reads 100 and stops at the terminator.
        for (const char* p = only; *p; p += *p == ',' ? 1 : 0)
            rtts.push_back(static_cast<int>(std::strtol(p, const_cast<char**>(&p), 10)));
    }
    for (int rtt : rtts) {
        std::vector<double> times;
        int status = 0;
        int gets = 0;
        int sets = 0;
        for (int i = 0; i < (rtt <= 400 ? 3 : 1); ++i) {
            ShapedKit kit(RoundTrip(std::chrono::milliseconds(rtt)), RoundTrip(std::chrono::milliseconds(rtt)));
            if (!kit.Ok()) {
                std::printf("the camera was not listed\n");
                return;
            }
            // Cleared after listing, so the gets and sets counted are those of the open alone.
            kit.Sim().ClearCommandLog();
            const auto start = Clock::now();
            status = kit.Open();
            times.push_back(MsSince(start));
            const auto log = kit.Sim().CommandLog();
            gets = GetsIn(log);
            sets = static_cast<int>(log.size()) - gets;
        }
        std::printf("%10d %10.0f %8d %8d %8d\n", rtt, Median(times), status, gets, sets);
    }
}

// Frames counted on `handle` for `window`; the last status of QL_GetFrameReady in *last.
int FramesFor(QlDeviceHandle handle, std::chrono::milliseconds window, int* last) {
    // Each 0 from QL_GetFrameReady counts one frame; -1 waits 100 ms before the next call, any
    // other status retries at once. *last keeps the final call's status.
    int frames = 0;
    const auto end = Clock::now() + window;
    while (Clock::now() < end) {
        FrameReady ready = 0;
        *last = QL_GetFrameReady(handle, 100, &ready);
        if (*last == 0) ++frames;
        if (*last == -1) std::this_thread::sleep_for(100ms);
    }
    return frames;
}

// Per round trip, a fresh kit opens on an unshaped link and counts frames for 1 s. Only the
// command link is then slowed (data stays at the default shape) for 6 s, and loss is timed from
// that moment. Finally the command link is made fast again and the same old handle is watched for
// 10 s.
void Late() {
    std::printf("\n== late: the command path's round trip grows beyond the reply wait; frames unshaped\n");
    for (int rtt : {2200, 3000}) {
        ShapedKit kit(RoundTrip(0ms));
        if (!kit.Ok() || kit.Open() != 0) {
            std::printf("the camera did not open\n");
            return;
        }
        int last = 0;
        const int before = FramesFor(kit.handle, 1000ms, &last);
        kit.CommandLink().SetShape(RoundTrip(std::chrono::milliseconds(rtt)));
        const auto slowed = Clock::now();
        const uint64_t sentBefore = kit.Sim().FramesSent();
        const int during = FramesFor(kit.handle, 6000ms, &last);
        // Non-zero only if a loss report arrived since this kit's constructor reset it.
        const bool lost = g_lostAt != 0;
        std::printf(
            "rtt %d ms: frames in the second before %d; lost %s after %.0f ms; frames the kit handed out "
            "meanwhile %d (camera sent %llu); last QL_GetFrameReady %d\n",
            rtt, before, lost ? "yes" : "no", lost ? MsFromTo(slowed, g_lostAt) : 0.0, during,
            static_cast<unsigned long long>(kit.Sim().FramesSent() - sentBefore), last);
        kit.CommandLink().SetShape(RoundTrip(0ms));
        kit.Sim().ClearCommandLog();
        // The relay's accepted count before healing; the difference printed later is the number of
        // command connections the kit made afterwards.
        const int connectionsBefore = kit.CommandLink().Accepted();
        const auto healed = Clock::now();
        const int after = FramesFor(kit.handle, 10000ms, &last);
        uint32_t count = 0;
        QL_GetDeviceCount(&count);
        std::printf(
            "  link fast again: over %.0f ms the old handle gave %d frames, last status %d; listed %u; "
            "commands the camera got since %zu, new command connections %d\n",
            MsSince(healed), after, last, count, kit.Sim().CommandLog().size(),
            kit.CommandLink().Accepted() - connectionsBefore);
    }
}

// The kit opens on a fast link and the command round trip is raised only afterwards, so the open
// does not pay for it.
void Queued() {
    std::printf("\n== queued: gets while heartbeats run, command round trip 1.8 s\n");
    ShapedKit kit(RoundTrip(0ms));
    if (!kit.Ok() || kit.Open() != 0) {
        std::printf("the camera did not open\n");
        return;
    }
    kit.CommandLink().SetShape(RoundTrip(1800ms));
    std::vector<double> gets;
    int failures = 0;
    for (int i = 0; i < 12; ++i) {
        // Pauses of 0, 137, 274, 411, 548, 685, 822, 59, 196, 333, 470 and 607 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(137 * i % 900));  // any moment of the pass
        int32_t fps = 0;
        const auto start = Clock::now();
        const int status = QL_GetFrameRate(kit.handle, &fps);
        gets.push_back(MsSince(start));
        if (status != 0) ++failures;
    }
    std::printf("each call, ms:");
    for (double g : gets) std::printf(" %.0f", g);
    std::printf("\n");
    // Per-call times print in call order first; sorting is needed for fastest, median and slowest.
    // The vector always holds 12 entries, so front and back are valid.
    std::sort(gets.begin(), gets.end());
    std::printf(
        "QL_GetFrameRate over %zu calls: fastest %.0f ms, median %.0f ms, slowest %.0f ms; %d failed; "
        "lost: %s\n",
        gets.size(), gets.front(), Median(gets), gets.back(), failures, g_lostAt != 0 ? "yes" : "no");
}

struct FrameSeen {
    uint32_t index;
    uint64_t timestamp;
    double ageMs;
};

// Failed readiness or frame calls are skipped without being recorded, so only frames actually
// handed out appear.
std::vector<FrameSeen> TakeFrames(ShapedKit& kit, std::chrono::milliseconds window) {
    std::vector<FrameSeen> seen;
    const auto end = Clock::now() + window;
    while (Clock::now() < end) {
        FrameReady ready = 0;
        if (QL_GetFrameReady(kit.handle, 500, &ready) != 0) continue;
        QlFrame frame{};
        if (QL_GetFrame(kit.handle, FRAME_DEPTH, &frame) != 0) continue;
        seen.push_back({frame.frameIndex, frame.deviceTimestamp, kit.AgeMs(frame.deviceTimestamp)});
    }
    return seen;
}

// With fewer than two frames there are no consecutive pairs, so only the count is printed.
void Summarise(const char* what, const std::vector<FrameSeen>& seen, double periodMs) {
    if (seen.size() < 2) {
        std::printf("%s: %zu frames\n", what, seen.size());
        return;
    }
    int indexSteps = 0;
    long skipped = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
        indexSteps += seen[i].index - seen[i - 1].index > 1 ? 1 : 0;
        const double dt = static_cast<double>(seen[i].timestamp - seen[i - 1].timestamp) / 1000.0;
        // Timestamp gap in periods, rounded, minus the expected one; at 33.3 ms a 100 ms gap
        // counts 2 skipped, a 33 ms gap none.
        skipped += std::max(0L, std::lround(dt / periodMs) - 1);
    }
    std::vector<double> ages;
    for (const FrameSeen& f : seen) ages.push_back(f.ageMs);
    std::printf(
        "%s: %zu frames handed out (QL_GetFrameReady 0), frameIndex %u..%u with %d gaps beyond what the kit "
        "skipped itself; deviceTimestamp says the camera skipped %ld frames between them; age first %.0f ms, "
        "median %.0f ms, last %.0f ms\n",
        what, seen.size(), seen.front().index, seen.back().index, indexSteps, skipped, seen.front().ageMs, Median(ages),
        seen.back().ageMs);
}

void Frames() {
    std::printf("\n== frames: 30 fps, data path at a bounded rate\n");
    // One period at 30 fps: 33.3 ms.
    const double period = 1000.0 / 30;
    {
        // 10u << 20 is 10 MiB, matching the label; the two kits differ only in their queue, 2 MiB
        // against 512 MiB. A kit that fails ends the section without a message.
        ShapedKit kit(RoundTrip(0ms), {0ms, 10u << 20, 2u << 20});
        if (!kit.Ok() || kit.Open() != 0) return;
        std::this_thread::sleep_for(1s);
        Summarise("10 MiB/s, 2 MiB queue (slow link)", TakeFrames(kit, 8000ms), period);
    }
    {
        ShapedKit kit(RoundTrip(0ms), {0ms, 10u << 20, 512u << 20});
        if (!kit.Ok() || kit.Open() != 0) return;
        std::this_thread::sleep_for(1s);
        Summarise("10 MiB/s, 512 MiB queue (congested)", TakeFrames(kit, 12000ms), period);
    }
}

// Each thread takes the depth frame of each group it was told is ready, or every ready frame.
void ThreadsTaking(bool everyFrame) {
    // Without the relay, the camera is reached on loopback.
    ShapedKit kit(RoundTrip(0ms), {}, false);
    if (!kit.Ok() || kit.Open() != 0) return;
    // Shared counters for all eight threads; the lambdas capture kit and end by reference, which
    // stays valid because every thread is joined before kit is destroyed.
    std::atomic<int> groups{0}, whole{0}, notReady{0}, other{0};
    std::vector<std::thread> threads;
    const auto end = Clock::now() + 10s;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            while (Clock::now() < end) {
                FrameReady ready = 0;
                if (QL_GetFrameReady(kit.handle, 1000, &ready) != 0) continue;
                ++groups;
                int worst = 0;
                for (FrameType type : {FRAME_DEPTH, FRAME_IR}) {
                    // FRAME_DEPTH comes first, so without everyFrame only the depth frame is
                    // taken.
                    if (type != FRAME_DEPTH && !everyFrame) break;
                    QlFrame frame{};
                    const int status = QL_GetFrame(kit.handle, type, &frame);
                    // A -4 is never overwritten, so any -4 in the group marks it not ready; other
                    // failures keep the last one seen.
                    if (status != 0 && worst != -4) worst = status;
                }
                (worst == 0 ? whole : worst == -4 ? notReady : other)++;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::printf("%s: %d groups ready: taken whole %d, a -4 in %d (%.0f %%), other failures %d\n",
                everyFrame ? "depth and IR" : "depth only", groups.load(), whole.load(), notReady.load(),
                groups ? 100.0 * notReady / groups : 0.0, other.load());
}

void Threads() {
    std::printf("\n== threads: eight threads on one handle, loopback, 10 s\n");
    ThreadsTaking(false);
    ThreadsTaking(true);
}

void Restart() {
    std::printf("\n== restart: a streaming camera dark (power cut) for D, then state 4 for 2 s, then normal\n");
    // Each dark duration gets its own direct (relay-free) kit, which streams for 500 ms before the
    // cut.
    for (int dark : {500, 1000, 2000, 2500, 3000, 4000}) {
        ShapedKit kit(RoundTrip(0ms), {}, false);
        if (!kit.Ok() || kit.Open() != 0) return;
        int last = 0;
        FramesFor(kit.handle, 500ms, &last);
        const auto cut = Clock::now();
        {
            testsupport::PowerCut power(kit.Sim());
            if (!power.Active()) {
                std::printf("no power cut: %s\n", power.Error().c_str());
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(dark));
            kit.Sim().SetAnnouncedState(static_cast<camsim::AnnouncedState>(4), 2000ms);
        }
        // The moment the state-4 announcements end, from which appearance is timed.
        const auto normal = cut + std::chrono::milliseconds(dark) + 2000ms;
        std::this_thread::sleep_for(8s);  // watch for 8 s after the camera is back
        const int frames = FramesFor(kit.handle, 2000ms, &last);
        const int oldStatus = last;
        const int64_t lostAt = g_lostAt;  // before the open below, which has reports of its own
        const int64_t appearedAt = g_appearedAt;
        QlDeviceHandle second = nullptr;
        // Opened beside the old handle, which stays open, to see whether both can stream together.
        const int reopen = QL_OpenDeviceByIP(kit.Address(), &second);
        int secondLast = 0;
        const int secondFrames = reopen == 0 ? FramesFor(second, 2000ms, &secondLast) : 0;
        // If the reopen fails, the earlier count stands in for the old handle's later frames.
        const int oldAfter = reopen == 0 ? FramesFor(kit.handle, 1000ms, &last) : frames;
        std::printf(
            "dark %4d ms: loss %s; appearance %s; old handle %d frames (last %d); open beside it %d, "
            "then %d frames on the new handle and %d on the old\n",
            dark,
            lostAt ? (std::to_string(static_cast<int>(MsFromTo(cut, lostAt))) + " ms after the cut").c_str()
                   : "none in 10 s",
            appearedAt ? (std::to_string(static_cast<int>(MsFromTo(normal, appearedAt))) + " ms after normal").c_str()
                       : "none in 8 s",
            frames, oldStatus, reopen, secondFrames, oldAfter);
        // Only the second handle is closed here; the kit's own handle is closed by its destructor.
        if (second) QL_CloseDevice(&second);
    }
}

}  // namespace

// Accepts at most one argument, which must be empty or a section name; UsageExit gets that result,
// and when it yields a value main returns it.
int main(int argc, char** argv) {
    static const char kUsage[] =
        "usage: bench_shaped_link [SECTION]\n"
        "Run inside tests/support/netns-run.\n"
        "  SECTION  one of opens, late, queued, frames, threads, restart (default all)\n";
    struct Section {
        const char* name;
        void (*run)();
    };
    const Section sections[] = {{"opens", Opens},   {"late", Late},       {"queued", Queued},
                                {"frames", Frames}, {"threads", Threads}, {"restart", Restart}};
    const std::string only = argc > 1 ? argv[1] : "";
    const bool parsed = argc <= 2 && (only.empty() || std::any_of(std::begin(sections), std::end(sections),
                                                                  [&](const Section& s) { return only == s.name; }));
    if (const auto exit = bench::UsageExit(argv, parsed, kUsage)) return *exit;
    // Line buffering prints each result as it is measured.
    setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    for (const Section& section : sections) {
        // With no argument, every section runs in table order.
        if (only.empty() || only == section.name) section.run();
    }
    return 0;
}
