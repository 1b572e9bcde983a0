// soak: streams from several simulated cameras through the exported functions for a given time
// while disrupting them, and prints every 10 s what would show a leak: RSS, open descriptors,
// threads, frames and the non-zero statuses the application saw. Runs in a private network
// namespace of its own, so nothing leaves loopback; stops by itself.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "OptionList.h"
#include "PrivateNetwork.h"
#include "ProcessStats.h"
#include "SimProcess.h"
#include "Torvane_api.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kReportEvery = 10s;
// Tend restarts a killed camera once this long has passed since Next killed it.
constexpr auto kKilledFor = 1500ms;   // a killed camera comes back after this
constexpr auto kStalledFor = 3000ms;  // longer than a heartbeat's reply wait
// After this many failed reads in a row, Run closes the handle and reopens it on the next pass.
constexpr int kFailuresBeforeReopen = 5;

const char kUsage[] =
    "usage: soak [--seconds N] [--cameras N] [--every S] [--only NAME[,NAME...]] [--verbose]\n"
    "Streams from N camera-sim processes (default 4, at most 8, on 127.0.0.2 and up) for N seconds\n"
    "(default 600) while disrupting one camera every S seconds (default 4), in rounds that give\n"
    "every camera the same disruption: kill (and restart), close-reopen, frame-rate, camera-closes\n"
    "(both connections), stop-start, data-closes, work-mode, stall-heartbeat, data-reset; --only\n"
    "keeps the ones named. Prints RSS, open descriptors, threads, frames (also per camera) and\n"
    "the non-zero statuses every 10 s; --verbose also prints each disruption. Re-runs itself in a\n"
    "private network namespace with loopback only.\n";

// Request stores a value as its index plus 1, so 0 in m_pending means no request; the cycle order
// comes from kDisruptions, not from this enum.
enum class Disruption {
    Kill,
    CameraCloses,
    DataCloses,
    DataReset,
    StallHeartbeat,
    CloseReopen,
    StopStart,
    FrameRate,
    WorkMode
};

// In the order of the cycle.
constexpr struct {
    Disruption what;
    const char* name;
} kDisruptions[] = {
    {Disruption::Kill, "kill"},
    {Disruption::CloseReopen, "close-reopen"},
    {Disruption::FrameRate, "frame-rate"},
    {Disruption::CameraCloses, "camera-closes"},
    {Disruption::StopStart, "stop-start"},
    {Disruption::DataCloses, "data-closes"},
    {Disruption::WorkMode, "work-mode"},
    {Disruption::StallHeartbeat, "stall-heartbeat"},
    {Disruption::DataReset, "data-reset"},
};

// A linear search of kDisruptions by value.
const char* NameOf(Disruption d) {
    for (const auto& entry : kDisruptions)
        if (entry.what == d) return entry.name;
    return "?";
}

struct Options {
    int seconds = 600;
    int cameras = 4;
    int every = 4;
    bool verbose = false;
    std::vector<Disruption> cycle;
};

// Appends names in the order given and allows duplicates, so "kill,kill" makes two kill rounds.
// Repeated --only options add to the same cycle, and any unknown name fails the parse.
bool ParseCycle(const std::string& names, std::vector<Disruption>& cycle) {
    for (const std::string& name : bench::SplitList(names)) {
        bool known = false;
        for (const auto& entry : kDisruptions)
            if (name == entry.name) {
                cycle.push_back(entry.what);
                known = true;
            }
        if (!known) return false;
    }
    return true;
}

// Every option except --verbose takes a value. atoi gives 0 for non-numbers, which the
// greater-than-zero checks reject.
bool ParseOptions(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const std::string text = argv[++i];
        const int value = std::atoi(text.c_str());
        if (arg == "--seconds" && value > 0)
            o.seconds = value;
        else if (arg == "--cameras" && value > 0 && value <= 8)
            o.cameras = value;
        else if (arg == "--every" && value > 0)
            o.every = value;
        else if (arg != "--only" || !ParseCycle(text, o.cycle))
            return false;
    }
    // Without --only, the cycle is the whole table in its order.
    if (o.cycle.empty())
        for (const auto& entry : kDisruptions) o.cycle.push_back(entry.what);
    return true;
}

