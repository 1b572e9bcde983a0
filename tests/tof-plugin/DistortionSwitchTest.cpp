// The plug-in's distortion-correction switch and the preprocessing object's (the library's
// own, not a fake) agree at every step where either can change: after Init, after a set and
// after the camera's own setting is read.
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "LensReference.h"
#include "PluginFixture.h"

namespace toftest {
namespace {

constexpr std::array<double, 9> kK = {500, 0, 319.5, 0, 500, 239.5, 0, 0, 1};
constexpr std::array<double, 8> kLens = {0.3, -0.12, 0.05, 0.001, -0.0005, 0, 0, 0};
constexpr int kDistortionCorrectionCmd = 0x19;
const camsim::DspKey kCameraCorrection{2, 1, 1};

class SwitchAgreement : public ::testing::Test {
protected:
    SwitchAgreement() {
        std::array<double, 64> block{};
        std::copy(kK.begin(), kK.end(), block.begin());
        std::copy(kLens.begin(), kLens.end(), block.begin() + 9);
        m_preprocess->SetCalibrationParams(block.data(), 0);
        // Off before Init: the plug-in must bring it to its own value.
        m_preprocess->SetDistortionCorrection(false);
    }
    ~SwitchAgreement() override {
        if (m_tof) m_tof->SetOpenState(false);
    }

    void InitPlugin(bool cameraAnswers) {
        m_tof = Plugin::Get().Create();
        ASSERT_TRUE(m_tof) << Plugin::Get().LoadError();
        if (!cameraAnswers) m_camera.failingGets = {kDistortionCorrectionCmd};
        ASSERT_EQ(0, m_tof->Init(&m_camera.control, &m_consumer, m_preprocess.get()));
        m_camera.failingGets.clear();
        ASSERT_EQ(0, m_tof->SetIntrinsicParams(kK.data(), kLens.data()));
    }

    // The plug-in's switch, as it reports the images it hands out: an undistorted image
    // carries no distortion.
    bool PluginCorrects() const {
        std::array<double, 8> distortion{};
        EXPECT_EQ(0, m_tof->GetDistortion(distortion.data()));
        return distortion == std::array<double, 8>{};
    }

    // The library's switch, by what it does to an image the lens bent.
    bool LibraryCorrects() const {
        std::vector<uint16_t> pixels(640 * 480);
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint16_t>(1000 + i % 640);
        const std::vector<uint16_t> before = pixels;
        PreProcImage image{reinterpret_cast<uint8_t*>(pixels.data()), ALG_ELEM_16U, 640, 480};
        EXPECT_EQ(0, m_preprocess->ProcessDepthImage(&image));
        return pixels != before;
    }

