// A camera whose lenses report distortion, through the exported functions: with correction on
// (the default) every raw depth, IR and confidence frame, and every colour frame the kit
// undistorts, is the preprocessing library's undistortion of the raw decode, and the
// intrinsics describe an image without distortion; with correction off the frames are the raw
// decode and the intrinsics carry the lens. A camera whose lenses report none hands out the
// same bytes either way.
//
// Every colour product the kit ships (device types 18 to 21) undistorts colour in the camera,
// so the kit here is a copy beside the shipped profiles and one more: a ToF-and-colour type
// whose colour the kit undistorts.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "APIImgPreProcess.h"
#include "CameraSim.h"
#include "FramesInFlight.h"
#include "KitCopy.h"
#include "TempDir.h"
#include "Torvane_api.h"

namespace {

using namespace std::chrono_literals;

// The kit copy's exported function, typed by the public header.
#define QL(name) m_kit.Get<decltype(&name)>(#name)

constexpr int kDepthWidth = 640;
constexpr int kDepthHeight = 480;
// A ToF-and-colour product without a shipped profile, whose camera leaves colour to the kit.
constexpr uint8_t kSoftwareColourType = 0x16;
constexpr const char* kSoftwareColourProfile = R"({
    "productName": "Lens-Test-16",
    "connectType": "socket",
    "toFSensor": [ { "type": "halden_tof" } ],
    "colorSensor": [ { "type": "rc1720", "resolutionList": ["640_480"] } ]
})";

using Bytes = std::vector<uint8_t>;
using Lens = std::array<double, 8>;

constexpr Lens kNoLens{};
constexpr FrameReady kToFBits = FRAME_READY_DEPTH | FRAME_READY_IR | FRAME_READY_CONFIDENCE;

// One group's images, as the application receives them.
struct Images {
    Bytes depth, ir, confidence, colour;
    bool operator==(const Images& other) const {
        return depth == other.depth && ir == other.ir && confidence == other.confidence && colour == other.colour;
    }
    bool operator!=(const Images& other) const { return !(*this == other); }
};

Bytes Pixels(const QlFrame& frame) { return Bytes(frame.pFrameData, frame.pFrameData + frame.dataLen); }

struct Intrinsics {
    std::array<double, 4> camera;  // fx, fy, cx, cy
    Lens lens;
};

// What the library does to the raw decode: the kit gives it the camera's calibration and the
// working camera matrix of each sensor at its image size, as the intrinsics with correction
// off report them.
class Reference {
public:
    Reference(const camsim::CameraState& camera, const Intrinsics& tof, const Intrinsics& colour)
        : m_library(Get_APIImgPreProcess("")) {
        std::array<double, 64> block{};
        std::copy(camera.tofCalibration.intrinsic.begin(), camera.tofCalibration.intrinsic.end(), block.begin());
        std::copy(camera.tofCalibration.distortion.begin(), camera.tofCalibration.distortion.end(), block.begin() + 9);
        std::copy(camera.colourCalibration.intrinsic.begin(), camera.colourCalibration.intrinsic.end(),
                  block.begin() + 17);
        std::copy(camera.colourCalibration.distortion.begin(), camera.colourCalibration.distortion.end(),
                  block.begin() + 26);
        m_library->SetCalibrationParams(block.data(), 0);
        m_library->SetSensorIntrinsic(0, Matrix(tof).data(), kDepthWidth, kDepthHeight);
        m_library->SetSensorIntrinsic(1, Matrix(colour).data(), 640, 480);
        m_library->SetDistortionCorrection(true);
    }

    Images Undistorted(Images raw) const {
        Run(raw.depth, ALG_ELEM_16U, kDepthWidth, [&](PreProcImage* i) { return m_library->ProcessDepthImage(i); });
        Run(raw.ir, ALG_ELEM_8U, kDepthWidth, [&](PreProcImage* i) { return m_library->ProcessImage(i); });
        Run(raw.confidence, ALG_ELEM_16U, kDepthWidth, [&](PreProcImage* i) { return m_library->ProcessImage(i); });
        Run(raw.colour, ALG_ELEM_8UC3, 640, [&](PreProcImage* i) { return m_library->ProcessColorImage(i); });
        return raw;
    }

private:
    static std::array<double, 9> Matrix(const Intrinsics& k) {
        return {k.camera[0], 0, k.camera[2], 0, k.camera[1], k.camera[3], 0, 0, 1};
    }
    template <typename Process>
    static void Run(Bytes& pixels, ALG_ElemType type, int width, Process process) {
        if (pixels.empty()) return;
        const int bytes = type == ALG_ELEM_16U ? 2 : type == ALG_ELEM_8UC3 ? 3 : 1;
        PreProcImage image{pixels.data(), type, width, static_cast<int32_t>(pixels.size() / bytes / width)};
        EXPECT_EQ(process(&image), 0);
    }