// Non-zero statuses by call, counted per report interval.
class StatusTally {
public:
    // A zero status returns before locking, so successful calls cost no lock. Example: three
    // failed GetFrame calls with status -11 show up as "GetFrame:-11=3".
    void Note(const char* call, int status) {
        if (status == 0) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_interval[std::string(call) + ":" + std::to_string(status)];
    }
    // std::map keeps the keys sorted. Clearing after the text is built makes each report show only
    // its own interval, or " none".
    std::string TakeInterval() {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::string text;
        for (const auto& [key, count] : m_interval) text += " " + key + "=" + std::to_string(count);
        m_interval.clear();
        return text.empty() ? " none" : text;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, long> m_interval;
};

// These four are carried out on the camera's own thread through Request; the other disruptions are
// done to the camera-sim process from main.
bool ByApplication(Disruption d) {
    return d == Disruption::CloseReopen || d == Disruption::StopStart || d == Disruption::FrameRate ||
           d == Disruption::WorkMode;
}

// One camera as an application streams from it: its own thread opens, reads frames, and
// closes and reopens when the camera is lost or keeps failing.
class CameraStream {
public:
    CameraStream(std::unique_ptr<bench::SimProcess> sim, StatusTally& tally) : m_sim(std::move(sim)), m_tally(tally) {}
    ~CameraStream() { Stop(); }

    bench::SimProcess& Sim() { return *m_sim; }
    void Start() { m_thread = std::thread(&CameraStream::Run, this); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    // Holds only one request, so a second one made before the thread takes the first replaces it.
    void Request(Disruption d) { m_pending = static_cast<int>(d) + 1; }
    void MarkLost() { m_lost = true; }
    uint64_t Frames() const { return m_frames; }
    bool Opened() const { return m_opened; }

private:
    // Only this thread touches m_handle and m_rate; other threads reach it through the atomics.
    void Run() {
        int failures = 0;
        while (!m_stop) {
            // Retries a failed open every 300 ms until it succeeds or Stop is called.
            if (!m_handle && !Open()) {
                std::this_thread::sleep_for(300ms);
                continue;
            }
            // exchange(0) takes a request exactly once, even if Request runs again at the same
            // moment.
            const int pending = m_pending.exchange(0);
            if (pending) Apply(static_cast<Disruption>(pending - 1));
            if (!m_handle) continue;  // a close-and-reopen: open again before reading
            // The lost flag comes from the hot-plug callback. Closing here lets the next pass
            // reopen with a fresh handle.
            if (m_lost.exchange(false) || failures >= kFailuresBeforeReopen) {
                Close();
                failures = 0;
                continue;
            }
            const int status = ReadFrame();
            // Statuses 0 and -11 reset the count. A status 0 from GetFrameReady without a depth
            // frame counts here as a success.
            if (status == 0 || status == -11) {
                failures = 0;
            } else {
                ++failures;
                // Status -1 jumps straight to the threshold, so the next pass closes and reopens.
                if (status == -1) failures = kFailuresBeforeReopen;
                std::this_thread::sleep_for(100ms);  // errors that return at once
            }
        }
        Close();
    }

    int ReadFrame() {
        FrameReady ready = 0;
        // The wait is passed as 1000. A non-zero status, or a ready mask without depth, is
        // returned without calling QL_GetFrame.
        const int status = QL_GetFrameReady(m_handle, 1000, &ready);
        m_tally.Note("GetFrameReady", status);
        if (status != 0 || !(ready & FRAME_READY_DEPTH)) return status;
        QlFrame frame;
        const int got = QL_GetFrame(m_handle, FRAME_DEPTH, &frame);
        m_tally.Note("GetFrame", got);
        // Only frames that QL_GetFrame delivered successfully reach the count the reports show.
        if (got == 0) ++m_frames;
        return got;
    }

    bool Open() {
        const int status = QL_OpenDeviceByIP(m_sim->Ip().c_str(), &m_handle);
        m_tally.Note("OpenDeviceByIP", status);
        if (status != 0) {
            m_handle = nullptr;
            return false;
        }
        // Clears a loss marked while the handle was closed, so it cannot close the fresh handle on
        // the next pass.
        m_lost = false;
        m_opened = true;
        // Each open sets 10 and tallies the status; m_rate keeps its last value.
        m_tally.Note("SetFrameRate", QL_SetFrameRate(m_handle, 10));
        return true;
    }

    void Close() {
        if (!m_handle) return;
        // The handle is set to null here as well, whatever QL_CloseDevice did with it, so Run
        // knows to reopen.
        m_tally.Note("CloseDevice", QL_CloseDevice(&m_handle));
        m_handle = nullptr;
        m_opened = false;
    }

    // Runs on the stream thread. Disruptions done by main to the camera-sim process fall to
    // default and do nothing here.
    void Apply(Disruption d) {
        switch (d) {
            // Run sees the null handle on its next check and opens again.
            case Disruption::CloseReopen: Close(); break;
            case Disruption::StopStart:
                m_tally.Note("StopStream", QL_StopStream(m_handle));
                std::this_thread::sleep_for(200ms);
                m_tally.Note("StartStream", QL_StartStream(m_handle));
                break;
            case Disruption::FrameRate:
                // Steps through 10, 15, 5 and back to 10 on successive requests.
                m_rate = m_rate == 10 ? 15 : m_rate == 15 ? 5 : 10;
                m_tally.Note("SetFrameRate", QL_SetFrameRate(m_handle, m_rate));
                break;
            case Disruption::WorkMode:
                // Software-trigger mode for three triggered frames, then free running again.
                m_tally.Note("SetWorkMode", QL_SetWorkMode(m_handle, 2));
                // Stop cuts the triggered reads short, but the mode is still set back afterwards.
                for (int i = 0; i < 3 && !m_stop; ++i) {
                    m_tally.Note("SetSoftwareSlaveTrigger", QL_SetSoftwareSlaveTrigger(m_handle));
                    ReadFrame();
                }
                m_tally.Note("SetWorkMode", QL_SetWorkMode(m_handle, 0));
                break;
            default: break;
        }
    }

    std::unique_ptr<bench::SimProcess> m_sim;
    StatusTally& m_tally;
    QlDeviceHandle m_handle = nullptr;
    int m_rate = 10;
    // 0 means no request; otherwise the Disruption's index plus 1.
    std::atomic<int> m_pending{0};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_opened{false};
    std::atomic<bool> m_stop{false};
    // Written by the stream thread and read by main's reports.
    std::atomic<uint64_t> m_frames{0};
    std::thread m_thread;
};

// main sets cameras before registering the callback, so the callback never sees a null list.
struct HotPlug {
    std::vector<std::unique_ptr<CameraStream>>* cameras = nullptr;
    std::atomic<long> appeared{0};
    std::atomic<long> removed{0};
};

void OnHotPlug(const QlDeviceInfo* info, int status, void* user) {
    auto* hotPlug = static_cast<HotPlug*>(user);
    // Status 1 counts as a removal. Every other status counts as an appearance and marks no
    // camera.
    if (status != 1) {
        ++hotPlug->appeared;
        return;
    }
    ++hotPlug->removed;
    // Cameras are matched by serial, and the loss is handled on each camera's own thread through
    // m_lost.
    for (auto& camera : *hotPlug->cameras)
        if (camera->Sim().Serial() == info->serialNumber) camera->MarkLost();
}

// The camera side of each disruption; the application's side runs on the camera's thread.
class Disruptor {
public:
    // Used only from main's loop. A default time_point in m_restartAt or m_unstallAt means nothing
    // is due for that camera.
    Disruptor(std::vector<std::unique_ptr<CameraStream>>& cameras, const Options& options)
        : m_cameras(cameras), m_options(options), m_restartAt(cameras.size()), m_unstallAt(cameras.size()) {}

