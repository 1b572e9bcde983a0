/*
 * Tests the preprocessing library's lens undistortion through its public calls. The fixture makes
 * a fresh library per test, and Calibrate loads a calibration block with chosen ToF and colour
 * lenses and turns correction on. The tests fill images whose pixels record where the lens put
 * them, using Ideal to invert the distortion model, process them in place and compare against the
 * ideal geometry. Other tests check that a new lens rebuilds the correction, that switches and
 * ideal lenses leave images alone, the default state, and that bad calibration, images or
 * arguments return -1.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "LensReference.h"
#include "PreProcTestImages.h"

namespace {

using namespace preproc_test;

// The lens of the tests: barrel distortion with a little of every term.
constexpr std::array<double, 8> kLens{-0.2, 0.05, 0.001, -0.0015, 0.002, 0.01, 0.002, 0.001};
// Principal point (319.5, 239.5) is the exact centre of a 640x480 image.
const Camera kToF{500, 500, 319.5, 239.5};

using testsupport::DistortReference;

// The ideal pixel that the lens put at captured pixel (u, v), by fixed-point iteration.
void Ideal(const Camera& k, const std::array<double, 8>& d, double u, double v, double& ui, double& vi) {
    // Converts the captured pixel to normalised camera coordinates, which the distortion model
    // works in.
    const double xd = (u - k.cx) / k.fx, yd = (v - k.cy) / k.fy;
    double x = xd, y = yd;
    // Each step moves the guess by the gap between the target and the distorted guess; 50 steps
    // run with no convergence test, enough for lenses this mild.
    for (int i = 0; i < 50; ++i) {
        double xx, yy;
        DistortReference(d, x, y, xx, yy);
        x += xd - xx;
        y += yd - yy;
    }
    ui = k.fx * x + k.cx;
    vi = k.fy * y + k.cy;
}

class Undistortion : public ::testing::Test {
protected:
    // SameCameras(0) gives the base; the ToF intrinsics and both lenses are overridden before the
    // block is built.
    void Calibrate(const std::array<double, 8>& tofLens, const std::array<double, 8>& colorLens) {
        Calibration calibration = SameCameras(0);
        calibration.tof = kToF;
        calibration.tofDistortion = tofLens;
        calibration.colorDistortion = colorLens;
        const auto block = calibration.Block();
        m_preProcess->SetCalibrationParams(block.data(), 0);
        m_preProcess->SetDistortionCorrection(true);
    }

    // A new instance per test, so no table or switch carries over between tests.
    std::unique_ptr<APIImgPreProcess> m_preProcess = MakePreProcess();
};

TEST_F(Undistortion, RoundTripLandsEveryPixelWithinHalfAPixel) {
    Calibrate(kLens, {});
    // Captured images whose pixels hold, in 1/64 px, the ideal coordinates they show.
    Image xs(ALG_ELEM_16U, 640, 480), ys(ALG_ELEM_16U, 640, 480);
    for (int v = 0; v < 480; ++v) {
        for (int u = 0; u < 640; ++u) {
            double ui, vi;
            Ideal(kToF, kLens, u, v, ui, vi);
            // The +100 offset keeps ideal coordinates left of or above the image positive; clamped
            // to 1000 and times 64 gives at most 64000, within 16 bits; ui 12.25 stores 112.25*64
            // = 7184.
            xs.SetDepth(u, v, static_cast<uint16_t>(std::lround(std::clamp(ui + 100, 0.0, 1000.0) * 64)));
            ys.SetDepth(u, v, static_cast<uint16_t>(std::lround(std::clamp(vi + 100, 0.0, 1000.0) * 64)));
        }
    }
    ASSERT_EQ(m_preProcess->ProcessImage(xs.Descriptor()), 0);
    ASSERT_EQ(m_preProcess->ProcessImage(ys.Descriptor()), 0);

    // The corrected image is seen through the matrix AdjustIntrinsic gives.
    auto K = kToF.Matrix();
    // The size packs height into the high 16 bits and width into the low ones.
    ASSERT_EQ(m_preProcess->AdjustIntrinsic(K.data(), kLens.data(), (480 << 16) | 640), 0);
    EXPECT_EQ(K, kToF.Matrix());
    double worst = 0;
    for (int v = 0; v < 480; ++v) {
        for (int u = 0; u < 640; ++u) {
            // Barrel distortion: every corrected pixel comes from inside the captured image.
            ASSERT_NE(xs.Depth(u, v), 0) << u << "," << v;
            // Dividing by 64 and removing the offset recovers the ideal x, which should equal the
            // corrected pixel's column.
            const double ex = std::fabs(xs.Depth(u, v) / 64.0 - 100 - u);
            const double ey = std::fabs(ys.Depth(u, v) / 64.0 - 100 - v);
            worst = std::max({worst, ex, ey});
        }
    }
    EXPECT_LT(worst, 0.5);
}

TEST_F(Undistortion, DepthKeepsSourceValuesAndLandsWithinAPixel) {
    Calibrate(kLens, {});
    // Checkerboard of 16 px squares in the ideal image, as the lens shows it.
    auto square = [](double u, double v) {
        // Cells where the floor indices sum to odd are 2000, the others 1000.
        return ((static_cast<int>(std::floor(u / 16)) + static_cast<int>(std::floor(v / 16))) & 1) ? 2000 : 1000;
    };
    Image depth(ALG_ELEM_16U, 640, 480);
    for (int v = 0; v < 480; ++v) {
        for (int u = 0; u < 640; ++u) {
            double ui, vi;
            Ideal(kToF, kLens, u, v, ui, vi);
            depth.SetDepth(u, v, static_cast<uint16_t>(square(ui, vi)));
        }
    }
    ASSERT_EQ(m_preProcess->ProcessDepthImage(depth.Descriptor()), 0);
    int wrong = 0;
    for (int v = 0; v < 480; ++v) {
        for (int u = 0; u < 640; ++u) {
            const uint16_t d = depth.Depth(u, v);
            // Depth must be sampled nearest: any blend of a 1000 and a 2000 would give a value
            // between them.
            ASSERT_TRUE(d == 1000 || d == 2000) << d << " at " << u << "," << v;  // nothing blended
            // Away from the square edges the value is the ideal image's.
            const bool nearEdge = std::fmod(u + 0.5, 16.0) < 1.5 || std::fmod(u + 0.5, 16.0) > 14.5 ||
                                  std::fmod(v + 0.5, 16.0) < 1.5 || std::fmod(v + 0.5, 16.0) > 14.5;
            // Counted rather than asserted so that every mismatch is tallied.
            if (!nearEdge && d != square(u, v)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(Undistortion, ColorImageUsesTheColorLens) {
    const Camera kColor{200, 200, 127.5, 95.5};
    Calibrate({}, kLens);
    // The colour camera is 256x192 and centred; its matrix and size are given to the library
    // before processing.
    m_preProcess->SetSensorIntrinsic(1, kColor.Matrix().data(), 256, 192);
    Image color(ALG_ELEM_8UC3, 256, 192);
    for (int v = 0; v < 192; ++v) {
        for (int u = 0; u < 256; ++u) {
            double ui, vi;
            Ideal(kColor, kLens, u, v, ui, vi);
            uint8_t* p = color.Pixel(u, v);
            // Channel 0 holds ideal x, channel 1 ideal y, each clamped to the image; channel 2 is
            // a constant that blending equal values must keep.
            p[0] = static_cast<uint8_t>(std::lround(std::clamp(ui, 0.0, 255.0)));
            p[1] = static_cast<uint8_t>(std::lround(std::clamp(vi, 0.0, 191.0)));
            p[2] = 77;
        }
    }
    ASSERT_EQ(m_preProcess->ProcessColorImage(color.Descriptor()), 0);
    // An 8-pixel border is skipped, where clamped coordinates in the captured image would spoil
    // the comparison.
    for (int v = 8; v < 184; ++v) {
        for (int u = 8; u < 248; ++u) {
            const uint8_t* p = color.Pixel(u, v);
            ASSERT_NEAR(p[0], u, 1) << u << "," << v;
            ASSERT_NEAR(p[1], v, 1) << u << "," << v;
            ASSERT_EQ(p[2], 77) << u << "," << v;
        }
    }
}

TEST_F(Undistortion, ANewLensRebuildsTheTable) {
    constexpr std::array<double, 8> kMilder{-0.1, 0, 0, 0, 0, 0, 0, 0};
    Image pattern(ALG_ELEM_16U, 160, 120);
    for (int v = 0; v < 120; ++v)
        for (int u = 0; u < 160; ++u) pattern.SetDepth(u, v, static_cast<uint16_t>(u * 300 + v));

    Calibrate(kLens, {});
    Image first = pattern;
    ASSERT_EQ(m_preProcess->ProcessImage(first.Descriptor()), 0);
    // Recalibrating the same instance must give what a fresh instance calibrated with kMilder
    // alone gives, and differ from the first lens's result.
    Calibrate(kMilder, {});
    Image second = pattern;
    ASSERT_EQ(m_preProcess->ProcessImage(second.Descriptor()), 0);

    auto fresh = MakePreProcess();
    Calibration calibration = SameCameras(0);
    calibration.tof = kToF;
    calibration.tofDistortion = kMilder;
    const auto block = calibration.Block();
    fresh->SetCalibrationParams(block.data(), 0);
    fresh->SetDistortionCorrection(true);
    Image expected = pattern;
    ASSERT_EQ(fresh->ProcessImage(expected.Descriptor()), 0);
    EXPECT_NE(first.Bytes(), second.Bytes());
    EXPECT_EQ(second.Bytes(), expected.Bytes());
}

TEST_F(Undistortion, EightBitImagesAreCorrectedToo) {
    Calibrate(kLens, {});
    Image ir(ALG_ELEM_8U, 640, 480);
    std::fill(ir.Bytes().begin(), ir.Bytes().end(), 200);
    ASSERT_EQ(m_preProcess->ProcessImage(ir.Descriptor()), 0);
    // A flat image stays flat where the lens saw it.
    EXPECT_TRUE(std::all_of(ir.Bytes().begin(), ir.Bytes().end(), [](uint8_t b) { return b == 200; }));
}

struct UnchangedCase {
    const char* name;
    bool correction;
    bool lens;
};

class LeftAsItIs : public Undistortion, public ::testing::WithParamInterface<UnchangedCase> {};

// The switch is the ToF sensor's: the colour image stays only when its lens is ideal.
TEST_P(LeftAsItIs, WhenCorrectionIsOffOrTheLensIsIdeal) {
    // The lens case gives both sensors kLens; the ideal case gives both all-zero lenses.
    Calibrate(GetParam().lens ? kLens : std::array<double, 8>{}, GetParam().lens ? kLens : std::array<double, 8>{});
    // Overrides the switch that Calibrate turned on.
    m_preProcess->SetDistortionCorrection(GetParam().correction);
    Image depth(ALG_ELEM_16U, 640, 480), ir(ALG_ELEM_16U, 640, 480), color(ALG_ELEM_8UC3, 640, 480);
    for (auto* image : {&depth, &ir, &color})
        for (size_t i = 0; i < image->Bytes().size(); ++i) image->Bytes()[i] = static_cast<uint8_t>(i * 31);
    const auto before = std::make_tuple(depth.Bytes(), ir.Bytes());
    const auto colorBefore = color.Bytes();
    EXPECT_EQ(m_preProcess->ProcessDepthImage(depth.Descriptor()), 0);
    EXPECT_EQ(m_preProcess->ProcessImage(ir.Descriptor()), 0);
    EXPECT_EQ(m_preProcess->ProcessColorImage(color.Descriptor()), 0);
    EXPECT_TRUE(std::make_tuple(depth.Bytes(), ir.Bytes()) == before);
    // The colour image changes exactly when its lens is not ideal, whatever the ToF switch.
    EXPECT_EQ(color.Bytes() == colorBefore, !GetParam().lens);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftAsItIs,
                         ::testing::Values(UnchangedCase{"correctionOff", false, true},
                                           UnchangedCase{"idealLens", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// On from the start, as the ToF decoder's switch is: the two agree before anyone sets them.
TEST_F(Undistortion, CorrectionStartsOn) {
    // No call to SetDistortionCorrection here; the result is compared with an instance that turns
    // it on explicitly.
    Calibration calibration = SameCameras(0);
    calibration.tofDistortion = kLens;
    const auto block = calibration.Block();
    m_preProcess->SetCalibrationParams(block.data(), 0);
    Image pattern(ALG_ELEM_16U, 64, 48);
    for (int v = 0; v < 48; ++v)
        for (int u = 0; u < 64; ++u) pattern.SetDepth(u, v, static_cast<uint16_t>(1000 + 10 * u + v));
    Image depth = pattern, expected = pattern;
    EXPECT_EQ(m_preProcess->ProcessDepthImage(depth.Descriptor()), 0);
    auto switchedOn = MakePreProcess();
    switchedOn->SetCalibrationParams(block.data(), 0);
    switchedOn->SetDistortionCorrection(true);
    ASSERT_EQ(switchedOn->ProcessDepthImage(expected.Descriptor()), 0);
    EXPECT_EQ(depth.Bytes(), expected.Bytes());
    // Shows the comparison above is not trivially met by two untouched images.
    EXPECT_NE(depth.Bytes(), pattern.Bytes()) << "the lens moved the pixels";
}

// Switching the ToF sensor's correction off leaves the colour image's as it was.
TEST_F(Undistortion, ColorIsCorrectedWhateverTheToFSwitch) {
    Calibrate({}, kLens);
    Image pattern = CoordinateImage(256, 192);
    m_preProcess->SetSensorIntrinsic(1, Camera{200, 200, 127.5, 95.5}.Matrix().data(), 256, 192);
    Image on = pattern, off = pattern;
    ASSERT_EQ(m_preProcess->ProcessColorImage(on.Descriptor()), 0);
    m_preProcess->SetDistortionCorrection(false);
    ASSERT_EQ(m_preProcess->ProcessColorImage(off.Descriptor()), 0);
    EXPECT_NE(on.Bytes(), pattern.Bytes());
    EXPECT_EQ(off.Bytes(), on.Bytes());
}

TEST_F(Undistortion, LensWithoutCameraIsAFailure) {
    Calibration calibration;  // a lens but no focal length
    calibration.tofDistortion = kLens;
    const auto block = calibration.Block();
    m_preProcess->SetCalibrationParams(block.data(), 0);
    m_preProcess->SetDistortionCorrection(true);
    Image depth(ALG_ELEM_16U, 64, 48, 0x5A);
    const auto before = depth.Bytes();
    // Processing fails with -1 and writes nothing into the image.
    EXPECT_EQ(m_preProcess->ProcessDepthImage(depth.Descriptor()), -1);
    EXPECT_EQ(depth.Bytes(), before);
}

TEST_F(Undistortion, NonFiniteLensIsAFailure) {
    auto lens = kLens;
    // A NaN second coefficient makes the lens non-finite.
    lens[1] = NAN;
    Calibrate(lens, {});
    Image depth(ALG_ELEM_16U, 64, 48, 0x5A);
    const auto before = depth.Bytes();
    EXPECT_EQ(m_preProcess->ProcessDepthImage(depth.Descriptor()), -1);
    EXPECT_EQ(depth.Bytes(), before);
}

TEST_F(Undistortion, RefusesImagesOfTheWrongKind) {
    Calibrate(kLens, kLens);
    Image color(ALG_ELEM_8UC3, 64, 48), depth(ALG_ELEM_16U, 64, 48);
    EXPECT_EQ(m_preProcess->ProcessDepthImage(color.Descriptor()), -1);
    EXPECT_EQ(m_preProcess->ProcessImage(color.Descriptor()), -1);
    EXPECT_EQ(m_preProcess->ProcessColorImage(depth.Descriptor()), -1);
    EXPECT_EQ(m_preProcess->ProcessDepthImage(nullptr), -1);
    // A descriptor with a null data pointer.
    PreProcImage empty{nullptr, ALG_ELEM_16U, 64, 48};
    EXPECT_EQ(m_preProcess->ProcessImage(&empty), -1);
}

TEST_F(Undistortion, AdjustIntrinsicRefusesMissingArguments) {
    auto K = kToF.Matrix();
    // Null matrix, null lens and a size with zero height each return -1, and K stays as it was.
    EXPECT_EQ(m_preProcess->AdjustIntrinsic(nullptr, kLens.data(), (480 << 16) | 640), -1);
    EXPECT_EQ(m_preProcess->AdjustIntrinsic(K.data(), nullptr, (480 << 16) | 640), -1);
    EXPECT_EQ(m_preProcess->AdjustIntrinsic(K.data(), kLens.data(), 640), -1);
    EXPECT_EQ(K, kToF.Matrix());
}

}  // namespace
