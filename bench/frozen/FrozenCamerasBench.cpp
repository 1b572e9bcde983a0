// Cameras that keep the kit waiting, timed through the exported functions: the calls beside
// frozen cameras, loss reports beside a camera whose replies crawl in, and a close during a
// reopen (`bench_frozen_cameras --help` gives the modes). Run inside tests/support/netns-run.
// Each camera of the first two is a child process on its own 127.0.0.N, so that stopping it
// freezes both its ports.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CameraSim.h"
#include "OptionList.h"
#include "Torvane_api.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr uint8_t kHeartbeatId = 0x9C;
// Each piece of a crawling reply comes within one read's wait.
constexpr auto kCrawlPause = 1900ms;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string CameraIP(int index) { return "127.0.0." + std::to_string(index + 2); }

camsim::CameraOptions CameraOptionsFor(int index) {
    camsim::CameraOptions options;
    options.ip = CameraIP(index);
    options.serialNumber = "FROZEN" + std::to_string(index);
    return options;
}

// In a camera's process: SIGUSR1 makes each heartbeat reply crawl in, SIGUSR2 ends that.
volatile sig_atomic_t g_crawl = 0;
void OnCrawlSignal(int signal) { g_crawl = signal == SIGUSR1 ? 1 : 0; }

// A simulated camera in a process of its own.
pid_t StartCamera(int index) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    signal(SIGUSR1, OnCrawlSignal);
    signal(SIGUSR2, OnCrawlSignal);
    camsim::CameraSim camera(CameraOptionsFor(index));
    if (!camera.Start()) _exit(1);
    bool crawling = false;
    for (;;) {
        // The knob holds for the next reply only: armed again for each heartbeat.
        const bool wanted = g_crawl != 0;
        if (wanted || crawling) camera.TrickleNextReply(kHeartbeatId, wanted ? kCrawlPause : 0ms);
        crawling = wanted;
        std::this_thread::sleep_for(20ms);
    }
}

struct Children {
    std::vector<pid_t> pids;
    void Start(int count) {
        for (int i = 0; i < count; ++i) pids.push_back(StartCamera(i));
    }
    void Signal(int from, int to, int signal) {
        for (int i = from; i < to; ++i) kill(pids[i], signal);
    }
    ~Children() {
        for (pid_t child : pids) kill(child, SIGKILL);
        for (pid_t child : pids) waitpid(child, nullptr, 0);
    }
};

// The largest of repeated calls over `window`, in ms.
double Slowest(Clock::duration window, const std::function<void()>& call) {
    double slowest = 0;
    const auto end = Clock::now() + window;
    while (Clock::now() < end) {
        const auto start = Clock::now();
        call();
        slowest = std::max(slowest, MsSince(start));
        std::this_thread::sleep_for(20ms);
    }
    return slowest;
}

// When each camera's loss was reported, by the index in its serial number; 0 until then.
constexpr int kMaxCameras = 64;
std::atomic<int64_t> g_lostAt[kMaxCameras];

void OnHotPlug(const QlDeviceInfo* info, int message, void*) {
    const int index = std::atoi(info->serialNumber + std::strlen("FROZEN"));
    if (message == 1 && index >= 0 && index < kMaxCameras) g_lostAt[index] = Clock::now().time_since_epoch().count();
}

void ForgetLosses() {
    for (auto& lost : g_lostAt) lost = 0;
}

// Until cameras [from, to) were all reported lost: the last report, in ms after `since`; -1
// when one was not reported within a minute.
double AllLostAfter(Clock::time_point since, int from, int to) {
    for (int wait = 0; wait < 1200; ++wait) {
        bool all = true;
        int64_t last = 0;
        for (int i = from; i < to; ++i) {
            all = all && g_lostAt[i] != 0;
            last = std::max<int64_t>(last, g_lostAt[i]);
        }
        if (all) {
            return std::chrono::duration<double, std::milli>(Clock::duration(last) - since.time_since_epoch()).count();
        }
        std::this_thread::sleep_for(50ms);
    }
    return -1;
}