    void Next(long seconds) {
        const size_t index = m_next % m_cameras.size();
        // A round gives every camera the same disruption; the rounds walk the cycle.
        const Disruption d = m_options.cycle[(m_next / m_cameras.size()) % m_options.cycle.size()];
        ++m_next;
        CameraStream& camera = *m_cameras[index];
        if (m_options.verbose) std::printf("  [%ld s] %s %s\n", seconds, camera.Sim().Serial().c_str(), NameOf(d));
        if (ByApplication(d)) {
            camera.Request(d);
        } else if (d == Disruption::Kill) {
            camera.Sim().Kill();
            m_restartAt[index] = Clock::now() + kKilledFor;
        } else if (d == Disruption::CameraCloses) {
            camera.Sim().Control("close both");
        } else if (d == Disruption::DataCloses) {
            camera.Sim().Control("close data");
        } else if (d == Disruption::DataReset) {
            camera.Sim().Control("reset data");
        } else if (d == Disruption::StallHeartbeat && camera.Sim().Control("stall-heartbeat on")) {
            m_unstallAt[index] = Clock::now() + kStalledFor;
        }
        // Counts every call, including a stall whose control command failed.
        ++m_done;
    }

    // Brings killed cameras back and ends stalls that are due.
    void Tend() {
        // Retries a failed restart or unstall on every tick until it succeeds, clearing the time
        // only then.
        const auto now = Clock::now();
        for (size_t i = 0; i < m_cameras.size(); ++i) {
            if (m_restartAt[i] != Clock::time_point{} && now >= m_restartAt[i] && m_cameras[i]->Sim().Start())
                m_restartAt[i] = {};
            if (m_unstallAt[i] != Clock::time_point{} && now >= m_unstallAt[i] &&
                m_cameras[i]->Sim().Control("stall-heartbeat off"))
                m_unstallAt[i] = {};
        }
    }

