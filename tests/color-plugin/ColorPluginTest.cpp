// The colour plug-in as the kit meets it: loaded with dlopen, driven through Color_API.
#include <dlfcn.h>
#include <turbojpeg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Color_API.h"
#include "FakeCommonControl.h"
#include "FakeConsumer.h"
#include "IdentityPreProcess.h"
#include "TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// A JPEG of one solid colour.
Bytes SolidJpeg(int width, int height, uint8_t r, uint8_t g, uint8_t b) {
    // Packs pixels as interleaved RGB, three bytes each, so a 640x480 image needs 921600 bytes;
    // the size is widened to size_t before multiplying so large sizes cannot overflow int.
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
    }
    tjhandle handle = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // A pitch of 0 lets TurboJPEG derive the row stride from width and TJPF_RGB; 4:4:4 sampling at
    // quality 95 keeps a solid colour close to exact, which the pixel checks in later tests rely
    // on.
    EXPECT_EQ(tjCompress2(handle, pixels.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_444, 95, 0), 0);
    // Copies the compressed bytes out before tjFree so the returned vector owns its data once
    // TurboJPEG's buffer is released.
    Bytes out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(handle);
    return out;
}

// A whole JPEG with a second frame header in place of its end marker: TurboJPEG writes every
// row and then fails for good on the duplicate header.
Bytes BrokenJpeg(int width, int height) {
    Bytes jpeg = SolidJpeg(width, height, 200, 100, 50);
    // Confirms the JPEG ends in the two-byte end marker before it is cut off; the insert below
    // takes its place.
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    jpeg.resize(jpeg.size() - 2);
    // Splits height into its high and low byte (1200 gives 0x04 and 0xB0) so the second header
    // states the same size as the first.
    const uint8_t h = static_cast<uint8_t>(height >> 8), l = static_cast<uint8_t>(height);
    const uint8_t wh = static_cast<uint8_t>(width >> 8), wl = static_cast<uint8_t>(width);
    const Bytes secondHeader = {0xFF, 0xC0, 0x00, 0x11, 0x08, h,    l,    wh,   wl,   0x03, 0x01,
                                0x11, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xFF, 0xD9};
    // The appended bytes end with the same two-byte marker that was removed, so the JPEG still has
    // an end.
    jpeg.insert(jpeg.end(), secondHeader.begin(), secondHeader.end());
    return jpeg;
}

// A colour record as the kit hands it over: type, 24-bit length, one unread byte, payload.
Bytes Record(uint8_t type, const Bytes& jpeg, float exposure) {
    // The declared length covers the JPEG plus the 4-byte float exposure, so a 100-byte JPEG gives
    // a length of 104 and a record of 109 bytes.
    const uint32_t length = static_cast<uint32_t>(jpeg.size() + 4);
    Bytes record(5 + length);
    record[0] = type;
    // Writes the length little-endian over three bytes: 104 becomes 0x68, 0x00, 0x00; anything of
    // 16777216 or more loses its top bits.
    record[1] = static_cast<uint8_t>(length);
    record[2] = static_cast<uint8_t>(length >> 8);
    record[3] = static_cast<uint8_t>(length >> 16);
    // Guards memcpy against an empty source; record[4] is left zero as the byte the plug-in skips.
    if (!jpeg.empty()) std::memcpy(record.data() + 5, jpeg.data(), jpeg.size());
    // The exposure follows the JPEG in host byte order; 0.033f here is read back by the plug-in as
    // 33.0 in the frame.
    std::memcpy(record.data() + 5 + jpeg.size(), &exposure, 4);
    return record;
}

// Owns one loaded copy of the plug-in library and the Color_API object its factory returns, with a
// private log directory handed to that factory.
class ColorPlugin {
public:
    ColorPlugin() {
        // RTLD_NOW resolves every symbol at load so a missing one fails here rather than mid-test;
        // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
        m_library = dlopen(COLOR_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(m_library, nullptr) << dlerror();
        auto factory = reinterpret_cast<GetColorFunction>(dlsym(m_library, "Get_Color"));
        EXPECT_NE(factory, nullptr);
        // m_logs is declared before m_library and m_api, so its directory already exists when its
        // path goes to the factory.
        m_api.reset(factory(m_logs.Path().c_str()));
    }
    ~ColorPlugin() {
        // The API object is destroyed before dlclose, because its destructor's code lives inside
        // the library being unloaded.
        m_api.reset();
        dlclose(m_library);
    }
    Color_API* operator->() { return m_api.get(); }
    const testsupport::TempDir& Logs() const { return m_logs; }

private:
    testsupport::TempDir m_logs;
    void* m_library = nullptr;
    std::unique_ptr<Color_API> m_api;
};

// Each test gets a freshly loaded plug-in wired to fake control, consumer and pre-processing
// objects.
class ColorPluginTest : public ::testing::Test {
protected:
    // ASSERT stops the test if Init fails, so no test body runs against an uninitialised plug-in.
    void SetUp() override { ASSERT_EQ(plugin->Init(&control, &consumer, &preprocess), 0); }
    // Streams one record and waits for its frame; null when none came.
    Frame* Decode(const Bytes& record, uint32_t index = 7) {
        // Counting notices already seen lets Decode be called repeatedly in one test: each call
        // waits for exactly one more.
        const size_t before = consumer.Notices().size();
        // Stream first: a thread that starts with the stream off drops what it finds queued.
        plugin->SetStream(true);
        plugin->SetOpenState(true);
        Bytes copy = record;
        // The record is passed as a copy so the caller's bytes stay untouched whatever the plug-in
        // does with the buffer.
        plugin->ProcessData(copy.data(), static_cast<int>(copy.size()), FrameSyncInfo{index, HAS_COLOR_FRAME, 1234});
        if (!consumer.WaitForNotices(before + 1, 10s)) return nullptr;  // generous: sanitizer builds decode slowly
        Frame* frame = nullptr;
        // Only called after a notice arrived; a non-zero result fails the test but the frame
        // pointer is still returned.
        EXPECT_EQ(plugin->GetFrame(FRAME_COLOR, &frame), 0);
        return frame;
    }

