/*
 * Tests of converting a depth frame into 3D points. Every test first builds the decoder's
 * pixel-to-ray table with InitDepthFrame2WorldTab, from the camera matrix and optional lens
 * coefficients. Calling ConvertDepthFrameToPointCloudVector without a usable table gives -255.
 * Depth frames are built over a pixel vector the test owns. The output is prefilled with 7 so that
 * a refused call can be seen to write nothing, and invalid pixels must become exact positive
 * zeros.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "DecodeFixture.h"
#include "LensReference.h"

namespace {

// fx = fy = 500, cx = 320, cy = 240 as the nine values of the camera matrix.
constexpr double kIntrinsic[9] = {500, 0, 320, 0, 500, 240, 0, 0, 1};

class PointCloud : public DecodeTest {
protected:
    // Each test starts with a decoder without preprocessing and an all-zero 640x480 depth frame.
    void SetUp() override {
        Make();
        pixels.assign(640 * 480, 0);
        frame = DepthFrame(640, 480);
    }

    // Resizing can move the vector's storage, so the frame is rebuilt on each resize to point at
    // the current data. length is in bytes, two per pixel.
    Frame DepthFrame(uint16_t width, uint16_t height) {
        pixels.resize(static_cast<size_t>(width) * height);
        Frame f{};
        f.frameType = FRAME_DEPTH;
        f.data = reinterpret_cast<uint8_t*>(pixels.data());
        f.length = static_cast<uint32_t>(pixels.size() * 2);
        f.width = width;
        f.height = height;
        return f;
    }

    // Both index row-major by the current frame's width, so frame must be set before pixels are
    // written or points read.
    void Set(int x, int y, uint16_t d) { pixels[static_cast<size_t>(y) * frame.width + x] = d; }
    const Vector3f& At(int x, int y) const { return points[static_cast<size_t>(y) * frame.width + x]; }

    std::vector<uint16_t> pixels;
    Frame frame{};
    std::vector<Vector3f> points = std::vector<Vector3f>(640 * 480, Vector3f{7, 7, 7});
};

// memcmp tells -0.0f from +0.0f, which == cannot.
bool IsPositiveZero(const Vector3f& p) {
    const Vector3f zero{0.0f, 0.0f, 0.0f};
    return std::memcmp(&p, &zero, sizeof(p)) == 0;
}

// A point is ((x - cx) / fx * d, (y - cy) / fy * d, d). At (420, 240) with depth 2000 that gives x
// = 100 / 500 * 2000 = 400. At (0, 0) with depth 1000 it gives -640 and -480.
TEST_F(PointCloud, PixelsBecomePointsInMillimetres) {
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 0, 0), 0);
    Set(320, 240, 1000);
    Set(0, 0, 1000);
    Set(420, 240, 2000);
    Set(639, 479, 65534);
    Set(1, 0, 0xFFFF);
    ASSERT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), 0);
    EXPECT_EQ(At(320, 240).x, 0.0f);
    EXPECT_EQ(At(320, 240).y, 0.0f);
    EXPECT_EQ(At(320, 240).z, 1000.0f);
    EXPECT_EQ(At(0, 0).x, -640.0f);
    EXPECT_EQ(At(0, 0).y, -480.0f);
    EXPECT_EQ(At(420, 240).x, 400.0f);
    EXPECT_EQ(At(639, 479).x, static_cast<float>((639 - 320) / 500.0 * 65534));
    EXPECT_EQ(At(639, 479).y, static_cast<float>((479 - 240) / 500.0 * 65534));
    EXPECT_EQ(At(639, 479).z, 65534.0f);
    // Invalid pixels are exactly (+0, +0, +0), also where a factor is negative.
    EXPECT_TRUE(IsPositiveZero(At(1, 0)));
    // (2, 0) was never set, so depth 0 also counts as invalid. Its x factor is negative, so
    // multiplying would give -0.
    EXPECT_TRUE(IsPositiveZero(At(2, 0)));
}

TEST_F(PointCloud, BinnedModesUseTheBinnedSize) {
    // In mode 15 a 640x480 frame is refused, while a 320x240 frame converts. Its pixel (0, 0)
    // lands at x = -640, the same as full-resolution pixel (0, 0).
    decode->SetDataMode(15);
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 640, 480), 0);
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), -15);
    frame = DepthFrame(320, 240);
    Set(0, 0, 1000);
    ASSERT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), 0);
    EXPECT_EQ(At(0, 0).x, -640.0f);
}

struct RefusalCase {
    const char* name;
    FrameType type;
    uint16_t width;
    uint16_t height;
    // Subtracting 2 leaves the length one pixel short of width * height.
    uint32_t lengthCut;  // bytes taken off the valid length
};

class PointCloudRefusal : public PointCloud, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PointCloudRefusal, GivesMinus15AndWritesNothing) {
    const RefusalCase c = GetParam();
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 0, 0), 0);
    frame = DepthFrame(c.width, c.height);
    frame.frameType = c.type;
    frame.length -= c.lengthCut;
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), -15);
    // The first point still holds its sentinel, so nothing was written.
    EXPECT_EQ(points[0].x, 7.0f);
}

INSTANTIATE_TEST_SUITE_P(Frames, PointCloudRefusal,
                         ::testing::Values(RefusalCase{"IrFrame", FRAME_IR, 640, 480, 0},
                                           RefusalCase{"BinnedFrameInMode0", FRAME_DEPTH, 320, 240, 0},
                                           RefusalCase{"Wider", FRAME_DEPTH, 641, 480, 0},
                                           RefusalCase{"ShortLength", FRAME_DEPTH, 640, 480, 2}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PointCloud, NullArguments) {
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 0, 0), 0);
    // A null frame and a frame with null data both give -5, and a null output gives -12.
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(nullptr, points.data()), -5);
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, nullptr), -12);
    Frame noData = frame;
    noData.data = nullptr;
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&noData, points.data()), -5);
}

TEST_F(PointCloud, WithoutAUsableTableNothingIsWritten) {
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), -255);  // never built

    const double zeroFocal[9] = {0, 0, 320, 0, 0, 240, 0, 0, 1};
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 0, 0), 0);
    // A zero focal length fails, and the table built just before it is no longer usable either.
    EXPECT_EQ(decode->InitDepthFrame2WorldTab(zeroFocal, nullptr, 0, 0), -15);  // drops the old table too
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), -255);
    EXPECT_EQ(decode->InitDepthFrame2WorldTab(nullptr, nullptr, 0, 0), -15);

    // A table built for full resolution does not serve a binned mode.
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 0, 0), 0);
    decode->SetDataMode(14);
    frame = DepthFrame(320, 240);
    // The table was built for full resolution, so a binned frame in mode 14 is refused before
    // anything is written.
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), -255);
    EXPECT_EQ(points[0].x, 7.0f);
}

using testsupport::DistortReference;

class PointCloudWithLens : public PointCloud, public ::testing::WithParamInterface<std::array<double, 8>> {};

// A depth image that still carries its lens's distortion: every point, seen through the lens
// and the camera again, lands on its own pixel.
TEST_P(PointCloudWithLens, PointsLieOnTheRaysThePixelsSaw) {
    const std::array<double, 8> lens = GetParam();
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, lens.data(), 0, 0), 0);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) Set(x, y, static_cast<uint16_t>(800 + x + y));
    Set(0, 0, 0);
    Set(639, 0, 0xFFFF);
    ASSERT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), 0);
    EXPECT_TRUE(IsPositiveZero(At(0, 0)));
    EXPECT_TRUE(IsPositiveZero(At(639, 0)));
    double worst = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // Skips the two pixels made invalid above.
            if ((x == 0 || x == 639) && y == 0) continue;
            const Vector3f& p = At(x, y);
            ASSERT_EQ(p.z, static_cast<float>(800 + x + y)) << x << "," << y;
            double xd, yd;
            // Each point's x/z and y/z go through the lens model and the camera matrix again. The
            // worst distance from its own pixel must stay under 1e-3 px.
            DistortReference(lens, p.x / static_cast<double>(p.z), p.y / static_cast<double>(p.z), xd, yd);
            worst = std::max({worst, std::fabs(500 * xd + 320 - x), std::fabs(500 * yd + 240 - y)});
        }
    }
    EXPECT_LT(worst, 1e-3) << "pixels";
}

INSTANTIATE_TEST_SUITE_P(Lenses, PointCloudWithLens,
                         ::testing::Values(std::array<double, 8>{0.3, 0, 0, 0, 0, 0, 0, 0},
                                           std::array<double, 8>{-0.12, 0.05, 0.001, -0.0005, 0, 0, 0, 0},
                                           std::array<double, 8>{-0.2, 0.05, 0.001, -0.0015, 0.002, 0.01, 0.002,
                                                                 0.001}));

TEST_F(PointCloud, AnIdealLensGivesThePinholeTableBitForBit) {
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) Set(x, y, static_cast<uint16_t>(700 + 3 * x + y));
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, nullptr, 0, 0), 0);
    ASSERT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), 0);
    const std::vector<Vector3f> pinhole = points;
    const std::array<double, 8> ideal{};
    ASSERT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, ideal.data(), 0, 0), 0);
    ASSERT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), 0);
    // All-zero coefficients must give exactly the same bits as passing no lens at all.
    EXPECT_EQ(0, std::memcmp(pinhole.data(), points.data(), points.size() * sizeof(Vector3f)));
}

TEST_F(PointCloud, ALensThatIsNotFiniteGivesNoTable) {
    const std::array<double, 8> lens{0.1, std::nan(""), 0, 0, 0, 0, 0, 0};
    // A NaN coefficient gives -15 and leaves no table, so conversion gives -255.
    EXPECT_EQ(decode->InitDepthFrame2WorldTab(kIntrinsic, lens.data(), 0, 0), -15);
    EXPECT_EQ(decode->ConvertDepthFrameToPointCloudVector(&frame, points.data()), -255);
}

}  // namespace
