// The undistortion loops of every build give the bytes of the first loop (ReferenceUndistort),
// for every image kind, on scenes that matter and lenses of real cameras.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ImgPreProcess.h"
#include "PreProcTestImages.h"
#include "ReferenceUndistort.h"
#include "ResampleKernels.h"
#include "UndistortMap.h"

namespace {

using namespace preproc_test;
using kpimg::ResampleIsa;
using Sampling = kpimg::UndistortMap::Sampling;
using Lens = std::array<double, 8>;

struct LensCase {
    const char* name;
    Lens lens;
};

// Single terms at the strengths real lenses show, one of each kind, and all eight at once.
const LensCase kLenses[] = {
    {"k1Pincushion", {0.3, 0, 0, 0, 0, 0, 0, 0}},
    {"k1Barrel", {-0.12, 0, 0, 0, 0, 0, 0, 0}},
    {"k2", {0, 0.05, 0, 0, 0, 0, 0, 0}},
    {"p1", {0, 0, 0.001, 0, 0, 0, 0, 0}},
    {"p2", {0, 0, 0, -0.0005, 0, 0, 0, 0}},
    {"barrelWithTangential", {-0.12, 0.05, 0.001, -0.0005, 0, 0, 0, 0}},
    {"everyTerm", {-0.2, 0.05, 0.001, -0.0015, 0.002, 0.01, 0.002, 0.001}},
};

struct Kind {
    const char* name;
    ALG_ElemType type;
    Sampling sampling;
};

// Depth (nearest), IR at 8 and 16 bits and confidence (bilinear), colour, and the nearest
// sampling of the kinds no operation asks for.
const Kind kKinds[] = {
    {"depth", ALG_ELEM_16U, Sampling::Nearest},       {"ir8", ALG_ELEM_8U, Sampling::Bilinear},
    {"confidence", ALG_ELEM_16U, Sampling::Bilinear}, {"colour", ALG_ELEM_8UC3, Sampling::Bilinear},
    {"nearest8", ALG_ELEM_8U, Sampling::Nearest},     {"nearestColour", ALG_ELEM_8UC3, Sampling::Nearest},
};

struct Size {
    int width, height;
};

// The sensor's full and binned sizes, one whose rows end inside a vector step, the smallest.
const Size kSizes[] = {{640, 480}, {320, 240}, {37, 23}, {2, 2}};

struct Scene {
    const char* name;
    std::function<uint16_t(int x, int y, size_t i)> value;  // cut to the sample's width
};

std::mt19937 g_random(7);

const Scene kScenes[] = {
    // Every value, neighbours unrelated: a weight or a neighbour taken wrongly shows.
    {"noise", [](int, int, size_t) { return static_cast<uint16_t>(g_random()); }},
    {"ramp", [](int x, int y, size_t) { return static_cast<uint16_t>(300 * x + 7 * y); }},
    // Squares of no depth (0) and invalid depth (0xFFFF) beside near and far surfaces.
    {"edges",
     [](int x, int y, size_t) {
         const uint16_t values[] = {0, 0xFFFF, 400, 4000};
         return values[((x / 5) + 2 * (y / 3)) % 4];
     }},
    {"allMax", [](int, int, size_t) { return uint16_t{0xFFFF}; }},
    {"allZero", [](int, int, size_t) { return uint16_t{0}; }},
};

Image Fill(const Kind& kind, const Size& size, const Scene& scene) {
    Image image(kind.type, size.width, size.height);
    std::vector<uint8_t>& bytes = image.Bytes();
    const size_t pixel = bytes.size() / (static_cast<size_t>(size.width) * size.height);
    for (size_t i = 0; i < bytes.size(); i += pixel) {
        const int x = static_cast<int>((i / pixel) % size.width), y = static_cast<int>((i / pixel) / size.width);
        for (size_t c = 0; c < pixel; ++c) {
            const uint16_t value = scene.value(x, y, i + c);
            // 16-bit samples in their byte order; 8-bit ones take the low byte, or the high
            // byte for the other channels so that they differ.
            bytes[i + c] = static_cast<uint8_t>(pixel == 2 && c == 1 ? value >> 8 : c == 0 ? value : value >> (4 * c));
        }
    }
    return image;
}

std::vector<ResampleIsa> Builds() {
    std::vector<ResampleIsa> builds;
    for (ResampleIsa isa : {ResampleIsa::Baseline, ResampleIsa::Avx2, ResampleIsa::Avx512}) {
        if (kpimg::IsSupported(isa)) builds.push_back(isa);
    }
    return builds;
}

const char* Name(ResampleIsa isa) {
    return isa == ResampleIsa::Baseline ? "baseline" : isa == ResampleIsa::Avx2 ? "avx2" : "avx512";
}

// The ToF camera of the tests at the image's size.
kpimg::PinholeCamera CameraFor(const Size& size) {
    const double scale = size.width / 640.0;
    return kpimg::PinholeCamera{500 * scale, 500 * scale, (319.5 + 0.5) * scale - 0.5, (239.5 + 0.5) * scale - 0.5};
}

class EveryBuild : public ::testing::TestWithParam<LensCase> {};

TEST_P(EveryBuild, EqualsTheFirstLoopBitForBit) {
    const kpimg::LensDistortion lens(GetParam().lens.data());
    const std::vector<ResampleIsa> builds = Builds();
    ASSERT_FALSE(builds.empty());
    for (const Size& size : kSizes) {
        const kpimg::UndistortMap map(CameraFor(size), lens, size.width, size.height);
        const ReferenceUndistort reference(map, size.width, size.height);
        for (const Kind& kind : kKinds) {
            for (const Scene& scene : kScenes) {
                const Image captured = Fill(kind, size, scene);
                Image expected = captured;
                reference.Apply(*expected.Descriptor(), kind.sampling);
                // The source as the library hands it over: with room for whole-word reads.
                std::vector<uint8_t> source = captured.Bytes();
                source.resize(source.size() + kpimg::kSourcePadding, 0xA5);
                for (ResampleIsa isa : builds) {
                    Image target(kind.type, size.width, size.height, 0x5A);
                    map.Apply(source.data(), target.Bytes().data(), kind.type, kind.sampling, isa);
                    ASSERT_EQ(target.Bytes(), expected.Bytes()) << Name(isa) << " " << kind.name << " " << scene.name
                                                                << " " << size.width << "x" << size.height;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lenses, EveryBuild, ::testing::ValuesIn(kLenses),
                         [](const auto& info) { return std::string(info.param.name); });

// Through the library's operations, in place, as the decoders call them.
TEST(FastUndistort, OperationsGiveTheFirstLoopsBytes) {
    const Lens lens = kLenses[0].lens;  // the pincushion: its corners fall outside
    Calibration calibration = SameCameras(0);
    calibration.tofDistortion = lens;
    calibration.colorDistortion = lens;
    const auto block = calibration.Block();
    auto library = MakePreProcess();
    library->SetCalibrationParams(block.data(), 0);
    const Size size{640, 480};
    const kpimg::UndistortMap map(CameraFor(size), kpimg::LensDistortion(lens.data()), size.width, size.height);
    const ReferenceUndistort reference(map, size.width, size.height);
    for (const Kind& kind : {kKinds[0], kKinds[1], kKinds[2]}) {
        Image image = Fill(kind, size, kScenes[0]);
        Image expected = image;
        reference.Apply(*expected.Descriptor(), kind.sampling);
        const int ret = kind.sampling == Sampling::Nearest ? library->ProcessDepthImage(image.Descriptor())
                                                           : library->ProcessImage(image.Descriptor());
        ASSERT_EQ(ret, 0) << kind.name;
        EXPECT_EQ(image.Bytes(), expected.Bytes()) << kind.name;
    }
}

// The taps the reference reads are the map's: outside pixels and weights as built.
TEST(FastUndistort, TapsOfPixelsOutsideAreMarked) {
    const Size size{640, 480};
    const kpimg::UndistortMap map(CameraFor(size), kpimg::LensDistortion(kLenses[0].lens.data()), size.width,
                                  size.height);
    const kpimg::UndistortMap::Tap corner = map.TapAt(0);
    EXPECT_EQ(corner.index, -1) << "the pincushion's corner was never seen";
    const kpimg::UndistortMap::Tap centre = map.TapAt(240 * 640 + 320);
    EXPECT_GE(centre.index, 0);
    EXPECT_LE(centre.wx, 256);
    EXPECT_LE(centre.wy, 256);
}

}  // namespace