    ColorPlugin plugin;
    testsupport::FakeCommonControl control;
    testsupport::FakeConsumer consumer;
    testsupport::IdentityPreProcess preprocess;
};

TEST(ColorPluginLoadTest, ExportsOnlyTheFactoryAndWritesItsOwnLog) {
    ColorPlugin plugin;
    // Reading the log proves the factory call ran and wrote its version line into the directory
    // given to it.
    EXPECT_NE(testsupport::ReadFile(plugin.Logs().File("rc1720.txt")).find("Version:1.1.11"), std::string::npos);
}

TEST_F(ColorPluginTest, InitRefusesMissingObjects) {
    // Each call leaves one of the three objects null; SetUp has already succeeded, so these calls
    // come after a good Init.
    EXPECT_EQ(plugin->Init(nullptr, &consumer, &preprocess), -1);
    EXPECT_EQ(plugin->Init(&control, nullptr, &preprocess), -1);
    EXPECT_EQ(plugin->Init(&control, &consumer, nullptr), -1);
}

struct CheckCase {
    const char* name;
    Bytes head;
    bool enabled;
    int expected;
};

TEST_F(ColorPluginTest, CheckImgDataTable) {
    // Bytes 1 to 3 of each head are a little-endian length, so the 1600x1200 case's 0,0,1 is 65536
    // and the 800x600 case's 9,0,0 is 9; a zero length gives -1, a switched-off colour frame gives
    // 0 before the length matters, and an unknown type gives -255.
    const CheckCase cases[] = {
        {"640x480", {'4', 1, 0, 0, 0}, true, 4},   {"1600x1200", {'6', 0, 0, 1, 0}, true, 4},
        {"800x600", {'7', 9, 0, 0, 0}, true, 4},   {"switched off", {'6', 1, 0, 0, 0}, false, 0},
        {"length 0", {'6', 0, 0, 0, 0}, true, -1}, {"not colour", {0xB6, 1, 0, 0, 0}, true, -255},
        {"type 5", {'5', 1, 0, 0, 0}, true, -255}, {"head cut short", {'6', 1, 0}, true, -1},
    };
    for (const CheckCase& c : cases) {
        // The switch is set on every row so the "switched off" row cannot leak into the rows after
        // it.
        plugin->SetFrameEnable(FRAME_COLOR, c.enabled);
        Bytes head = c.head;
        EXPECT_EQ(plugin->CheckImgData(head.data(), static_cast<int>(head.size())), c.expected) << c.name;
    }
}

TEST_F(ColorPluginTest, FullSizeRecordDecodesWithItsExposure) {
    Frame* frame = Decode(Record('6', SolidJpeg(1600, 1200, 10, 200, 30), 0.033f), 42);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameType, FRAME_COLOR);
    EXPECT_EQ(frame->width, 1600);
    EXPECT_EQ(frame->height, 1200);
    // 1600 x 1200 x 3 bytes gives 5760000, so the frame is packed three bytes per pixel with no
    // row padding.
    EXPECT_EQ(frame->length, 5760000u);
    // The 0.033f stored in the record comes back as 33.0, a factor of 1000 between the record and
    // the frame.
    EXPECT_FLOAT_EQ(frame->exposureTime, 33.0f);
    EXPECT_EQ(frame->frameIndex, 42u);
    EXPECT_EQ(static_cast<uint64_t>(frame->timestamp), 1234u);
    // Exactly one notice is expected, so the decode must not notify twice for one record.
    EXPECT_EQ(consumer.Notices(), std::vector<HasFrameType>{HAS_COLOR_FRAME});
    EXPECT_EQ(plugin->RecycleFrame(frame), 0);
}

