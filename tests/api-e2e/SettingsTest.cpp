// Settings set through the exported functions and read back from the camera, as a table.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "E2eSupport.h"

namespace {

using namespace apie2e;

// One row of the settings table: the test's name, whether the colour camera is opened instead of
// the ToF-only one, a set call whose status must be 0, and a check that reads the value back and
// returns the getter's status.
struct SettingCase {
    const char* name;
    bool colourCamera;
    std::function<int(QlDeviceHandle)> set;
    // Reads the setting back; fills `why` when it is not what was set.
    std::function<int(QlDeviceHandle, const camsim::CameraState&, std::string& why)> check;
};

// Google Test prints a row by its name alone in failure messages, instead of the bytes of its
// std::function members.
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

// Empty when the values match, else e.g. Mismatch("fps", 10, 15) gives "fps 10 != 15"; checks join
// several pieces with +, so `why` stays empty only when every piece matched.
std::string Mismatch(const char* what, long long got, long long want) {
    return got == want ? std::string() : std::string(what) + " " + std::to_string(got) + " != " + std::to_string(want);
}

// Each table row becomes its own test with a fresh simulator, kit and handle, so no row sees
// another row's settings.
class Settings : public KitWithCamera, public ::testing::WithParamInterface<SettingCase> {};

// Any failing status is reported with the kit's log; a non-empty `why` lists every field that
// differed, from the kit's read-back and from the simulator's recorded state.
TEST_P(Settings, SetThenGetGivesTheValue) {
    OpenCamera(GetParam().colourCamera ? ColourCamera() : ToFOnlyCamera());
    ASSERT_EQ(GetParam().set(handle), 0) << LogText();
    std::string why;
    ASSERT_EQ(GetParam().check(handle, sim->State(), why), 0) << LogText();
    EXPECT_EQ(why, "");
}

// Some rows also compare the simulator's state, which shows the set reached the camera; the others
// trust the kit's read-back alone.
const SettingCase kCases[] = {
    {"WorkModeSoftwareTrigger", false, [](QlDeviceHandle h) { return QL_SetWorkMode(h, 2); },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         // The start value is not the one set, so a getter that returns 0 without writing its
         // output still shows as a mismatch.
         int32_t mode = -1;
         const int ret = QL_GetWorkMode(h, &mode);
         // Both the kit's reading and the camera's recorded work mode must be 2.
         why = Mismatch("mode", mode, 2) + Mismatch("camera", s.workMode, 2);
         return ret;
     }},
    {"WorkModeHardwareTrigger", false, [](QlDeviceHandle h) { return QL_SetWorkMode(h, 1); },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         int32_t mode = -1;
         const int ret = QL_GetWorkMode(h, &mode);
         why = Mismatch("mode", mode, 1) + Mismatch("camera", s.workMode, 1);
         return ret;
     }},
    {"FrameRate", false, [](QlDeviceHandle h) { return QL_SetFrameRate(h, 15); },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         int32_t fps = 0;
         const int ret = QL_GetFrameRate(h, &fps);
         why = Mismatch("fps", fps, 15) + Mismatch("camera", s.frameRate, 15);
         return ret;
     }},
    {"IRGain", false, [](QlDeviceHandle h) { return QL_SetIRGMMGain(h, 200); },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         uint8_t gain = 0;
         const int ret = QL_GetIRGMMGain(h, &gain);
         why = Mismatch("gain", gain, 200) + Mismatch("camera", s.irGain, 200);
         return ret;
     }},
    {"ToFExposureTime", false,
     [](QlDeviceHandle h) {
         return QL_SetExposureTime(h, SENSOR_TYPE_TOF, {1, 2});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         // The time starts at -1, so only a real read-back gives 2; the mode must come back as the
         // 1 that was set.
         ExposureTimeParams params{1, -1};
         const int ret = QL_GetExposureTime(h, SENSOR_TYPE_TOF, &params);
         why = Mismatch("time", params.exposureTime, 2) + Mismatch("mode untouched", params.mode, 1);
         return ret;
     }},
    {"HDROn", false, [](QlDeviceHandle h) { return QL_SetHDRModeEnabled(h, true); },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         bool on = false;
         const int ret = QL_GetHDRModeEnabled(h, &on);
         // The bool is compared as a number: true is 1.
         why = Mismatch("hdr", on, 1);
         return ret;
     }},
    {"TimeFilter", false,
     [](QlDeviceHandle h) {
         return QL_SetTimeFilterParams(h, {3, 1});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         // Enable starts at 9, outside 0 and 1, so a field the getter left alone cannot pass by
         // chance.
         QlTimeFilterParams p{-1, 9};
         const int ret = QL_GetTimeFilterParams(h, &p);
         why = Mismatch("threshold", p.threshold, 3) + Mismatch("enable", p.enable, 1);
         return ret;
     }},
    {"ConfidenceFilter", false,
     [](QlDeviceHandle h) {
         return QL_SetConfidenceFilterParams(h, {25, 1});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         QlConfidenceFilterParams p{-1, 9};
         const int ret = QL_GetConfidenceFilterParams(h, &p);
         why = Mismatch("threshold", p.threshold, 25) + Mismatch("enable", p.enable, 1);
         return ret;
     }},
    {"FlyingPixelFilterOff", false,
     [](QlDeviceHandle h) {
         // The threshold must come back as 7 even though the filter is switched off.
         return QL_SetFlyingPixelFilterParams(h, {7, 0});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         QlFlyingPixelFilterParams p{-1, 9};
         const int ret = QL_GetFlyingPixelFilterParams(h, &p);
         why = Mismatch("threshold", p.threshold, 7) + Mismatch("enable", p.enable, 0);
         return ret;
     }},
    {"FillHoleFilter", false,
     [](QlDeviceHandle h) {
         return QL_SetFillHoleFilterParams(h, {4, 2, 3, 1});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         QlFillHoleFilterParams p{-1, -1, -1, 9};
         const int ret = QL_GetFillHoleFilterParams(h, &p);
         why = Mismatch("validCount", p.validCount, 4) + Mismatch("deviationShift", p.deviationShift, 2) +
               Mismatch("iterations", p.iterations, 3) + Mismatch("enable", p.enable, 1);
         return ret;
     }},
    {"FillHoleFilterEnableKeepsTheRest", false,
     [](QlDeviceHandle h) {
         // Full parameters first, then only the enable switch; the check expects validCount 4 and
         // iterations 3 to survive the switch while both enable readings become 0.
         const int ret = QL_SetFillHoleFilterParams(h, {4, 2, 3, 1});
         return ret != 0 ? ret : QL_SetFillHoleFilterEnabled(h, false);
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         QlFillHoleFilterParams p{-1, -1, -1, 9};
         bool on = true;
         int ret = QL_GetFillHoleFilterEnabled(h, &on);
         // The parameters are read only when the enabled read succeeded; `why` is still built from
         // whatever was read, so a failed read shows as mismatches.
         if (ret == 0) ret = QL_GetFillHoleFilterParams(h, &p);
         why = Mismatch("enabled", on, 0) + Mismatch("validCount", p.validCount, 4) +
               Mismatch("iterations", p.iterations, 3) + Mismatch("enable", p.enable, 0);
         return ret;
     }},
    {"SpatialFilter", false,
     [](QlDeviceHandle h) {
         return QL_SetSpatialFilterParams(h, {5, 10, 2, 1});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         QlSpatialFilterParams p{-1, -1, -1, 9};
         const int ret = QL_GetSpatialFilterParams(h, &p);
         why = Mismatch("validCount", p.validCount, 5) + Mismatch("deviationPercent", p.deviationPercent, 10) +
               Mismatch("iterations", p.iterations, 2) + Mismatch("enable", p.enable, 1);
         return ret;
     }},
    {"SpatialFilterDisabled", false, [](QlDeviceHandle h) { return QL_SetSpatialFilterEnabled(h, false); },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         bool on = true;
         const int ret = QL_GetSpatialFilterEnabled(h, &on);
         why = Mismatch("enabled", on, 0);
         return ret;
     }},
    {"InputTriggerSignal", false,
     [](QlDeviceHandle h) {
         return QL_SetInputSignalParamsForHWTrigger(h, {300, 1000, 1});
     },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         QlInputSignalParamsForHWTrigger p{0, 0, 0};
         const int ret = QL_GetInputSignalParamsForHWTrigger(h, &p);
         // Signal 1's entry in the camera's MCU map; when the kit never wrote it, a zeroed
         // McuParameters stands in, so the check reports a mismatch instead of throwing from at().
         const camsim::McuParameters cam = s.mcu.count(1) ? s.mcu.at(1) : camsim::McuParameters{};
         why = Mismatch("width", p.width, 300) + Mismatch("interval", p.interval, 1000) +
               Mismatch("polarity", p.polarity, 1) + Mismatch("camera width", cam.width, 300) +
               Mismatch("camera interval", cam.intervalOrDelay, 1000);
         return ret;
     }},
    {"OutputSignal", false,
     [](QlDeviceHandle h) {
         return QL_SetOutputSignalParams(h, {50, 20, 0});
     },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         QlOutputSignalParams p{1, 1, 1};
         const int ret = QL_GetOutputSignalParams(h, &p);
         // The output signal is entry 2 of the camera's map; only its delay is compared there.
         const camsim::McuParameters cam = s.mcu.count(2) ? s.mcu.at(2) : camsim::McuParameters{};
         why = Mismatch("width", p.width, 50) + Mismatch("delay", p.delay, 20) + Mismatch("polarity", p.polarity, 0) +
               Mismatch("camera delay", cam.intervalOrDelay, 20);
         return ret;
     }},
    {"ColourResolution", true,
     [](QlDeviceHandle h) {
         ResolutionList list{};
         const int ret = QlGetSupportedResolutionList(h, SENSOR_TYPE_COLOR, &list);
         if (ret != 0) return ret;
         // With fewer than two listed resolutions the row fails with -1000 before any set.
         if (list.count < 2) return -1000;
         // The last listed resolution is chosen.
         return QL_SetColorResolution(h, list.resolution[list.count - 1].width, list.resolution[list.count - 1].height);
     },
     [](QlDeviceHandle h, const camsim::CameraState& s, std::string& why) {
         ResolutionList list{};
         int ret = QlGetSupportedResolutionList(h, SENSOR_TYPE_COLOR, &list);
         int32_t w = 0, hh = 0;
         if (ret == 0) ret = QL_GetColorResolution(h, &w, &hh);
         // On a failed list read the zeroed list gives index 0 and a zero `want`, while ret
         // already fails the row; on the camera side only the width is compared.
         const QlResolution want = list.resolution[list.count > 0 ? list.count - 1 : 0];
         why = Mismatch("width", w, want.width) + Mismatch("height", hh, want.height) +
               Mismatch("camera width", s.colour.width, want.width);
         return ret;
     }},
    {"ColourManualExposure", true,
     [](QlDeviceHandle h) {
         const int ret = QL_SetExposureControlMode(h, SENSOR_TYPE_COLOR, 1);
         // The exposure time is set only after the switch to control mode 1 succeeded.
         return ret != 0 ? ret : QL_SetExposureTime(h, SENSOR_TYPE_COLOR, {1, 5000});
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         int32_t mode = -1;
         int ret = QL_GetExposureControlMode(h, SENSOR_TYPE_COLOR, &mode);
         ExposureTimeParams params{1, 0};
         if (ret == 0) ret = QL_GetExposureTime(h, SENSOR_TYPE_COLOR, &params);
         why = Mismatch("mode", mode, 1) + Mismatch("time", params.exposureTime, 5000);
         return ret;
     }},
    {"ColourGain", true,
     [](QlDeviceHandle h) {
         const int ret = QL_SetExposureControlMode(h, SENSOR_TYPE_COLOR, 1);
         // The gain is set only after the colour sensor was switched to control mode 1.
         return ret != 0 ? ret : QL_SetColorGain(h, 2.5f);
     },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         float gain = 0;
         const int ret = QL_GetColorGain(h, &gain);
         // Compared in rounded hundredths, so small float error passes: 2.5 gives 250, and 2.4999
         // gives 250.49, cut to 250.
         why = Mismatch("gain x100", static_cast<long long>(gain * 100 + 0.5f), 250);
         return ret;
     }},
    {"ToFSettingOnColourCamera", true, [](QlDeviceHandle h) { return QL_SetIRGMMGain(h, 33); },
     [](QlDeviceHandle h, const camsim::CameraState&, std::string& why) {
         uint8_t gain = 0;
         const int ret = QL_GetIRGMMGain(h, &gain);
         why = Mismatch("gain", gain, 33);
         return ret;
     }},
};

