// The discovery merge's work, which the manager does with its list lock held (a list call
// waits for it), and the receive thread's work for a datagram refused at the bound. The
// shipped profiles, the host's own interfaces and a log file, as in the kit.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DiscoveryDatagram.h"
#include "EnumSocketDevice.h"
#include "TempDir.h"
#include "log.h"

namespace {

constexpr size_t kCameras = EnumSocketDevice::kMaxCameras;

DiscoveryDatagram Announcement(size_t camera, size_t serial) {
    DiscoveryDatagram d;
    std::snprintf(d.ip, sizeof(d.ip), "127.1.%zu.%zu", camera / 250, camera % 250 + 1);
    std::snprintf(d.sn, sizeof(d.sn), "FLOOD-%zu", serial);
    d.deviceType = 0x11;
    return d;
}

// Discovery over the shipped profiles, its clock in the benchmark's hand, logging to a file.
class Discovery {
public:
    Discovery() : m_discovery(std::make_unique<EnumSocketDevice>(KIT_SOURCE_DIR)) {
        LogCustom::Initance(m_logs.Path(), "bench", "bench", false);
        m_discovery->SetClock([this] { return m_now; });
    }
    ~Discovery() { LogCustom::Release(); }

    // The cameras [first, first + kCameras) each announce themselves once.
    void HearRound(size_t first) {
        for (size_t i = 0; i < kCameras; ++i) m_discovery->AcceptDatagram(Announcement(i, first + i), 1, "127.0.0.1");
    }
    void Merge() { m_discovery->UpdateDeviceListInfo(m_records); }
    void Later(std::chrono::seconds span) { m_now += span; }
    EnumSocketDevice& Of() { return *m_discovery; }
    size_t Records() const { return m_records.size(); }

private:
    testsupport::TempDir m_logs;
    std::unique_ptr<EnumSocketDevice> m_discovery;
    EnumSocketDevice::Records m_records;
    EnumSocketDevice::TimePoint m_now = std::chrono::steady_clock::now();
};

// 256 cameras heard for the first time: a record each.
void BM_MergeNewCameras(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Discovery discovery;
        discovery.HearRound(0);
        state.ResumeTiming();
        discovery.Merge();
        benchmark::DoNotOptimize(discovery.Records());
    }
}
BENCHMARK(BM_MergeNewCameras)->Unit(benchmark::kMillisecond);

// 256 cameras that announced themselves again since the last pass.
void BM_MergeCamerasPresent(benchmark::State& state) {
    Discovery discovery;
    discovery.HearRound(0);
    discovery.Merge();
    for (auto _ : state) {
        state.PauseTiming();
        discovery.HearRound(0);
        state.ResumeTiming();
        discovery.Merge();
    }
}
BENCHMARK(BM_MergeCamerasPresent)->Unit(benchmark::kMillisecond);

// A rotating flood's worst pass: 256 cameras silent for 30 s forgotten, 256 new ones recorded.
void BM_MergeForgetAndReplace(benchmark::State& state) {
    Discovery discovery;
    size_t serial = 0;
    discovery.HearRound(serial);
    discovery.Merge();
    for (auto _ : state) {
        state.PauseTiming();
        discovery.Later(EnumSocketDevice::kForgetAfter);
        serial += kCameras;
        discovery.HearRound(serial);
        state.ResumeTiming();
        discovery.Merge();
    }
    state.counters["records"] = static_cast<double>(discovery.Records());
}
BENCHMARK(BM_MergeForgetAndReplace)->Unit(benchmark::kMillisecond);

// The receive thread's work for one datagram of a flood at the bound.
void BM_RefusedDatagram(benchmark::State& state) {
    Discovery discovery;
    discovery.HearRound(0);
    size_t serial = kCameras;
    for (auto _ : state) {
        discovery.Of().AcceptDatagram(Announcement(serial % kCameras, serial), 1, "127.0.0.1");
        ++serial;
    }
}
BENCHMARK(BM_RefusedDatagram)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