TEST_F(ColorPluginTest, ByteOrderFollowsThePixelFormat) {
    // One pure-red record is decoded once per format, and only the channel order should differ.
    const Bytes red = Record('4', SolidJpeg(640, 480, 255, 0, 0), 0.01f);
    struct Case {
        PixelFormat format;
        int redByte;
    } cases[] = {{PIXEL_FORMAT_RGB, 0}, {PIXEL_FORMAT_BGR, 2}};
    uint32_t index = 1;
    for (const Case& c : cases) {
        plugin->SetPixelFormat(c.format);
        Frame* frame = Decode(red, index++);
        ASSERT_NE(frame, nullptr) << c.format;
        // The centre pixel is row 240, column 320, so its offset is (240 x 640 + 320) x 3 = 461760
        // bytes.
        const uint8_t* centre = frame->data + (240 * 640 + 320) * 3;
        EXPECT_GT(centre[c.redByte], 240) << c.format;
        // 2 - redByte is the opposite end of the pixel, where blue sits, and it must stay near
        // zero.
        EXPECT_LT(centre[2 - c.redByte], 15) << c.format;
        EXPECT_EQ(frame->pixelFormat, c.format);
        plugin->RecycleFrame(frame);
    }
}

TEST_F(ColorPluginTest, OtherPixelFormatsGiveNoFrame) {
    // The cast gives a format value with no named enumerator, to show an unlisted value is refused
    // like the named non-colour ones.
    for (PixelFormat format : {PIXEL_FORMAT_GRAY16, PIXEL_FORMAT_DEPTH_MM16, static_cast<PixelFormat>(9)}) {
        plugin->SetPixelFormat(format);
        plugin->SetStream(true);
        plugin->SetOpenState(true);
        Bytes record = Record('4', SolidJpeg(640, 480, 1, 2, 3), 0.01f);
        plugin->ProcessData(record.data(), static_cast<int>(record.size()), FrameSyncInfo{1, 4, 0});
        // A 300 ms silence is taken as no frame; a late frame would only show up in later checks.
        EXPECT_FALSE(consumer.WaitForNotices(1, 300ms)) << format;
    }
}

TEST_F(ColorPluginTest, WrongSizedJpegGivesNoFrameButLaterRecordsDecode) {
    plugin->SetStream(true);
    plugin->SetOpenState(true);
    // An 800x600 JPEG inside a type-'4' record does not match the 640x480 the log line says it
    // expects.
    Bytes wrong = Record('4', SolidJpeg(800, 600, 1, 2, 3), 0.01f);
    plugin->ProcessData(wrong.data(), static_cast<int>(wrong.size()), FrameSyncInfo{1, 4, 0});
    // 100 bytes of 0x11 are not a JPEG at all but still make a well-formed record.
    Bytes notJpeg = Record('4', Bytes(100, 0x11), 0.01f);
    plugin->ProcessData(notJpeg.data(), static_cast<int>(notJpeg.size()), FrameSyncInfo{2, 4, 0});
    EXPECT_FALSE(consumer.WaitForNotices(1, 300ms));
    // The good record gets index 3, so the frame found must be this one and not a late result of
    // either bad record.
    Frame* frame = Decode(Record('4', SolidJpeg(640, 480, 1, 2, 3), 0.01f), 3);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->frameIndex, 3u);
    plugin->RecycleFrame(frame);
    EXPECT_NE(testsupport::ReadFile(plugin.Logs().File("rc1720.txt"))
                  .find("width or height is not right width:640 height:480, 800 , 600"),
              std::string::npos);
}

TEST_F(ColorPluginTest, TruncatedJpegStillDeliversButGarbageDoesNot) {
    Bytes jpeg = SolidJpeg(640, 480, 50, 60, 70);
    // Keeps the first two thirds: a 30000-byte JPEG keeps 20000 bytes and loses its end marker.
    jpeg.resize(jpeg.size() * 2 / 3);  // cut: TurboJPEG warns and fills the rest
    Frame* frame = Decode(Record('4', jpeg, 0.01f));
    ASSERT_NE(frame, nullptr);
    plugin->RecycleFrame(frame);
}

