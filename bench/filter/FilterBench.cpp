// Each depth filter on a 640 x 480 frame, beside a memcpy of the same bytes. The temporal,
// flying-pixel and fill-hole filters also run as the kit first ran them (scalar, "...Scalar":
// the before) and in each build of their loops ("...Build/<isa>", 0 baseline, 1 AVX2,
// 2 AVX-512), so one run shows before and after side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "DepthPlane.h"
#include "Filter.h"
#include "FilterKernels.h"
#include "FlyingPixelVotes.h"
#include "HoleFilling.h"
#include "ScalarFillHole.h"
#include "ScalarFlyingPixel.h"
#include "ScalarTemporal.h"

namespace {

constexpr uint16_t kWidth = 640;
constexpr uint16_t kHeight = 480;
// 640 × 480 gives 307200 pixels, or 614400 bytes of 16-bit depth per frame.
constexpr uint32_t kPixels = kWidth * kHeight;

// A tilted wall from 800 to 2000 mm with a few millimetres of noise and 2 % invalid pixels.
std::vector<uint16_t> Scene(uint32_t seed) {
    // A fixed seed per call keeps each benchmark's scene identical from run to run. Different
    // seeds give the filters different frames.
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0.0, 4.0);
    std::uniform_real_distribution<double> share(0.0, 1.0);
    std::vector<uint16_t> pixels(kPixels);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // At the centre (x 320, y 240) the depth is 800 + 600 + 100 = 1500 mm before noise. At
            // the far corner (x 639, y 479) it is about 2198 mm.
            const double depth = 800.0 + 1200.0 * x / kWidth + 200.0 * y / kHeight + noise(random);
            // Two draws are made per pixel, even for pixels set to 0. The cast truncates
            // fractional millimetres.
            pixels[y * kWidth + x] = share(random) < 0.02 ? 0 : static_cast<uint16_t>(depth);
        }
    }
    return pixels;
}

// A frame over its own buffer, refilled from the scene before each filter run.
struct DepthFrame {
    // frame.data points into this object's own `pixels`, so a copy of a DepthFrame would still
    // point at the original's buffer.
    explicit DepthFrame(const std::vector<uint16_t>& source) : scene(source), pixels(source) {
        frame.frameType = FRAME_DEPTH;
        frame.width = kWidth;
        frame.height = kHeight;
        frame.data = reinterpret_cast<uint8_t*>(pixels.data());
        // The buffer is 614400 bytes, and length equals capacity, so the whole frame is valid.
        frame.capacity = kPixels * sizeof(uint16_t);
        frame.length = frame.capacity;
    }
    // Filters work in place. Without this refill, each timed run would filter the previous run's
    // output.
    void Restore() { std::memcpy(pixels.data(), scene.data(), kPixels * sizeof(uint16_t)); }

    std::vector<uint16_t> scene;
    std::vector<uint16_t> pixels;
    Frame frame{};
};

// A calibration folder holding a factor file, removed at exit.
class FactorFolder {
public:
    FactorFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "bench-filter-XXXXXX").string();
        // mkdtemp replaces the Xs in place, and only a successful call sets m_path.
        if (mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
        // Seed 7 gives the same factors on every run, one 16-bit value per pixel, drawn from 7000
        // to 9500.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> factor(7000, 9500);
        std::vector<uint16_t> factors(kPixels);
        for (uint16_t& f : factors) {
            f = static_cast<uint16_t>(factor(random));
        }
        FILE* file = std::fopen((m_path + "/ConfidenceFactor.bin").c_str(), "wb");
        if (file != nullptr) {
            // The file holds the raw values in host byte order, 614400 bytes in all.
            std::fwrite(factors.data(), sizeof(uint16_t), factors.size(), file);
            std::fclose(file);
        }
    }
    ~FactorFolder() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

const FactorFolder& Factors() {
    // The folder is created on first use, shared by every filter benchmark, and removed at program
    // exit.
    static const FactorFolder folder;
    return folder;
}