    std::unique_ptr<APIImgPreProcess> m_library;
};

class Distortion : public ::testing::Test {
protected:
    Distortion() {
        m_kit.PlaceProfiles();
        m_kit.AddProfile("Lens_Test_16.json", kSoftwareColourProfile);
        m_kit.PlacePlugins();
    }
    ~Distortion() override {
        if (m_handle) QL(QL_CloseDevice)(&m_handle);
        if (m_initialised) QL(QL_Shutdown)();
        if (m_sim) m_sim->Stop();
    }

    // A raw-record camera in depth range 2, which the box scene does not wrap; colour cameras
    // of a type whose colour the kit undistorts.
    void Open(bool colour, const Lens& tofLens, const Lens& colourLens, bool cameraCorrects = true) {
        ASSERT_TRUE(m_kit.Loaded());
        camsim::CameraOptions options;
        options.ip = "127.0.0.2";
        options.deviceType = colour ? kSoftwareColourType : 0x11;
        options.colour = colour;
        options.scene = camsim::Scene::Box(1800, 1200);
        options.record = camsim::ToFRecordKind::Raw;
        options.depthRange = 2;
        options.tofDistortion = tofLens;
        options.colourDistortion = colourLens;
        m_colour = colour;
        m_sim = std::make_unique<camsim::CameraSim>(options);
        m_sim->UpdateState([cameraCorrects](camsim::CameraState& s) {
            s.dsp[camsim::DspKey{2, 1, 1}].enable = cameraCorrects ? 1 : 0;
        });
        ASSERT_TRUE(m_sim->Start());
        ASSERT_EQ(QL(QL_InitializeWithLogPath)(m_logs.Path().c_str()), 0);
        m_initialised = true;
        // Listed once discovery has merged its announcement, about a second.
        for (int i = 0; i < 50 && QL(QL_OpenDeviceByIP)(options.ip.c_str(), &m_handle) != 0; ++i) {
            std::this_thread::sleep_for(100ms);
        }
        ASSERT_NE(m_handle, nullptr) << "camera never opened";
        // Every filter off, so that the decode reaches the application as it left the library.
        EXPECT_EQ(QL(QL_SetTimeFilterParams)(m_handle, QlTimeFilterParams{0, 0}), 0);
        EXPECT_EQ(QL(QL_SetConfidenceFilterParams)(m_handle, QlConfidenceFilterParams{0, 0}), 0);
        EXPECT_EQ(QL(QL_SetFlyingPixelFilterParams)(m_handle, QlFlyingPixelFilterParams{0, 0}), 0);
        EXPECT_EQ(QL(QL_SetFillHoleFilterEnabled)(m_handle, false), 0);
        EXPECT_EQ(QL(QL_SetSpatialFilterEnabled)(m_handle, false), 0);
        const uint8_t on = 1;
        ASSERT_EQ(QL(QL_SetProperty)(m_handle, "Py_ConfidenceFrameEnable", &on, 1), 0);
        ASSERT_EQ(QL(QL_StartStream)(m_handle), 0);
        // Groups of the start, decoded with the filters still on, may be on their way.
        for (int i = 0; i < kGroupsInFlight; ++i) Next();
    }

    FrameReady Wanted() const { return kToFBits | (m_colour ? FRAME_READY_COLOR : 0); }

    // The ready bits of the next group that holds all the frames wanted; 0 when none came.
    FrameReady NextGroup() {
        for (int i = 0; i < 40; ++i) {
            FrameReady ready = 0;
            if (QL(QL_GetFrameReady)(m_handle, 1000, &ready) == 0 && (ready & Wanted()) == Wanted()) return ready;
        }
        return 0;
    }