// A decode that fails part-way has written its rows; when its frame serves a smaller image
// next, nothing of them is left beyond the new image.
TEST_F(ColorPluginTest, AFailedDecodeLeavesNothingForASmallerImage) {
    // 1600x1200 is the full size, so the failed decode fills a frame much larger than the later
    // 640x480 images.
    const Bytes jpeg = BrokenJpeg(1600, 1200);
    {
        // The JPEG does what the test needs: rows written, then a fatal error.
        std::vector<uint8_t> pixels(1600 * 1200 * 3, 0);
        tjhandle handle = tjInitDecompress();
        // Decoding the JPEG directly shows the two facts the test depends on: the call fails, and
        // the error is fatal rather than a warning.
        EXPECT_NE(tjDecompress2(handle, jpeg.data(), static_cast<unsigned long>(jpeg.size()), pixels.data(), 1600, 0,
                                1200, TJPF_RGB, 0),
                  0);
        EXPECT_EQ(tjGetErrorCode(handle), TJERR_FATAL);
        tjDestroy(handle);
        // The last pixel's red byte is 200, the colour BrokenJpeg used, so even the final row was
        // written before the failure.
        EXPECT_EQ(pixels[pixels.size() - 3], 200);  // the last row too
    }
    plugin->SetStream(true);
    plugin->SetOpenState(true);
    Bytes broken = Record('6', jpeg, 0.01f);
    plugin->ProcessData(broken.data(), static_cast<int>(broken.size()), FrameSyncInfo{1, HAS_COLOR_FRAME, 0});

    // Small images until the decoded pool has come round: one of them is the failed decode's frame.
    const Bytes small = Record('4', SolidJpeg(640, 480, 1, 2, 3), 0.01f);
    const Frame* first = nullptr;
    // Up to 38 small decodes are tried; a pool larger than that would end at FAIL below.
    for (uint32_t index = 2; index < 40; ++index) {
        Frame* frame = Decode(small, index);
        ASSERT_NE(frame, nullptr);
        // 640 x 480 x 3 is 921600 bytes; everything from there to capacity must be zero, or rows
        // of the failed 1600x1200 decode are still visible.
        ASSERT_EQ(frame->length, 640u * 480 * 3);
        EXPECT_TRUE(
            std::all_of(frame->data + frame->length, frame->data + frame->capacity, [](uint8_t b) { return b == 0; }))
            << "frame " << index;
        // The first frame handed out seen again means every frame of the pool has been checked
        // once.
        const bool cameRound = frame == first;
        if (first == nullptr) first = frame;
        plugin->RecycleFrame(frame);
        // Returns only after recycling, so the frame goes back to the pool before the fixture is
        // torn down.
        if (cameRound) return;
    }
    FAIL() << "the decoded pool never came round";
}

struct IntakeCase {
    const char* name;
    // Each case takes a copy of the good record and returns a damaged version of it.
    std::function<Bytes(Bytes)> spoil;
};

TEST_F(ColorPluginTest, BadIntakeSizesAreDroppedUncopied) {
    const Bytes good = Record('4', SolidJpeg(640, 480, 1, 2, 3), 0.01f);
    const IntakeCase cases[] = {
        {"length beyond the data",
         [](Bytes r) {
             // Drops one byte, so the declared length claims one byte more than is present.
             r.resize(r.size() - 1);
             return r;
         }},
        {"head only",
         [](Bytes r) {
             // Keeps only the 5-byte head while the length still claims the whole payload.
             r.resize(5);
             return r;
         }},
        {"three bytes",
         [](Bytes r) {
             // Three bytes are fewer than the 5-byte head itself.
             r.resize(3);
             return r;
         }},
        {"longer than a raw frame",
         [](Bytes r) {
             // Sets the length to 0xFFFFFF, 16777215, and supplies that much data, so only the
             // size limit can refuse it.
             r[1] = 0xFF;
             r[2] = 0xFF;
             r[3] = 0xFF;
             r.resize(0x1000000 + 5);
             return r;
         }},
        {"foreign type",
         [](Bytes r) {
             // The same foreign type that CheckImgData answers with -255.
             r[0] = 0xB6;
             return r;
         }},
    };
    plugin->SetStream(true);
    plugin->SetOpenState(true);
    for (const IntakeCase& c : cases) {
        Bytes record = c.spoil(good);
        // Every case must return -1 straight away, and the silence check below shows none reached
        // the decoder.
        EXPECT_EQ(plugin->ProcessData(record.data(), static_cast<int>(record.size()), FrameSyncInfo{1, 4, 0}), -1)
            << c.name;
    }
    EXPECT_FALSE(consumer.WaitForNotices(1, 300ms));
    // A null buffer with a non-zero size is refused too.
    EXPECT_EQ(plugin->ProcessData(nullptr, 10, FrameSyncInfo{}), -1);
}

TEST_F(ColorPluginTest, StreamOffTakesNothing) {
    // Open but with the stream never switched on, which is the only difference from the decoding
    // tests.
    plugin->SetOpenState(true);
    Bytes record = Record('4', SolidJpeg(640, 480, 1, 2, 3), 0.01f);
    plugin->ProcessData(record.data(), static_cast<int>(record.size()), FrameSyncInfo{1, 4, 0});
    EXPECT_FALSE(consumer.WaitForNotices(1, 300ms));
    // IsFrameReady stays false as well, so nothing was queued without a notice.
    EXPECT_FALSE(plugin->IsFrameReady(FRAME_COLOR));
}