void PerPixel(benchmark::State& state) {
    // For example, 1000 iterations count as 614.4 MB processed.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels * sizeof(uint16_t));
    // The rate counter divides kPixels × iterations by the elapsed time, and kInvert turns that
    // into time per pixel.
    state.counters["per_pixel"] =
        benchmark::Counter(kPixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The depth limits of range 2, and the default fill-hole settings.
constexpr DepthLimits kLimits{0, 2498};
// The scalar and build variants of the fill-hole filter share these settings, so their times
// compare the same work.
constexpr FillHoleFilterParams kFillHoleDefaults{1, 3, 5, 1};

// Each filter reads the shared factor folder and gets the same limits that the scalar and kernel
// runs receive directly.
std::unique_ptr<Filter> MakeFilter() {
    auto filter = std::make_unique<Filter>(Factors().Path());
    filter->SetMeasuringRange(0, kLimits.maxDepth, kLimits.minDepth);
    return filter;
}

template <typename Run>
void FilterLoop(benchmark::State& state, DepthFrame& depth, Run run) {
    for (auto _ : state) {
        // Refilling the frame is kept out of the timing, so only the filter's own work is
        // measured.
        state.PauseTiming();
        depth.Restore();
        state.ResumeTiming();
        run(depth.frame);
        // These keep the compiler from dropping the filter's writes as unused.
        benchmark::DoNotOptimize(depth.pixels.data());
        benchmark::ClobberMemory();
    }
    // This is called after the loop because the byte count needs the final iteration count.
    PerPixel(state);
}

// Copying the same 614400 bytes gives a floor for a pass that touches every pixel once.
void BM_MemcpyBaseline(benchmark::State& state) {
    const std::vector<uint16_t> source = Scene(1);
    std::vector<uint16_t> target(kPixels);
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), kPixels * sizeof(uint16_t));
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    PerPixel(state);
}
BENCHMARK(BM_MemcpyBaseline);

void BM_TimeFilter(benchmark::State& state) {
    auto filter = MakeFilter();
    DepthFrame previous(Scene(2));
    // A first call on another scene gives the filter a history, so the timed calls blend rather
    // than start afresh.
    filter->TimeFilter(previous.frame);
    DepthFrame depth(Scene(3));
    FilterLoop(state, depth, [&](Frame& frame) { filter->TimeFilter(frame); });
}
BENCHMARK(BM_TimeFilter);

void BM_TimeFilterWide(benchmark::State& state) {
    auto filter = MakeFilter();
    filter->SetTimeFilterParams({1, 20});  // a strength whose p * 2^k leaves 32 bits
    DepthFrame previous(Scene(2));
    filter->TimeFilter(previous.frame);
    DepthFrame depth(Scene(3));
    FilterLoop(state, depth, [&](Frame& frame) { filter->TimeFilter(frame); });
}
BENCHMARK(BM_TimeFilterWide);

// The blend alone, as the kit first ran it, against the history of the frame before.
void BM_TimeFilterScalar(benchmark::State& state) {
    std::vector<uint16_t> history = Scene(2);
    DepthFrame depth(Scene(3));
    FilterLoop(state, depth, [&](Frame& frame) {
        // The arguments 1 and 6 and the limits match the HistoryBlend used by the build variant,
        // so scalar and kernel blend alike.
        ScalarBlendWithHistory(reinterpret_cast<uint16_t*>(frame.data), history.data(), kPixels, 1, 6, kLimits);
    });
}
BENCHMARK(BM_TimeFilterScalar);

void BM_FlyingPixelFilter(benchmark::State& state) {
    auto filter = MakeFilter();
    DepthFrame depth(Scene(4));
    FilterLoop(state, depth, [&](Frame& frame) { filter->FlyingPixelFilter(frame); });
}
BENCHMARK(BM_FlyingPixelFilter);

void BM_FlyingPixelScalar(benchmark::State& state) {
    DepthFrame depth(Scene(4));
    ScalarFlyingPixel scalar;
    // The argument 15 matches the one the build variant passes.
    FilterLoop(state, depth, [&](Frame& frame) { scalar.Apply(DepthPlane::Of(frame), 15); });
}
BENCHMARK(BM_FlyingPixelScalar);

// The build that the benchmark's argument names; false (and the run skipped) when this
// processor lacks it.
bool BuildOf(benchmark::State& state, pixelisa::PixelIsa* isa) {
    *isa = static_cast<pixelisa::PixelIsa>(state.range(0));
    // range(0) is cast directly to the build. The function returns before the state loop, so
    // nothing is timed on a processor without it.
    if (!pixelisa::IsSupported(*isa)) {
        state.SkipWithError("this processor lacks the instruction set");
        return false;
    }
    return true;
}

// Argument: the build (pixelisa::PixelIsa).
void BM_FlyingPixelBuild(benchmark::State& state) {
    pixelisa::PixelIsa isa;
    if (!BuildOf(state, &isa)) {
        return;
    }
    DepthFrame depth(Scene(4));
    FlyingPixelVotes votes;
    FilterLoop(state, depth, [&](Frame& frame) { votes.Apply(DepthPlane::Of(frame), 15, isa); });
}
// This registers three runs, with arguments 0, 1 and 2, one per build.
BENCHMARK(BM_FlyingPixelBuild)->DenseRange(0, 2);