// Each test is named after its row, so row names must be unique and made only of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Pairs, Settings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SettingCase>& info) {
                             return std::string(info.param.name);
                         });

// A confirmed set is its two exchanges on loopback, with no wait for the camera to acknowledge
// the set before its read-back goes out (a delayed acknowledgement costs 40 ms and more).
TEST_F(KitWithCamera, ConfirmedSetsDoNotWaitForAcknowledgements) {
    // The bound is for the median set, each a set followed by its read-back.
    constexpr auto kBound = std::chrono::milliseconds(20);
    OpenCamera(ToFOnlyCamera());
    std::vector<std::chrono::steady_clock::duration> took;
    for (int i = 0; i < 9; ++i) {
        // Alternates 0 and 1, so every set changes the depth range.
        const int range = i % 2;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(QL_SetProperty(handle, "Py_DepthRange", &range, sizeof(range)), 0);
        took.push_back(std::chrono::steady_clock::now() - start);
    }
    // Of nine sorted times, index 4 is the median, so one slow set caused by scheduling does not
    // fail the test.
    std::sort(took.begin(), took.end());
    EXPECT_LT(took[took.size() / 2], kBound);
}

// Colour pixel format: the colour frames come in the format asked for.
class ColourFormat : public KitWithCamera, public ::testing::WithParamInterface<PixelFormat> {};

