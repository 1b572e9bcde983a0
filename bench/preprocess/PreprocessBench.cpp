// The mappings at the kit's largest sizes and the undistortion of a raw ToF frame's planes and
// of colour images, each beside a plain copy of the bytes it writes; the undistortion also
// beside the first loop the library had (the tests' reference) and in each of its builds.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "APIImgPreProcess.h"
#include "ReferenceUndistort.h"
#include "ResampleKernels.h"
#include "SensorCalibration.h"
#include "UndistortMap.h"

namespace {

constexpr int kDepthWidth = 640, kDepthHeight = 480;
constexpr int kColorWidth = 1600, kColorHeight = 1200;

// Both cameras calibrated, 25 mm apart, the colour camera turned by one degree.
std::unique_ptr<APIImgPreProcess> Calibrated() {
    std::unique_ptr<APIImgPreProcess> preProcess(Get_APIImgPreProcess(""));
    std::array<double, 64> block{};
    const double tof[9] = {500, 0, 319.5, 0, 500, 239.5, 0, 0, 1};
    const double color[9] = {1250, 0, 799.5, 0, 1250, 599.5, 0, 0, 1};
    const double a = M_PI / 180.0;
    const double rotation[9] = {std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    std::copy(tof, tof + 9, block.begin());
    std::copy(color, color + 9, block.begin() + 17);
    std::copy(rotation, rotation + 9, block.begin() + 34);
    block[43] = 25;
    preProcess->SetCalibrationParams(block.data(), 0);
    return preProcess;
}

// A ramp with a box in front of it.
std::vector<uint16_t> Scene() {
    std::vector<uint16_t> depth(kDepthWidth * kDepthHeight);
    for (int y = 0; y < kDepthHeight; ++y)
        for (int x = 0; x < kDepthWidth; ++x)
            depth[y * kDepthWidth + x] =
                (x > 200 && x < 400 && y > 150 && y < 350) ? 900 : static_cast<uint16_t>(1500 + x);
    return depth;
}

void BM_MapDepthToColor(benchmark::State& state) {
    auto preProcess = Calibrated();
    std::vector<uint16_t> depth = Scene();
    std::vector<uint8_t> color(kColorWidth * kColorHeight * 3), out(kColorWidth * kColorHeight * 2);
    PreProcImage d{reinterpret_cast<uint8_t*>(depth.data()), ALG_ELEM_16U, kDepthWidth, kDepthHeight};
    PreProcImage c{color.data(), ALG_ELEM_8UC3, kColorWidth, kColorHeight};
    for (auto _ : state) {
        PreProcImage o{out.data(), ALG_ELEM_16U, 0, 0};
        if (preProcess->MapDepthToColor(&c, &d, &o) != 0) state.SkipWithError("mapping refused");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

void BM_MapColorToDepth(benchmark::State& state) {
    auto preProcess = Calibrated();
    std::vector<uint16_t> depth = Scene();
    std::vector<uint8_t> color(kColorWidth * kColorHeight * 3, 0x5A), out(kDepthWidth * kDepthHeight * 3);
    PreProcImage d{reinterpret_cast<uint8_t*>(depth.data()), ALG_ELEM_16U, kDepthWidth, kDepthHeight};
    PreProcImage c{color.data(), ALG_ELEM_8UC3, kColorWidth, kColorHeight};
    for (auto _ : state) {
        PreProcImage o{out.data(), ALG_ELEM_8UC3, 0, 0};
        if (preProcess->MapColorToDepth(&d, &c, &o) != 0) state.SkipWithError("mapping refused");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(out.size()));
}

// Lenses of real cameras: strong pincushion, and barrel with tangential terms.
constexpr std::array<std::array<double, 8>, 2> kLenses = {
    {{0.3, 0, 0, 0, 0, 0, 0, 0}, {-0.12, 0.05, 0.001, -0.0005, 0, 0, 0, 0}}};
constexpr double kToFMatrix[9] = {500, 0, 319.5, 0, 500, 239.5, 0, 0, 1};
constexpr double kColorMatrix[9] = {1250, 0, 799.5, 0, 1250, 599.5, 0, 0, 1};

// Both lenses on the calibration, distortion correction on (as by default).
std::unique_ptr<APIImgPreProcess> WithLens(const std::array<double, 8>& lens) {
    auto preProcess = Calibrated();
    std::array<double, 64> block{};
    std::copy(kToFMatrix, kToFMatrix + 9, block.begin());
    std::copy(lens.begin(), lens.end(), block.begin() + 9);
    std::copy(kColorMatrix, kColorMatrix + 9, block.begin() + 17);
    std::copy(lens.begin(), lens.end(), block.begin() + 26);
    preProcess->SetCalibrationParams(block.data(), 0);
    preProcess->SetDistortionCorrection(true);
    return preProcess;
}

// One image as a decoder hands it over: its element type and size, and the operation it
// calls (depth keeps the nearest pixel, the others interpolate).
struct Plane {
    ALG_ElemType type;
    int width, height;
    bool depth;

    bool Color() const { return type == ALG_ELEM_8UC3; }
    kpimg::UndistortMap::Sampling Sampling() const {
        return depth ? kpimg::UndistortMap::Sampling::Nearest : kpimg::UndistortMap::Sampling::Bilinear;
    }
    size_t Bytes() const {
        const size_t pixel = type == ALG_ELEM_16U ? 2 : Color() ? 3 : 1;
        return pixel * width * height;
    }
    // The library's table for this plane, as it builds it from the calibration.
    kpimg::UndistortMap Map(const std::array<double, 8>& lens) const {
        kpimg::SensorCalibration calibration;
        calibration.camera = kpimg::PinholeCamera::FromMatrix(Color() ? kColorMatrix : kToFMatrix);
        calibration.distortion = kpimg::LensDistortion(lens.data());
        calibration.width = Color() ? kColorWidth : kDepthWidth;
        calibration.height = Color() ? kColorHeight : kDepthHeight;
        return kpimg::UndistortMap(calibration.CameraAt(width, height), calibration.distortion, width, height);
    }
};

constexpr Plane kDepthPlane{ALG_ELEM_16U, kDepthWidth, kDepthHeight, true};
constexpr Plane kIrPlane{ALG_ELEM_8U, kDepthWidth, kDepthHeight, false};
constexpr Plane kConfidencePlane{ALG_ELEM_16U, kDepthWidth, kDepthHeight, false};
constexpr Plane kColor640Plane{ALG_ELEM_8UC3, 640, 480, false};
constexpr Plane kColor1600Plane{ALG_ELEM_8UC3, kColorWidth, kColorHeight, false};

// A gradient: every pixel differs from its neighbours, as in a real image.
std::vector<uint8_t> Filled(const Plane& plane) {
    std::vector<uint8_t> pixels(plane.Bytes());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 640);
    return pixels;
}

// Undistorts one plane in place; gives the library's status.
using Undistorter = std::function<int(const Plane&, std::vector<uint8_t>&)>;

// Each run undistorts the last run's output in place, which costs the same.
void UndistortPlanes(benchmark::State& state, std::initializer_list<Plane> planes, const Undistorter& undistort) {
    std::vector<std::vector<uint8_t>> images;
    int64_t bytes = 0;
    for (const Plane& plane : planes) {
        images.push_back(Filled(plane));
        bytes += static_cast<int64_t>(plane.Bytes());
    }
    for (auto _ : state) {
        size_t at = 0;
        for (const Plane& plane : planes) {
            if (undistort(plane, images[at]) != 0) state.SkipWithError("undistortion refused");
            benchmark::DoNotOptimize(images[at++].data());
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// After: the library's operations, its fastest build (range 0 the lens).
void Library(benchmark::State& state, std::initializer_list<Plane> planes) {
    auto preProcess = WithLens(kLenses[state.range(0)]);
    UndistortPlanes(state, planes, [&](const Plane& plane, std::vector<uint8_t>& pixels) {
        PreProcImage image{pixels.data(), plane.type, plane.width, plane.height};
        if (plane.Color()) return preProcess->ProcessColorImage(&image);
        return plane.depth ? preProcess->ProcessDepthImage(&image) : preProcess->ProcessImage(&image);
    });
}

// Before: the first loop, kept by the tests as their reference, with its copy of the image.
void FirstLoop(benchmark::State& state, std::initializer_list<Plane> planes) {
    std::vector<preproc_test::ReferenceUndistort> loops;
    for (const Plane& plane : planes) {
        loops.emplace_back(plane.Map(kLenses[state.range(0)]), plane.width, plane.height);
    }
    size_t at = 0;
    UndistortPlanes(state, planes, [&](const Plane& plane, std::vector<uint8_t>& pixels) {
        PreProcImage image{pixels.data(), plane.type, plane.width, plane.height};
        loops[at++ % loops.size()].Apply(image, plane.Sampling());
        return 0;
    });
}

// Each build of the library's loops, with the copy the library makes (range 1 the build:
// 0 baseline, 1 AVX2, 2 AVX-512).
void Build(benchmark::State& state, std::initializer_list<Plane> planes) {
    const auto isa = static_cast<kpimg::ResampleIsa>(state.range(1));
    if (!kpimg::IsSupported(isa)) {
        state.SkipWithError("the processor lacks this build");
        return;
    }
    std::vector<kpimg::UndistortMap> maps;
    for (const Plane& plane : planes) maps.push_back(plane.Map(kLenses[state.range(0)]));
    std::vector<uint8_t> source;
    size_t at = 0;
    UndistortPlanes(state, planes, [&](const Plane& plane, std::vector<uint8_t>& pixels) {
        source.resize(pixels.size() + kpimg::kSourcePadding);
        std::memcpy(source.data(), pixels.data(), pixels.size());
        maps[at++ % maps.size()].Apply(source.data(), pixels.data(), plane.type, plane.Sampling(), isa);
        return 0;
    });
}

void BM_UndistortDepth(benchmark::State& state) { Library(state, {kDepthPlane}); }
void BM_UndistortDepthBefore(benchmark::State& state) { FirstLoop(state, {kDepthPlane}); }
void BM_UndistortIr(benchmark::State& state) { Library(state, {kIrPlane}); }
void BM_UndistortIrBefore(benchmark::State& state) { FirstLoop(state, {kIrPlane}); }
void BM_UndistortConfidence(benchmark::State& state) { Library(state, {kConfidencePlane}); }
void BM_UndistortConfidenceBefore(benchmark::State& state) { FirstLoop(state, {kConfidencePlane}); }
// What one raw (0xB1) record costs with correction on: its three planes.
void BM_UndistortRawFrame(benchmark::State& state) { Library(state, {kDepthPlane, kIrPlane, kConfidencePlane}); }
void BM_UndistortRawFrameBefore(benchmark::State& state) {
    FirstLoop(state, {kDepthPlane, kIrPlane, kConfidencePlane});
}
void BM_UndistortRawFrameBuild(benchmark::State& state) { Build(state, {kDepthPlane, kIrPlane, kConfidencePlane}); }
void BM_UndistortColor640(benchmark::State& state) { Library(state, {kColor640Plane}); }
void BM_UndistortColor640Before(benchmark::State& state) { FirstLoop(state, {kColor640Plane}); }
void BM_UndistortColor1600(benchmark::State& state) { Library(state, {kColor1600Plane}); }
void BM_UndistortColor1600Before(benchmark::State& state) { FirstLoop(state, {kColor1600Plane}); }

// Baseline: copying as many bytes as the mapping writes.
void BM_Memcpy(benchmark::State& state) {
    std::vector<uint8_t> from(state.range(0), 0x5A), to(state.range(0));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_MapDepthToColor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)
    ->Arg(kColorWidth* kColorHeight * 2)
    ->Unit(benchmark::kMillisecond)
    ->Name("BM_Memcpy/depthInColorBytes");
BENCHMARK(BM_MapColorToDepth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)
    ->Arg(kDepthWidth* kDepthHeight * 3)
    ->Unit(benchmark::kMillisecond)
    ->Name("BM_Memcpy/colorInDepthBytes");

// Lens 0 pincushion, 1 barrel with tangential terms; each figure after (the library) beside
// before (the first loop) and the copy of the same bytes.
BENCHMARK(BM_UndistortDepth)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortDepthBefore)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortConfidence)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortConfidenceBefore)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)
    ->Arg(kDepthWidth* kDepthHeight * 2)
    ->Unit(benchmark::kMillisecond)
    ->Name("BM_Memcpy/depthOrConfidenceBytes");
BENCHMARK(BM_UndistortIr)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortIrBefore)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(kDepthWidth* kDepthHeight)->Unit(benchmark::kMillisecond)->Name("BM_Memcpy/irBytes");
BENCHMARK(BM_UndistortRawFrame)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortRawFrameBefore)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortRawFrameBuild)
    ->ArgsProduct({{0, 1}, {0, 1, 2}})
    ->ArgNames({"lens", "build"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)
    ->Arg(kDepthWidth* kDepthHeight * 5)
    ->Unit(benchmark::kMillisecond)
    ->Name("BM_Memcpy/rawFramePlaneBytes");
BENCHMARK(BM_UndistortColor640)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortColor640Before)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortColor1600)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndistortColor1600Before)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)
    ->Arg(kColorWidth* kColorHeight * 3)
    ->Unit(benchmark::kMillisecond)
    ->Name("BM_Memcpy/color1600Bytes");

BENCHMARK_MAIN();