bool WaitForCount(uint32_t wanted) {
    for (int i = 0; i < 100; ++i) {
        uint32_t count = 0;
        if (QL_GetDeviceCount(&count) == 0 && count >= wanted) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

bool Initialize(uint32_t cameras) {
    char logDir[] = "/tmp/frozen-bench-XXXXXX";
    if (mkdtemp(logDir) != nullptr && QL_InitializeWithLogPath(logDir) == 0 && WaitForCount(cameras)) return true;
    std::fprintf(stderr, "the kit did not list %u cameras\n", cameras);
    return false;
}

// Opens the cameras whose handle is empty; a camera listed again may still be reopening its ports.
bool OpenAll(std::vector<QlDeviceHandle>& handles) {
    for (size_t i = 0; i < handles.size(); ++i) {
        int ret = -1;
        for (int tries = 0; tries < 30 && handles[i] == nullptr && ret != 0; ++tries) {
            ret = QL_OpenDeviceByIP(CameraIP(static_cast<int>(i)).c_str(), &handles[i]);
            if (ret != 0) std::this_thread::sleep_for(100ms);
        }
        if (handles[i] == nullptr) {
            std::fprintf(stderr, "open of %s failed\n", CameraIP(static_cast<int>(i)).c_str());
            return false;
        }
    }
    return true;
}

void CloseAll(std::vector<QlDeviceHandle>& handles) {
    for (QlDeviceHandle& handle : handles) {
        if (handle) QL_CloseDevice(&handle);
    }
}

struct Spread {
    std::vector<double> values;
    void Print(const char* what) const {
        if (values.empty() || *std::min_element(values.begin(), values.end()) < 0) {
            std::printf("%-44s   not reported within a minute\n", what);
            return;
        }
        double sum = 0;
        for (double v : values) sum += v;
        std::printf("%-44s %8.0f %8.0f %8.0f\n", what, *std::min_element(values.begin(), values.end()),
                    sum / values.size(), *std::max_element(values.begin(), values.end()));
    }
};

int FrozenCalls(int frozen) {
    const int cameras = std::min(frozen + 2, kMaxCameras);
    Children children;
    children.Start(cameras);
    if (!Initialize(static_cast<uint32_t>(cameras))) return 1;
    std::vector<QlDeviceHandle> handles(cameras, nullptr);
    for (int i = 0; i < cameras; ++i) {
        if (i == 1) continue;  // opened later, while the others are frozen
        if (QL_OpenDeviceByIP(CameraIP(i).c_str(), &handles[i]) != 0) {
            std::fprintf(stderr, "open of %s failed\n", CameraIP(i).c_str());
            return 1;
        }
    }

    std::atomic<bool> reading{true};
    std::atomic<double> largestGap{0};
    std::atomic<int> frames{0};
    std::thread reader([&] {
        auto last = Clock::now();
        while (reading) {
            FrameReady ready = 0;
            if (QL_GetFrameReady(handles[0], 200, &ready) != 0) continue;
            ++frames;
            largestGap = std::max(largestGap.load(), MsSince(last));
            last = Clock::now();
        }
    });
    std::this_thread::sleep_for(1s);
    largestGap = 0;  // the stream's start is not a gap
    Clock::time_point frozenAt;
    const auto freeze = [&] {
        ForgetLosses();
        frozenAt = Clock::now();
        children.Signal(2, cameras, SIGSTOP);
        // The next pass starts within a second and then waits for the frozen cameras.
        std::this_thread::sleep_for(1200ms);
    };

    QL_SetHotPlugStatusCallback(&OnHotPlug, nullptr);
    // Round 1: the calls side by side, as several application threads would make them.
    freeze();
    double countMs = 0, listMs = 0, infoMs = 0, openMs = 0, closeMs = 0;
    int opened = 0, closed = 0;
    std::thread counting([&] {
        uint32_t count = 0;
        countMs = Slowest(2s, [&] { QL_GetDeviceCount(&count); });
    });
    std::thread listing([&] {
        std::vector<QlDeviceInfo> list(cameras);
        QlDeviceInfo info{};
        listMs = Slowest(1s, [&] { QL_GetDeviceInfoList(static_cast<uint32_t>(cameras), list.data()); });
        infoMs = Slowest(1s, [&] { QL_GetDeviceInfo(0, &info); });
    });
    std::thread opening([&] {
        auto start = Clock::now();
        opened = QL_OpenDeviceByIP(CameraIP(1).c_str(), &handles[1]);
        openMs = MsSince(start);
        start = Clock::now();
        closed = QL_CloseDevice(&handles[1]);
        closeMs = MsSince(start);
    });
    counting.join();
    listing.join();
    opening.join();
    const double gapMs = largestGap;
    const double allLostMs = AllLostAfter(frozenAt, 2, cameras);

    // Round 2: thawed, opened again and frozen again; the shut-down meets a pass in its waits.
    children.Signal(2, cameras, SIGCONT);
    for (int i = 2; i < cameras; ++i) QL_CloseDevice(&handles[i]);
    bool reopened = WaitForCount(static_cast<uint32_t>(cameras));
    for (int i = 2; i < cameras && reopened; ++i) reopened = QL_OpenDeviceByIP(CameraIP(i).c_str(), &handles[i]) == 0;
    if (reopened) freeze();
    reading = false;
    reader.join();
    const auto start = Clock::now();
    const int shutDown = QL_Shutdown();
    const double shutdownMs = MsSince(start);

    std::printf("%d opened cameras frozen; calls made from 1.2 s after the freeze\n", frozen);
    std::printf("%-38s %10s\n", "call", "slowest ms");
    std::printf("%-38s %10.1f\n", "QL_GetDeviceCount (2 s of calls)", countMs);
    std::printf("%-38s %10.1f\n", "QL_GetDeviceInfoList (1 s of calls)", listMs);
    std::printf("%-38s %10.1f\n", "QL_GetDeviceInfo (1 s of calls)", infoMs);
    std::printf("%-38s %10.1f   (status %d)\n", "QL_OpenDeviceByIP, another camera", openMs, opened);
    std::printf("%-38s %10.1f   (status %d)\n", "QL_CloseDevice, that camera", closeMs, closed);
    std::printf("%-38s %10.1f   (%d frames)\n", "largest frame gap, healthy camera", gapMs, frames.load());
    std::printf("%-38s %10.1f   (from the freeze)\n", "all frozen cameras reported lost", allLostMs);
    if (reopened) {
        std::printf("%-38s %10.1f   (status %d)\n", "QL_Shutdown", shutdownMs, shutDown);
    } else {
        std::printf("QL_Shutdown not measured: the thawed cameras did not open again\n");
    }
    return 0;
}

// Camera 0 crawls (when asked), cameras 1 to N freeze.
int BesideCrawling(int frozen, int rounds) {
    const int cameras = std::min(frozen + 1, kMaxCameras);
    Children children;
    children.Start(cameras);
    if (!Initialize(static_cast<uint32_t>(cameras))) return 1;
    std::vector<QlDeviceHandle> handles(cameras, nullptr);
    if (!OpenAll(handles)) return 1;
    QL_SetHotPlugStatusCallback(&OnHotPlug, nullptr);
    // From the freeze until the last of cameras 1 to `count` was reported lost.
    const auto round = [&](bool crawl, int count) {
        ForgetLosses();
        if (crawl) {
            children.Signal(0, 1, SIGUSR1);
            // A heartbeat meets the crawl within the loop's second.
            std::this_thread::sleep_for(1500ms);
        }
        const auto frozenAt = Clock::now();
        children.Signal(1, count + 1, SIGSTOP);
        const double lostMs = AllLostAfter(frozenAt, 1, count + 1);
        children.Signal(0, 1, SIGUSR2);
        children.Signal(1, count + 1, SIGCONT);
        // Every camera afresh for the next round, the crawling one too.
        CloseAll(handles);
        if (!WaitForCount(static_cast<uint32_t>(cameras)) || !OpenAll(handles)) return -1.0;
        std::this_thread::sleep_for(2s);
        return lostMs;
    };
    Spread alone, beside, allBeside;
    for (int r = 0; r < rounds; ++r) {
        alone.values.push_back(round(false, 1));
        beside.values.push_back(round(true, 1));
        allBeside.values.push_back(round(true, frozen));
    }
    CloseAll(handles);
    QL_Shutdown();

    std::printf("frozen cameras reported lost, ms from the freeze (%d rounds; the crawling camera's\n", rounds);
    std::printf("heartbeat replies come a byte every %lld ms)\n", static_cast<long long>(kCrawlPause.count()));
    std::printf("%-44s %8s %8s %8s\n", "", "min", "mean", "max");
    alone.Print("1 frozen, alone");
    beside.Print("1 frozen, beside the crawling camera");
    const std::string all = std::to_string(frozen) + " frozen, beside it (the last report)";
    allBeside.Print(all.c_str());
    return 0;
}

// In this process: a camera that stays listed but answers no command once stalled.
int CloseInReopen(int rounds) {
    camsim::CameraSim camera(CameraOptionsFor(0));
    if (!camera.Start() || !Initialize(1)) return 1;
    QL_SetHotPlugStatusCallback(&OnHotPlug, nullptr);
    Spread closes;
    std::vector<int> reopenStatuses;
    for (int r = 0; r < rounds; ++r) {
        QlDeviceHandle handle = nullptr;
        if (QL_OpenDeviceByIP(CameraIP(0).c_str(), &handle) != 0) {
            std::fprintf(stderr, "open failed\n");
            return 1;
        }
        ForgetLosses();
        camera.StallHeartbeat(true);
        if (AllLostAfter(Clock::now(), 0, 1) < 0 || !WaitForCount(1)) {
            std::fprintf(stderr, "the silent camera was not reported lost and listed again\n");
            return 1;
        }
        camera.ClearCommandLog();
        QlDeviceHandle again = nullptr;
        int reopened = 0;
        std::thread reopen([&] { reopened = QL_OpenDeviceByIP(CameraIP(0).c_str(), &again); });
        // Connected, the reopen waits for the answer to its first command.
        while (camera.CommandLog().empty()) std::this_thread::sleep_for(1ms);
        const auto start = Clock::now();
        QL_CloseDevice(&handle);
        closes.values.push_back(MsSince(start));
        reopen.join();
        reopenStatuses.push_back(reopened);
        if (again) QL_CloseDevice(&again);
        camera.StallHeartbeat(false);
        if (!WaitForCount(1)) return 1;
    }
    QL_Shutdown();
    camera.Stop();

    std::printf("QL_CloseDevice of a lost camera's old handle during its reopen (%d rounds; the camera\n", rounds);
    std::printf("accepts connections and answers nothing), ms\n");
    std::printf("%-44s %8s %8s %8s\n", "", "min", "mean", "max");
    closes.Print("QL_CloseDevice");
    std::printf("the reopens gave:");
    for (int status : reopenStatuses) std::printf(" %d", status);
    std::printf("\n");
    return 0;
}

const char kUsage[] =
    "usage: bench_frozen_cameras [N]\n"
    "       bench_frozen_cameras crawl [N [R]]\n"
    "       bench_frozen_cameras close-in-reopen [R]\n"
    "Run inside tests/support/netns-run.\n"
    "  [N]              the calls' times while N opened cameras (default 4) are frozen, the\n"
    "                   largest gap between a healthy camera's frames, and the time until every\n"
    "                   frozen camera is reported lost\n"
    "  crawl            the time to the loss report of a frozen camera alone, of one beside a\n"
    "                   camera whose heartbeat replies crawl in, and of N (default 4) beside it;\n"
    "                   R rounds (default 3)\n"
    "  close-in-reopen  QL_CloseDevice of a lost camera's old handle during the reopen of a\n"
    "                   camera that answers nothing; R rounds (default 5)\n"
    "N and R are whole numbers of at least 1.\n";

struct Options {
    std::string mode;  // empty: the frozen cameras' calls
    int cameras = 4;
    int rounds = 0;
};

bool ParseOptions(int argc, char** argv, Options& o) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    size_t next = 0;
    if (!args.empty() && (args[0] == "crawl" || args[0] == "close-in-reopen")) o.mode = args[next++];
    std::vector<int*> numbers{&o.cameras};
    if (o.mode == "crawl") {
        o.rounds = 3;
        numbers = {&o.cameras, &o.rounds};
    } else if (o.mode == "close-in-reopen") {
        o.rounds = 5;
        numbers = {&o.rounds};
    }
    if (args.size() - next > numbers.size()) return false;
    for (size_t i = 0; next < args.size(); ++i, ++next) {
        if (!bench::TakeWholeNumber(args[next], 1, numbers[i])) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const auto exit = bench::UsageExit(argv, ParseOptions(argc, argv, options), kUsage)) return *exit;
    if (options.mode == "crawl") return BesideCrawling(options.cameras, options.rounds);
    if (options.mode == "close-in-reopen") return CloseInReopen(options.rounds);
    return FrozenCalls(options.cameras);
}