TEST_P(ColourFormat, ColourFramesCarryTheFormat) {
    OpenCamera(ColourCamera());
    ASSERT_EQ(QL_SetColorPixelFormat(handle, GetParam()), 0);
    ASSERT_EQ(QL_StartStream(handle), 0);
    // The open started the stream: frames decoded before the change may still come, a busy
    // machine's late enough to be stale (still filled). Then every frame has the new format.
    QlFrame colour{};
    // At most kGroupsInFlight colour frames are taken before the new format must show; a stale
    // frame (kStale) is accepted because its data is still filled.
    for (int group = 0; group < kGroupsInFlight; ++group) {
        // NextGroup gives 0 when no group with colour came in its forty waits, which fails the
        // test here.
        ASSERT_NE(NextGroup(FRAME_READY_COLOR) & FRAME_READY_COLOR, 0u);
        const int taken = QL_GetFrame(handle, FRAME_COLOR, &colour);
        ASSERT_TRUE(taken == 0 || taken == kStale) << taken;
        // Val copies the packed field before comparing.
        if (Val(colour.pixelFormat) == GetParam()) break;
    }
    EXPECT_EQ(Val(colour.pixelFormat), GetParam());
    // The scene's colour at the centre, in the byte order of the format (within JPEG tolerance).
    const camsim::Rgb want =
        ColourCamera().scene.ColourAt(colour.width / 2, colour.height / 2, colour.width, colour.height);
    // Three bytes per pixel, row by row: in a 640 by 480 frame the centre pixel (row 240, column
    // 320) starts at 3 * (240 * 640 + 320) = 461760.
    const uint8_t* px = colour.pFrameData + 3 * (size_t(colour.height / 2) * colour.width + colour.width / 2);
    // RGB puts red in the first byte and blue in the third; BGR swaps them; green, in the middle
    // byte of both, tells the formats apart in no way and is not checked.
    const uint8_t first = GetParam() == PIXEL_FORMAT_RGB ? want.r : want.b;
    const uint8_t last = GetParam() == PIXEL_FORMAT_RGB ? want.b : want.r;
    // 24 per channel allows for JPEG's loss on the way from the camera.
    EXPECT_NEAR(px[0], first, 24);
    EXPECT_NEAR(px[2], last, 24);
}

// Each format becomes a test named RGB or BGR.
INSTANTIATE_TEST_SUITE_P(Formats, ColourFormat, ::testing::Values(PIXEL_FORMAT_RGB, PIXEL_FORMAT_BGR),
                         [](const ::testing::TestParamInfo<PixelFormat>& info) {
                             return std::string(info.param == PIXEL_FORMAT_RGB ? "RGB" : "BGR");
                         });

}  // namespace