    Images Next() {
        Images images;
        const FrameReady ready = NextGroup();
        EXPECT_EQ(ready & Wanted(), Wanted()) << "no complete group";
        if ((ready & Wanted()) != Wanted()) return images;
        const std::pair<FrameType, Bytes*> kinds[] = {{FRAME_DEPTH, &images.depth},
                                                      {FRAME_IR, &images.ir},
                                                      {FRAME_CONFIDENCE, &images.confidence},
                                                      {FRAME_COLOR, &images.colour}};
        for (const auto& [type, pixels] : kinds) {
            if (type == FRAME_COLOR && !m_colour) continue;
            QlFrame frame{};
            // A slow build may reach a group after its second is up: the kit calls the frame
            // stale and still hands out its bytes, which are all this test looks at.
            const int taken = QL(QL_GetFrame)(m_handle, type, &frame);
            EXPECT_TRUE(taken == 0 || taken == kStale) << "frame type " << type << ": " << taken;
            *pixels = Pixels(frame);
        }
        return images;
    }

    // After a switch, groups decoded before it may still come; then every group is the new
    // kind, the same bytes each time (the scene stands still). Each image turns once, from
    // the old bytes to the new, never to anything else. Gives the new bytes.
    Images Settled(const Images& before) {
        std::vector<Images> transition;
        for (int i = 0; i < kGroupsInFlight; ++i) transition.push_back(Next());
        const Images settled = Next();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Next(), settled) << "group " << i << " after the change";
        EXPECT_NE(settled, before) << "the switch changed nothing";
        for (Bytes Images::*kind : {&Images::depth, &Images::ir, &Images::confidence, &Images::colour}) {
            bool turned = false;
            for (const Images& group : transition) {
                turned = turned || group.*kind == settled.*kind;
                EXPECT_TRUE(group.*kind == (turned ? settled.*kind : before.*kind)) << "a group on the way";
            }
        }
        return settled;
    }

    void Switch(const char* key, bool on) {
        const uint8_t value = on ? 1 : 0;
        ASSERT_EQ(QL(QL_SetProperty)(m_handle, key, &value, 1), 0) << key;
    }

    Intrinsics Read(SensorType sensor) const {
        QlSensorIntrinsicParameters p{};
        EXPECT_EQ(QL(QL_GetSensorIntrinsicParameters)(m_handle, sensor, &p), 0);
        Intrinsics k{{p.fx, p.fy, p.cx, p.cy}, {}};
        std::copy(std::begin(p.distortion), std::end(p.distortion), k.lens.begin());
        return k;
    }

    bool CameraSaysItCorrects() const {
        uint8_t on = 2;
        EXPECT_EQ(QL(QL_GetProperty)(m_handle, "Py_ToFDistortionCorrectionEnabled", &on, 1), 0);
        return on != 0;
    }

    testsupport::KitCopy m_kit{KIT_LIBRARY_PATH};
    testsupport::TempDir m_logs;
    std::unique_ptr<camsim::CameraSim> m_sim;
    QlDeviceHandle m_handle = nullptr;
    bool m_initialised = false;
    bool m_colour = false;
};

struct LensCase {
    const char* name;
    Lens lens;
};

const LensCase kLenses[] = {{"pincushion", {0.3, 0, 0, 0, 0, 0, 0, 0}},
                            {"barrelWithTangential", {-0.12, 0.05, 0.001, -0.0005, 0, 0, 0, 0}}};

class ToFLens : public Distortion, public ::testing::WithParamInterface<LensCase> {};

TEST_P(ToFLens, FramesAndIntrinsicsFollowTheSwitch) {
    const Lens lens = GetParam().lens;
    ASSERT_NO_FATAL_FAILURE(Open(false, lens, kNoLens));
    const Images corrected = Next();
    const Intrinsics correctedK = Read(SENSOR_TYPE_TOF);
    EXPECT_EQ(correctedK.lens, kNoLens) << "an undistorted image carries no distortion";
    EXPECT_EQ(Next(), corrected);

    Switch("Py_ToFDistortionCorrectionEnabled", false);
    const Images raw = Settled(corrected);
    const Intrinsics rawK = Read(SENSOR_TYPE_TOF);
    EXPECT_EQ(rawK.lens, lens);
    EXPECT_EQ(rawK.camera, correctedK.camera) << "the library's undistortion keeps the camera matrix";

    const Reference reference(m_sim->State(), rawK, rawK);
    EXPECT_TRUE(reference.Undistorted(raw) == corrected) << "default frames are the raw decode undistorted";
    // The lens bends the corners: the corrected image shows them changed.
    EXPECT_NE(raw.depth, corrected.depth);
    EXPECT_NE(raw.ir, corrected.ir);
    EXPECT_NE(raw.confidence, corrected.confidence);

    Switch("Py_ToFDistortionCorrectionEnabled", true);
    EXPECT_EQ(Settled(raw), corrected);
    EXPECT_EQ(Read(SENSOR_TYPE_TOF).lens, kNoLens);
}