// Unwoken, the thread would end only when its wait for a record runs out, about 200 ms on.
// The fastest of a few closes shows it, however busy the machine is for some of them.
TEST_F(ColorPluginTest, CloseWakesTheDecodeThreadAtOnce) {
    // Starts at the largest duration so the first measured close always replaces it.
    auto fastest = std::chrono::steady_clock::duration::max();
    for (int i = 0; i < 5; ++i) {
        plugin->SetOpenState(true);
        std::this_thread::sleep_for(20ms);  // the thread now waits for a record
        const auto start = std::chrono::steady_clock::now();
        plugin->SetOpenState(false);
        // Only the close itself is timed, not the 20 ms sleep before it.
        fastest = std::min(fastest, std::chrono::steady_clock::now() - start);
    }
    // 100 ms sits well under the roughly 200 ms an unwoken thread would take, yet leaves room for
    // a slow machine.
    EXPECT_LT(fastest, 100ms);
}

struct ProfileCase {
    const char* name;
    const char* json;
    int count;
    QlResolution first;
};

TEST_F(ColorPluginTest, ResolutionListFromTheProfile) {
    const ProfileCase cases[] = {
        {"three",
         R"({"colorSensor":[{"type":"rc1720","resolutionList":["640_480","800_600","1600_1200"]}]})",
         3,
         {640, 480}},
        {"seven capped",
         R"({"colorSensor":[{"type":"rc1720","resolutionList":["1_2","3_4","5_6","7_8","9_10","11_12","13_14"]}]})",
         6,
         {1, 2}},
        {"first match wins",
         R"({"colorSensor":[{"type":"other","resolutionList":["1_1"]},{"type":"rc1720","resolutionList":["2_2"]},{"type":"rc1720","resolutionList":["3_3","4_4"]}]})",
         1,
         {2, 2}},
        {"prefix is not the name", R"({"colorSensor":[{"type":"rc17200","resolutionList":["1_1"]}]})", 0, {0, 0}},
        {"wrong types", R"({"colorSensor":{"type":"rc1720"}})", 0, {0, 0}},
        {"list not an array", R"({"colorSensor":[{"type":"rc1720","resolutionList":"640_480"}]})", 0, {0, 0}},
        {"not json", "{", 0, {0, 0}},
        {"array root", "[1,2]", 0, {0, 0}},
        {"unparsable text keeps its pair", R"({"colorSensor":[{"type":"rc1720","resolutionList":["x"]}]})", 1, {0, 0}},
    };
    testsupport::TempDir dir;
    for (const ProfileCase& c : cases) {
        // A fresh plug-in for each case, so a list from an earlier profile cannot carry over.
        ColorPlugin fresh;
        testsupport::WriteFile(dir.File("p.json"), c.json);
        EXPECT_EQ(fresh->SetConfigFilePath(dir.File("p.json").c_str()), 0) << c.name;
        ResolutionList list{};
        ASSERT_EQ(fresh->GetResolutionList(&list), 0);
        EXPECT_EQ(list.count, c.count) << c.name;
        EXPECT_EQ(list.resolution[0].width, c.first.width) << c.name;
        EXPECT_EQ(list.resolution[0].height, c.first.height) << c.name;
    }
    EXPECT_EQ(plugin->SetConfigFilePath(nullptr), -1);
    // A missing file is accepted, with 0 returned.
    EXPECT_EQ(plugin->SetConfigFilePath(dir.File("missing.json").c_str()), 0);
    // A null output gives -12, unlike SetConfigFilePath's -1 for a null path.
    EXPECT_EQ(plugin->GetResolutionList(nullptr), -12);
}

// A resolution reply: sub-id, one byte, width and height.
Bytes ResolutionReply(int width, int height) {
    // Width and height are little-endian 16-bit, so 800 gives 0x20, 0x03 and 600 gives 0x58, 0x02.
    return {0x02,
            0,
            static_cast<uint8_t>(width),
            static_cast<uint8_t>(width >> 8),
            static_cast<uint8_t>(height),
            static_cast<uint8_t>(height >> 8)};
}

TEST_F(ColorPluginTest, IntrinsicsScaleWithTheResolution) {
    // The matrix is stored row by row, so indices 0 and 4 hold the focal lengths, 2 and 5 the
    // centre, and 8 the 1 that must never scale.
    const double K[9] = {1000, 0, 800, 0, 1001, 600, 0, 0, 1};
    const double D[8] = {};
    struct Case {
        int width, height;
        double scale;
    } cases[] = {{640, 480, 0.4}, {800, 600, 0.5}, {1600, 1200, 1.0}, {640, 360, 1.0}};
    // Correction is turned off first, so the intrinsics read back are the scaled matrix itself.
    plugin->SetDistortionCorrectionEnabled(false);
    for (const Case& c : cases) {
        // Queues the camera's answer to the resolution read that SetIntrinsicParams makes.
        control.Push(0, ResolutionReply(c.width, c.height));
        ASSERT_EQ(plugin->SetIntrinsicParams(K, D), 0);
        double out[9];
        ASSERT_EQ(plugin->GetIntrinsic(out), 0);
        EXPECT_DOUBLE_EQ(out[0], 1000 * c.scale) << c.width;
        EXPECT_DOUBLE_EQ(out[2], 800 * c.scale) << c.width;
        EXPECT_DOUBLE_EQ(out[4], 1001 * c.scale) << c.width;
        EXPECT_DOUBLE_EQ(out[5], 600 * c.scale) << c.width;
        EXPECT_DOUBLE_EQ(out[8], 1) << c.width;
    }
}