    long Done() const { return m_done; }

private:
    std::vector<std::unique_ptr<CameraStream>>& m_cameras;
    const Options& m_options;
    std::vector<Clock::time_point> m_restartAt;
    std::vector<Clock::time_point> m_unstallAt;
    size_t m_next = 0;
    long m_done = 0;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto exit = bench::StartInPrivateNetwork(ParseOptions(argc, argv, options), kUsage, argv,
                                                       bench::RunTargets(CAMERA_SIM_BINARY)))
        return *exit;

    // The folder holds the kit's log and the cameras' control files and is removed at the end; the
    // early returns leave it behind.
    char folder[] = "/tmp/soak.XXXXXX";
    if (!mkdtemp(folder)) return 1;
    const std::string dir = folder;

    HotPlug hotPlug;
    StatusTally tally;
    std::vector<std::unique_ptr<CameraStream>> cameras;
    hotPlug.cameras = &cameras;
    for (int i = 0; i < options.cameras; ++i) {
        const std::string n = std::to_string(i + 2);
        auto sim = std::make_unique<bench::SimProcess>(CAMERA_SIM_BINARY, "127.0.0." + n, "SOAK000" + n,
                                                       std::vector<std::string>{}, dir + "/control" + n);
        // Every camera-sim is started before the kit is initialised.
        if (!sim->Start()) return 1;
        cameras.push_back(std::make_unique<CameraStream>(std::move(sim), tally));
    }
    if (QL_InitializeWithLogPath(dir.c_str()) != 0) {
        std::fprintf(stderr, "soak: the kit did not initialise\n");
        return 1;
    }
    // Registered before any stream starts, so removals during the first opens are already counted.
    QL_SetHotPlugStatusCallback(OnHotPlug, &hotPlug);
    for (auto& camera : cameras) camera->Start();

    std::printf("soak: %d cameras for %d s, one disruption every %d s; kit log in %s\n", options.cameras,
                options.seconds, options.every, dir.c_str());
    std::printf("%6s %6s %9s %5s %7s %8s %9s %8s %11s  %s\n", "t(s)", "opened", "rss(kB)", "fds", "threads", "frames",
                "total", "hotplug", "disruptions", "[frames per camera] non-zero statuses (call:status=count)");
    std::fflush(stdout);

    Disruptor disruptor(cameras, options);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(options.seconds);
    auto nextReport = start + kReportEvery;
    auto nextDisruption = start + std::chrono::seconds(options.every);
    uint64_t lastFrames = 0;
    std::vector<uint64_t> lastPerCamera(cameras.size());
    // Ticks every 100 ms. The disruption and report times advance by fixed steps from start, so a
    // late tick does not shift later ones, but at most one disruption runs per tick.
    while (Clock::now() < end) {
        std::this_thread::sleep_for(100ms);
        disruptor.Tend();
        const long t =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count());
        if (Clock::now() >= nextDisruption) {
            disruptor.Next(t);
            nextDisruption += std::chrono::seconds(options.every);
        }
        if (Clock::now() >= nextReport) {
            nextReport += kReportEvery;
            uint64_t frames = 0;
            int opened = 0;
            std::string perCamera;
            for (size_t i = 0; i < cameras.size(); ++i) {
                const uint64_t own = cameras[i]->Frames();
                // The per-camera figures and the frames column are counts since the last report;
                // total is cumulative.
                perCamera += (i ? " " : "") + std::to_string(own - lastPerCamera[i]);
                lastPerCamera[i] = own;
                frames += own;
                opened += cameras[i]->Opened() ? 1 : 0;
            }
            const bench::ProcessStats stats = bench::ReadProcessStats();
            const std::string hot =
                "+" + std::to_string(hotPlug.appeared.load()) + "/-" + std::to_string(hotPlug.removed.load());
            std::printf("%6ld %6d %9ld %5d %7d %8llu %9llu %8s %11ld [%s]%s\n", t, opened, stats.rssKb, stats.fds,
                        stats.threads, static_cast<unsigned long long>(frames - lastFrames),
                        static_cast<unsigned long long>(frames), hot.c_str(), disruptor.Done(), perCamera.c_str(),
                        tally.TakeInterval().c_str());
            std::fflush(stdout);
            lastFrames = frames;
        }
    }

    // Streams stop first, each closing its own handle. QL_Shutdown runs next, then the camera-sims
    // stop, and stats are read after shutdown, so they show what the kit left behind.
    for (auto& camera : cameras) camera->Stop();
    const int shutdown = QL_Shutdown();
    for (auto& camera : cameras) camera->Sim().Stop();
    const bench::ProcessStats stats = bench::ReadProcessStats();
    std::printf("soak: done; QL_Shutdown %d; after it rss %ld kB, %d threads, %d fds:%s\n", shutdown, stats.rssKb,
                stats.threads, stats.fds, bench::OpenDescriptorTargets().c_str());
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing at exit.
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