    testsupport::TempDir m_dir;
    testsupport::ScopedWorkingDirectory m_cwd{m_dir.Path()};
    SimCamera m_camera;
    testsupport::FakeConsumer m_consumer;
    std::unique_ptr<APIImgPreProcess> m_preprocess{Get_APIImgPreProcess("")};
    std::unique_ptr<ToF_API> m_tof;
};

struct SwitchCase {
    const char* name;
    bool answersAtInit;  // the command connection is up when Init reads the camera
    bool cameraSetting;  // the camera's own distortion correction
    std::function<void(ToF_API&, SimCamera&)> step;
    bool expected;
};

class SwitchAgreementTest : public SwitchAgreement, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchAgreementTest, BothSwitchesHoldTheSameValue) {
    const SwitchCase& c = GetParam();
    m_camera.state.dsp[kCameraCorrection].enable = c.cameraSetting ? 1 : 0;
    InitPlugin(c.answersAtInit);
    if (c.step) c.step(*m_tof, m_camera);
    EXPECT_EQ(c.expected, PluginCorrects());
    EXPECT_EQ(c.expected, LibraryCorrects());
}

// What the device's "Py_ToFDistortionCorrectionEnabled" get calls.
bool ReadCamera(ToF_API& tof) {
    bool on = false;
    EXPECT_EQ(0, tof.GetDistortionCorrectionEnabled(&on));
    return on;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SwitchAgreementTest,
    ::testing::Values(
        // As in the kit: Init asks before the connection is up, and the default holds.
        SwitchCase{"InitWithoutAnAnswerKeepsTheDefault", false, false, nullptr, true},
        SwitchCase{"InitFollowsTheCamera", true, false, nullptr, false},
        SwitchCase{"SetOff", false, true,
                   [](ToF_API& t, SimCamera&) { EXPECT_EQ(0, t.SetDistortionCorrectionEnabled(false)); }, false},
        SwitchCase{"SetOffThenOn", false, true,
                   [](ToF_API& t, SimCamera&) {
                       EXPECT_EQ(0, t.SetDistortionCorrectionEnabled(false));
                       EXPECT_EQ(0, t.SetDistortionCorrectionEnabled(true));
                   },
                   true},
        // The decoder's switch changes before the command, so a set the camera does not
        // confirm still switches both.
        SwitchCase{"SetWhoseReadBackFails", false, true,
                   [](ToF_API& t, SimCamera& camera) {
                       camera.failingGets = {kDistortionCorrectionCmd};
                       EXPECT_EQ(-104, t.SetDistortionCorrectionEnabled(false));
                       camera.failingGets.clear();
                   },
                   false},
        SwitchCase{"FirstStreamStartReadsTheCamera", false, false,
                   [](ToF_API& t, SimCamera&) { EXPECT_EQ(0, t.SetStream(true)); }, false},
        SwitchCase{"ReadFollowsTheCamera", false, false, [](ToF_API& t, SimCamera&) { EXPECT_FALSE(ReadCamera(t)); },
                   false},
        SwitchCase{"ReadOfACameraSwitchedOnAgain", false, true,
                   [](ToF_API& t, SimCamera& camera) {
                       EXPECT_EQ(0, t.SetDistortionCorrectionEnabled(false));
                       camera.state.dsp[kCameraCorrection].enable = 1;
                       EXPECT_TRUE(ReadCamera(t));
                   },
                   true},
        // A read that fails changes neither.
        SwitchCase{"FailedReadKeepsBoth", false, false,
                   [](ToF_API& t, SimCamera& camera) {
                       camera.failingGets = {kDistortionCorrectionCmd};
                       bool on = false;
                       EXPECT_EQ(-104, t.GetDistortionCorrectionEnabled(&on));
                       camera.failingGets.clear();
                   },
                   true}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

// The point cloud of a depth frame follows the switch: the lens's rays for a raw image, the
// pinhole's for an undistorted one.
TEST_F(SwitchAgreement, PointCloudFollowsTheSwitch) {
    InitPlugin(false);
    std::vector<uint16_t> depth(640 * 480, 1000);
    Frame frame{};
    frame.frameType = FRAME_DEPTH;
    frame.data = reinterpret_cast<uint8_t*>(depth.data());
    frame.length = static_cast<uint32_t>(depth.size() * 2);
    frame.width = 640;
    frame.height = 480;
    std::vector<Vector3f> points(depth.size());
    // Where the corner pixel's point lands through the camera, with or without the lens.
    const auto cornerSeenAt = [&](bool throughLens) {
        EXPECT_EQ(0, m_tof->ConvertDepthFrameToPointCloudVector(&frame, points.data()));
        double x = points[0].x / static_cast<double>(points[0].z), y = points[0].y / static_cast<double>(points[0].z);
        if (throughLens) testsupport::DistortReference(kLens, x, y, x, y);
        return std::array<double, 2>{kK[0] * x + kK[2], kK[4] * y + kK[5]};
    };
    const auto near = [](std::array<double, 2> at) { return std::abs(at[0]) < 1e-3 && std::abs(at[1]) < 1e-3; };
    EXPECT_TRUE(near(cornerSeenAt(false))) << "undistorted by default: the pinhole's ray";
    ASSERT_EQ(0, m_tof->SetDistortionCorrectionEnabled(false));
    EXPECT_TRUE(near(cornerSeenAt(true))) << "raw: the ray the lens bent onto the corner";
    EXPECT_FALSE(near(cornerSeenAt(false)));
    ASSERT_EQ(0, m_tof->SetDistortionCorrectionEnabled(true));
    EXPECT_TRUE(near(cornerSeenAt(false)));
}

}  // namespace
}  // namespace toftest