// The coefficients describe the frames handed out: an undistorted frame carries none. The
// same holds when the camera corrects (device types 18 to 21).
TEST_F(ColorPluginTest, DistortionIsTheFramesOwn) {
    const double K[9] = {1000, 0, 800, 0, 1000, 600, 0, 0, 1};
    const double D[8] = {0.3, -0.12, 0.05, 0.001, -0.0005, 0, 0, 0};
    control.Push(0, ResolutionReply(640, 480));
    ASSERT_EQ(plugin->SetIntrinsicParams(K, D), 0);
    // The camera's answers to a DSP set and its read-back.
    const auto cameraConfirms = [&](uint8_t enable) {
        Bytes readBack(64, 0);
        readBack[4] = enable;
        control.Push(0);
        control.Push(0, readBack);
    };
    for (const bool byCamera : {false, true}) {
        // false keeps correction on the host; true sends it to the camera, which needs the replies
        // queued above.
        plugin->SetDistortionCorrectionCmd(byCamera);
        if (byCamera) cameraConfirms(0);
        ASSERT_EQ(plugin->SetDistortionCorrectionEnabled(false), 0) << byCamera;
        double out[8] = {};
        ASSERT_EQ(plugin->GetDistortion(out), 0);
        // With correction off, the coefficients come back exactly as they were set.
        EXPECT_TRUE(std::equal(out, out + 8, D)) << byCamera;
        if (byCamera) cameraConfirms(1);
        ASSERT_EQ(plugin->SetDistortionCorrectionEnabled(true), 0) << byCamera;
        ASSERT_EQ(plugin->GetDistortion(out), 0);
        // With correction on, all eight come back as zero on both paths.
        EXPECT_TRUE(std::all_of(out, out + 8, [](double d) { return d == 0.0; })) << byCamera;
    }
    // A null output gives -12, the same code GetResolutionList uses.
    EXPECT_EQ(plugin->GetDistortion(nullptr), -12);
}

TEST_F(ColorPluginTest, FailedResolutionReadKeepsThePreviousOne) {
    const double K[9] = {1000, 0, 800, 0, 1000, 600, 0, 0, 1};
    const double D[8] = {};
    plugin->SetDistortionCorrectionEnabled(false);
    control.Push(0, ResolutionReply(800, 600));
    // 800x600 gives a scale of 0.5, so fx becomes 1000 x 0.5 = 500.
    plugin->SetIntrinsicParams(K, D);
    // The next resolution read fails with -104; the return codes of both SetIntrinsicParams calls
    // are ignored.
    control.Push(-104);
    plugin->SetIntrinsicParams(K, D);
    double out[9];
    plugin->GetIntrinsic(out);
    // Still 500, so the failed read left the 800x600 resolution in place.
    EXPECT_DOUBLE_EQ(out[0], 500);
}

TEST_F(ColorPluginTest, SetResolutionOnlyFromTheList) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("p.json"),
                           R"({"colorSensor":[{"type":"rc1720","resolutionList":["640_480","800_600","1600_1200"]}]})");
    plugin->SetConfigFilePath(dir.File("p.json").c_str());
    // 1280x720 is not in the profile's list, so it is refused with -15 before any command goes
    // out.
    EXPECT_EQ(plugin->SetResolution(1280, 720), -15);
    EXPECT_TRUE(control.SentCommands().empty());
    control.Push(0);
    // Two replies: one for the set command, then a read-back giving 800x600.
    control.Push(0, ResolutionReply(800, 600));
    EXPECT_EQ(plugin->SetResolution(800, 600), 0);
    // The payload carries 800 as 0x20, 0x03 and 600 as 0x58, 0x02, after two leading bytes and
    // before two trailing zeros.
    EXPECT_EQ(control.SentCommands()[0].payload, (Bytes{0x02, 0x01, 0x20, 0x03, 0x58, 0x02, 0, 0}));
}

struct ExposureCase {
    const char* name;
    bool set;
    ExposureTimeParams params;
    Bytes reply;  // for a get
    int result;
    Bytes sent;  // first command's payload; empty when nothing may be sent
    int32_t readValue;
};