// The kit reads the camera's own setting at the first stream start, once connected.
TEST_P(ToFLens, ACameraThatDoesNotCorrectIsFollowed) {
    const Lens lens = GetParam().lens;
    ASSERT_NO_FATAL_FAILURE(Open(false, lens, kNoLens, false));
    EXPECT_FALSE(CameraSaysItCorrects());
    const Images raw = Next();
    const Intrinsics rawK = Read(SENSOR_TYPE_TOF);
    EXPECT_EQ(rawK.lens, lens);

    Switch("Py_ToFDistortionCorrectionEnabled", true);
    const Images corrected = Settled(raw);
    EXPECT_TRUE(Reference(m_sim->State(), rawK, rawK).Undistorted(raw) == corrected);
    EXPECT_EQ(Read(SENSOR_TYPE_TOF).lens, kNoLens);
}

INSTANTIATE_TEST_SUITE_P(Lenses, ToFLens, ::testing::ValuesIn(kLenses),
                         [](const auto& info) { return std::string(info.param.name); });

class ColourLens : public Distortion, public ::testing::WithParamInterface<LensCase> {};

// A ToF-and-colour camera whose colour the kit undistorts (device types other than 18 to 21).
TEST_P(ColourLens, ColourFramesAndIntrinsicsFollowTheirSwitch) {
    const Lens lens = GetParam().lens;
    ASSERT_NO_FATAL_FAILURE(Open(true, kNoLens, lens));
    const Images corrected = Next();
    const Intrinsics correctedK = Read(SENSOR_TYPE_COLOR);
    EXPECT_EQ(correctedK.lens, kNoLens);

    // The ToF switch is the ToF images' alone.
    Switch("Py_ToFDistortionCorrectionEnabled", false);
    for (int i = 0; i < kGroupsInFlight; ++i) EXPECT_EQ(Next().colour, corrected.colour) << i;

    Switch("Py_RGBDistortionCorrectionEnabled", false);
    const Images raw = Settled(corrected);
    const Intrinsics rawK = Read(SENSOR_TYPE_COLOR);
    EXPECT_EQ(rawK.lens, lens);
    EXPECT_EQ(rawK.camera, correctedK.camera);
    EXPECT_EQ(raw.depth, corrected.depth) << "a ToF lens without distortion changes nothing";

    const Reference reference(m_sim->State(), Read(SENSOR_TYPE_TOF), rawK);
    EXPECT_TRUE(reference.Undistorted(raw).colour == corrected.colour);
    EXPECT_NE(raw.colour, corrected.colour);

    Switch("Py_RGBDistortionCorrectionEnabled", true);
    EXPECT_EQ(Settled(raw).colour, corrected.colour);
    EXPECT_EQ(Read(SENSOR_TYPE_COLOR).lens, kNoLens);
}

INSTANTIATE_TEST_SUITE_P(Lenses, ColourLens, ::testing::ValuesIn(kLenses),
                         [](const auto& info) { return std::string(info.param.name); });

// Lenses without distortion: the switches change no byte and no intrinsic.
TEST_F(Distortion, IdealLensesGiveTheSameBytesEitherWay) {
    ASSERT_NO_FATAL_FAILURE(Open(true, kNoLens, kNoLens));
    const Images on = Next();
    const Intrinsics tofOn = Read(SENSOR_TYPE_TOF), colourOn = Read(SENSOR_TYPE_COLOR);
    Switch("Py_ToFDistortionCorrectionEnabled", false);
    Switch("Py_RGBDistortionCorrectionEnabled", false);
    for (int i = 0; i < kGroupsInFlight + 3; ++i) EXPECT_EQ(Next(), on) << i;
    const Intrinsics tofOff = Read(SENSOR_TYPE_TOF), colourOff = Read(SENSOR_TYPE_COLOR);
    EXPECT_EQ(tofOff.camera, tofOn.camera);
    EXPECT_EQ(tofOff.lens, kNoLens);
    EXPECT_EQ(colourOff.camera, colourOn.camera);
    EXPECT_EQ(colourOff.lens, kNoLens);
}

}  // namespace