// Argument: the build (pixelisa::PixelIsa).
void BM_TimeFilterBuild(benchmark::State& state) {
    pixelisa::PixelIsa isa;
    if (!BuildOf(state, &isa)) {
        return;
    }
    // The kernel table is chosen once, outside the timed loop, so dispatch is not counted.
    const filterkernels::RowKernels& kernels = filterkernels::RowKernelsOf(isa);
    std::vector<uint16_t> history = Scene(2);
    DepthFrame depth(Scene(3));
    FilterLoop(state, depth, [&](Frame& frame) {
        kernels.blendHistory(reinterpret_cast<uint16_t*>(frame.data), history.data(), kPixels,
                             filterkernels::HistoryBlend{1, 6, kLimits.minDepth, kLimits.maxDepth});
    });
}
BENCHMARK(BM_TimeFilterBuild)->DenseRange(0, 2);

void BM_SpatialFilter(benchmark::State& state) {
    auto filter = MakeFilter();
    filter->SetSpatialFilterParams({1, 7, 50, 1});
    DepthFrame depth(Scene(5));
    FilterLoop(state, depth, [&](Frame& frame) { filter->SpatialFilter(frame); });
}
BENCHMARK(BM_SpatialFilter);

void BM_FillHoleFilter(benchmark::State& state) {
    auto filter = MakeFilter();
    DepthFrame depth(Scene(6));
    FilterLoop(state, depth, [&](Frame& frame) { filter->FillHoleFilter(frame); });
}
BENCHMARK(BM_FillHoleFilter);

void BM_FillHoleScalar(benchmark::State& state) {
    DepthFrame depth(Scene(6));
    ScalarFillHole scalar;
    FilterLoop(state, depth, [&](Frame& frame) { scalar.Apply(DepthPlane::Of(frame), kFillHoleDefaults, kLimits); });
}
BENCHMARK(BM_FillHoleScalar);

// Argument: the build (pixelisa::PixelIsa).
void BM_FillHoleBuild(benchmark::State& state) {
    pixelisa::PixelIsa isa;
    if (!BuildOf(state, &isa)) {
        return;
    }
    DepthFrame depth(Scene(6));
    // One HoleFilling object serves every iteration.
    HoleFilling holes;
    FilterLoop(state, depth,
               [&](Frame& frame) { holes.Apply(DepthPlane::Of(frame), kFillHoleDefaults, kLimits, isa); });
}
BENCHMARK(BM_FillHoleBuild)->DenseRange(0, 2);

// Argument: the confidence frame's exposure in microseconds (0 for full-resolution raw records).
void BM_ConfidenceFilter(benchmark::State& state) {
    auto filter = MakeFilter();
    DepthFrame depth(Scene(7));
    std::mt19937 random(8);
    std::uniform_int_distribution<int> amplitude(20, 3000);
    std::vector<uint16_t> values(kPixels);
    for (uint16_t& v : values) {
        v = static_cast<uint16_t>(amplitude(random));
    }
    // The amplitudes, drawn with seed 8 from 20 to 3000, are built once and are not refilled
    // between runs.
    DepthFrame confidence(values);
    confidence.frame.frameType = FRAME_CONFIDENCE;
    // The benchmark's argument sets the exposure: 0 in one run, 1000 µs in the other.
    confidence.frame.exposureTime = static_cast<float>(state.range(0));
    FilterLoop(state, depth, [&](Frame& frame) { filter->ConfidenceFilter(frame, confidence.frame); });
}
// Two runs: 0 for full-resolution raw records, and 1000 µs.
BENCHMARK(BM_ConfidenceFilter)->Arg(0)->Arg(1000);

// What the decoder runs per raw record with the default settings.
void BM_DefaultChain(benchmark::State& state) {
    auto filter = MakeFilter();
    DepthFrame previous(Scene(2));
    // This primes the temporal history, as in BM_TimeFilter.
    filter->TimeFilter(previous.frame);
    DepthFrame depth(Scene(3));
    // Every confidence value is 800, the same for each pixel.
    std::vector<uint16_t> values(kPixels, 800);
    DepthFrame confidence(values);
    // The three steps run in this order on each iteration, with the frame refilled between
    // iterations.
    FilterLoop(state, depth, [&](Frame& frame) {
        filter->TimeFilter(frame);
        filter->Depth(frame);
        filter->ConfidenceFilter(frame, confidence.frame);
    });
}
BENCHMARK(BM_DefaultChain);

}  // namespace

// This supplies main, which runs every benchmark registered above.
BENCHMARK_MAIN();