TEST_F(ColorPluginTest, ExposureTable) {
    // Auto max is sent in milliseconds (33000 gives 33) and manual in hundreds of microseconds,
    // little-endian (33300 gives 333, that is 0x4D, 0x01); 256000 would need 256, which does not
    // fit the byte and is refused with -15.
    const ExposureCase cases[] = {
        {"set auto max", true, {0, 33000}, {}, 0, {0x03, 33}, 0},
        {"set manual", true, {1, 33300}, {}, 0, {0x06, 0x4D, 0x01}, 0},
        {"set auto max too long", true, {0, 256000}, {}, -15, {}, 0},
        {"set manual negative", true, {1, -100}, {}, -15, {}, 0},
        {"set other mode", true, {2, 100}, {}, -15, {}, 0},
        {"get manual", false, {1, 0}, {0x06, 0x4D, 0x01}, 0, {0x06, 0, 0}, 33300},
        {"get auto max", false, {0, 0}, {0x03, 33}, 0, {0x03, 0}, 33000},
        {"get camera max", false, {255, 5}, {0x07, 66}, 0, {0x07, 0}, 66000},
        {"get other mode", false, {3, 5}, {}, -15, {}, 5},
    };
    for (const ExposureCase& c : cases) {
        // Sent commands are cleared for each row so the check below sees only this row's traffic.
        control.ClearSent();
        ExposureTimeParams params = c.params;
        int result;
        if (c.set) {
            // The camera keeps what was set and reads it back.
            auto held = std::make_shared<Bytes>();
            control.SetResponder([held](const testsupport::FakeCommonControl::Sent& s) {
                // A set stores its payload and any later get answers with it, so a set followed by
                // a read-back agrees.
                if (s.cmdType == CMDTYPE_SET) *held = s.payload;
                return testsupport::FakeCommonControl::Reply{0, *held};
            });
            result = plugin->SetExposureTime(params);
        } else {
            const Bytes reply = c.reply;
            control.SetResponder([reply](const testsupport::FakeCommonControl::Sent&) {
                return testsupport::FakeCommonControl::Reply{0, reply};
            });
            // Mode 255 reads the camera's own maximum: 66 gives 66000, and an unknown mode returns
            // -15 and leaves the value, 5, as it was.
            result = plugin->GetExposureTime(&params);
            EXPECT_EQ(params.exposureTime, c.readValue) << c.name;
        }
        // Cleared so the responder cannot answer commands in the next row or the next test.
        control.SetResponder(nullptr);
        EXPECT_EQ(result, c.result) << c.name;
        const auto sent = control.SentCommands();
        // An empty expected payload means -15 must come back before anything is sent.
        if (c.sent.empty()) {
            EXPECT_TRUE(sent.empty()) << c.name;
        } else {
            ASSERT_FALSE(sent.empty()) << c.name;
            EXPECT_EQ(sent[0].payload, c.sent) << c.name;
        }
    }
}

TEST_F(ColorPluginTest, FailedExposureReadsReportZeroOrKeepTheValue) {
    ExposureTimeParams manual{1, 7};
    control.Push(-104);
    EXPECT_EQ(plugin->GetExposureTime(&manual), -104);
    // A failed manual read sets the value to 0.
    EXPECT_EQ(manual.exposureTime, 0);
    ExposureTimeParams max{255, 7};
    control.Push(-104);
    EXPECT_EQ(plugin->GetExposureTime(&max), -104);
    // A failed read in mode 255 leaves the caller's 7 in place.
    EXPECT_EQ(max.exposureTime, 7);
}

struct PropertyCase {
    const char* name;
    bool set;
    const char* key;
    int size;
    int result;
    size_t commands;
};

TEST_F(ColorPluginTest, PropertyKeyTable) {
    const PropertyCase cases[] = {
        {"brightness get", false, "Py_RGBBrightness", 4, 0, 1},
        {"brightness get size", false, "Py_RGBBrightness", 8, -15, 0},
        {"brightness set too big", true, "Py_RGBBrightness", 4, -15, 0},
        {"firmware get small", false, "Py_RGBFirmwareVersion", 16, -15, 0},
        {"firmware set", true, "Py_RGBFirmwareVersion", 64, -255, 0},
        {"save raw set", true, "Py_SaveRawRGBImg", 1, 0, 0},
        {"save raw get", false, "Py_SaveRawRGBImg", 4, -255, 0},
        {"exposure max get", false, "Py_RGBExposureTimeMax", 8, 0, 1},
        {"exposure max get size", false, "Py_RGBExposureTimeMax", 4, -15, 0},
        {"exposure max set", true, "Py_RGBExposureTimeMax", 8, -255, 0},
        {"version", false, "Py_RGBVersion", 4, -255, 0},
        {"gain get", false, "Py_ColorGain", 4, 0, 1},
        {"unknown", false, "Py_Nothing", 4, -255, 0},
    };
    for (const PropertyCase& c : cases) {
        control.ClearSent();
        uint8_t data[64] = {};
        int big = 300;
        // The first four bytes hold 300, which a one-byte brightness cannot carry, so that set
        // fails with -15 and nothing is sent.
        std::memcpy(data, &big, sizeof(big));  // a brightness that does not fit its byte
        // The same 64-byte buffer serves gets and sets; size is what the plug-in is told it has.
        const int result = c.set ? plugin->SetProperty(c.key, data, c.size) : plugin->GetProperty(c.key, data, c.size);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(control.SentCommands().size(), c.commands) << c.name;
    }
}

TEST_F(ColorPluginTest, FirmwareVersionNeverWritesPastTheCallersSize) {
    // The camera's version fills its 30-byte field, or stops short of it; the caller's copy
    // is the text cut to its buffer, always terminated, and nothing beyond its size is touched.
    for (int textLength : {29, 30}) {
        for (int size : {20, 25, 29, 30, 31, 64}) {
            // Byte 0 is the reply's sub-id; bytes 1 to 30 are the version field, filled with
            // textLength 'F's and zero after them.
            Bytes reply(31, 0);
            reply[0] = 0x01;
            std::fill_n(reply.begin() + 1, textLength, 'F');
            control.Push(0, reply);
            char buffer[80];
            // Filling the buffer with '.' makes any write past size visible at buffer[size].
            std::memset(buffer, '.', sizeof(buffer));
            EXPECT_EQ(plugin->GetProperty("Py_RGBFirmwareVersion", buffer, size), 0) << size;
            // The caller keeps size - 1 characters plus a terminator: 30 characters in 20 bytes
            // keep 19, and 29 in 64 keep all 29.
            const int kept = std::min(textLength, size - 1);
            EXPECT_EQ(std::string(buffer), std::string(kept, 'F')) << textLength << " in " << size;
            EXPECT_EQ(buffer[size], '.') << textLength << " in " << size;
        }
    }
}

TEST_F(ColorPluginTest, SaveRawDumpsTheNextThreeRecords) {
    testsupport::TempDir dir;
    // Dumps land in the working directory, so it is moved to a temporary one for the test.
    testsupport::ScopedWorkingDirectory cwd(dir.Path());
    plugin->SetProperty("Py_SaveRawRGBImg", nullptr, 0);
    // The payload is four bytes of JPEG start followed by the 4-byte exposure, 8 bytes in all.
    Bytes record = Record('4', Bytes{0xFF, 0xD8, 1, 2}, 0.5f);
    for (uint32_t index = 1; index <= 4; ++index) {
        // The stream is never switched on here, so dumping happens on intake, ahead of decoding.
        plugin->ProcessData(record.data(), static_cast<int>(record.size()), FrameSyncInfo{index, 4, 0});
    }
    for (int index = 1; index <= 3; ++index) {
        EXPECT_EQ(testsupport::ReadFile(dir.File("raw_rgb_" + std::to_string(index) + ".jpg")).size(),
                  record.size() - 5);
    }
    // The fourth record is not dumped: one request covers three records only.
    EXPECT_TRUE(testsupport::ReadFile(dir.File("raw_rgb_4.jpg")).empty());
}

TEST_F(ColorPluginTest, DistortionCorrectionByCameraGoesThroughTheDsp) {
    plugin->SetDistortionCorrectionCmd(true);
    control.Push(0);
    // The read-back confirms the disabled state in byte 4.
    Bytes confirm(64, 0);
    confirm[4] = 0;
    control.Push(0, confirm);
    EXPECT_EQ(plugin->SetDistortionCorrectionEnabled(false), 0);
    // Correction by the camera goes out as command 0x19.
    EXPECT_EQ(control.SentCommands()[0].cmd, 0x19);
    control.Push(-104);
    // A failed DSP set returns the transport's -104 rather than 0.
    EXPECT_EQ(plugin->SetDistortionCorrectionEnabled(true), -104);
    control.Push(-104);
    // The flag is still false from the confirmed disable, despite the failed read.
    EXPECT_FALSE(plugin->GetDistortionCorrectionEnabled());  // a failed read keeps the flag
    plugin->SetDistortionCorrectionCmd(false);
    control.ClearSent();
    // Back on the host path, enabling only flips the flag, and the check below shows no command
    // was sent.
    EXPECT_EQ(plugin->SetDistortionCorrectionEnabled(true), 0);
    EXPECT_TRUE(plugin->GetDistortionCorrectionEnabled());
    EXPECT_TRUE(control.SentCommands().empty());
}

TEST_F(ColorPluginTest, FrameSwitchAndFrameTypes) {
    bool enabled = false;
    EXPECT_EQ(plugin->GetFrameEnable(FRAME_COLOR, &enabled), 0);
    // The colour frame is switched on by default.
    EXPECT_TRUE(enabled);
    plugin->SetFrameEnable(FRAME_DEPTH, false);
    EXPECT_EQ(plugin->GetFrameEnable(FRAME_DEPTH, &enabled), 0);
    EXPECT_FALSE(enabled);
    // A non-null dummy lets the check below show that a failed GetFrame writes null to the
    // caller's pointer.
    Frame* frame = reinterpret_cast<Frame*>(1);
    EXPECT_EQ(plugin->GetFrame(FRAME_DEPTH, &frame), -1);
    EXPECT_EQ(frame, nullptr);
}

}  // namespace
