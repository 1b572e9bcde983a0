/*
 * Checks how the plug-in takes in ToF records. CheckImgData judges a record head against the frame
 * switches, and ProcessData accepts or drops records of each size. Decoded frames and their
 * notices reach the consumer, a record can be decoded in a buffer lent through ReadBufferLender,
 * and the raw dump writes to the working directory. PluginFixture's Feed, NextFrame,
 * ComputedRecord and RawRecord drive records in and frames out. IntakeTest opens and starts the
 * stream before each test, and several tests prove a record was dropped by feeding a good record
 * after it and checking that the first frame out carries the later index.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "PluginFixture.h"
#include "ReadBufferLender.h"

namespace toftest {
namespace {

// A record head alone: the check reads nothing else.
Bytes Head(uint8_t type, uint32_t length) {
    // Five bytes: the type, the length in little-endian order over three bytes, then a zero;
    // Head(0xB6, 1000) gives {0xB6, 0xE8, 0x03, 0x00, 0}. A length above 24 bits loses its top
    // byte here.
    return Bytes{type, uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), 0};
}

struct CheckCase {
    const char* name;
    uint8_t type;
    int lengthDelta;  // from the type's length
    // The frame switches set before the check. In the cases only the confidence switch moves the
    // answer, from 3 to 11; depth or IR alone still gives 3, and all three off give 0.
    bool depth, ir, confidence;
    int expected;
};

class CheckImgDataTest : public PluginFixture, public ::testing::WithParamInterface<CheckCase> {};

// The length each record type must declare. Any other type gets 1000, so the foreign and colour
// cases carry a plausible length and can only be refused for their type.
uint32_t LengthOf(uint8_t type) {
    switch (type) {
        case 0xB1: return 4945920;
        case 0xB2: return 1244160;
        case 0xB6: return 1536000;
        case 0xB7: return 384000;
        default: return 1000;
    }
}

TEST_P(CheckImgDataTest, AnswersTheFrameKindsTheRecordMakes) {
    const CheckCase& c = GetParam();
    ASSERT_EQ(0, m_tof->SetFrameEnable(FRAME_DEPTH, c.depth));
    ASSERT_EQ(0, m_tof->SetFrameEnable(FRAME_IR, c.ir));
    ASSERT_EQ(0, m_tof->SetFrameEnable(FRAME_CONFIDENCE, c.confidence));
    // lengthDelta moves the declared length off the type's own, so the -1 and +1 cases show the
    // length must match exactly, not merely fit.
    Bytes head = Head(c.type, LengthOf(c.type) + c.lengthDelta);
    EXPECT_EQ(c.expected, m_tof->CheckImgData(head.data(), static_cast<int>(head.size())));
}

// Matching lengths answer by switch set; a length off by any amount gives -1 even with every
// switch off; types outside the four listed, 0xB3 included, give -255.
INSTANTIATE_TEST_SUITE_P(Records, CheckImgDataTest,
                         ::testing::Values(CheckCase{"B1Default", 0xB1, 0, true, true, false, 3},
                                           CheckCase{"B2Default", 0xB2, 0, true, true, false, 3},
                                           CheckCase{"B6Default", 0xB6, 0, true, true, false, 3},
                                           CheckCase{"B7Default", 0xB7, 0, true, true, false, 3},
                                           CheckCase{"B6IrOnly", 0xB6, 0, false, true, false, 3},
                                           CheckCase{"B6DepthOnly", 0xB6, 0, true, false, false, 3},
                                           CheckCase{"B6ConfidenceAlone", 0xB6, 0, false, false, true, 11},
                                           CheckCase{"B1AllOn", 0xB1, 0, true, true, true, 11},
                                           CheckCase{"B7AllOff", 0xB7, 0, false, false, false, 0},
                                           CheckCase{"B1OneShort", 0xB1, -1, true, true, false, -1},
                                           CheckCase{"B2OneLong", 0xB2, 1, true, true, false, -1},
                                           CheckCase{"B6Short", 0xB6, -1000, false, false, true, -1},
                                           CheckCase{"B7AllOffWrongLength", 0xB7, 5, false, false, false, -1},
                                           CheckCase{"ForeignType", 0x34, 0, true, true, false, -255},
                                           CheckCase{"ColourType", 0xB3, 0, true, true, true, -255}),
                         [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

class RecordCheckTest : public PluginFixture {};

TEST_F(RecordCheckTest, RecordShorterThanItsHeadIsRefused) {
    // Exactly sized buffers, so that a read past them is caught by the sanitizer build.
    for (int size = 0; size < 5; ++size) {
        // Every byte is 0xB6, so the first byte names a known type and the refusal can only come
        // from a size below the five-byte head.
        std::unique_ptr<uint8_t[]> record(new uint8_t[size + 1]);
        std::memset(record.get(), 0xB6, size + 1);
        EXPECT_EQ(-1, m_tof->CheckImgData(record.get(), size)) << "size " << size;
    }
    // A null record is refused even with a size that covers a head.
    EXPECT_EQ(-1, m_tof->CheckImgData(nullptr, 5));
}

// Confidence starts off and its switch reads back once set. A set for FRAME_COLOR returns 0 yet
// reads back false, and a null out pointer gives -12.
TEST_F(RecordCheckTest, FrameEnableReadsBackTheSwitches) {
    bool on = true;
    EXPECT_EQ(0, m_tof->GetFrameEnable(FRAME_CONFIDENCE, &on));
    EXPECT_FALSE(on);
    EXPECT_EQ(0, m_tof->SetFrameEnable(FRAME_CONFIDENCE, true));
    EXPECT_EQ(0, m_tof->GetFrameEnable(FRAME_CONFIDENCE, &on));
    EXPECT_TRUE(on);
    // Other types have no switch.
    EXPECT_EQ(0, m_tof->SetFrameEnable(FRAME_COLOR, true));
    EXPECT_EQ(0, m_tof->GetFrameEnable(FRAME_COLOR, &on));
    EXPECT_FALSE(on);
    EXPECT_EQ(-12, m_tof->GetFrameEnable(FRAME_DEPTH, nullptr));
}

// Records through the decoder: what a record queues shows in the frames that come out.
class IntakeTest : public PluginFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tof);
        ASSERT_EQ(0, m_tof->SetOpenState(true));
        ASSERT_EQ(0, m_tof->SetStream(true));
    }
    // A good record after the one under test: the first frame out tells what was queued.
    void ExpectNextFrameIs(uint32_t frameIndex) {
        // Fed only after the record under test, so any frame the earlier record queued would come
        // out first; a matching index proves nothing was queued before it.
        Bytes good = ComputedRecord(camsim::Scene::Wall(1000), true, 2);
        Feed(good, frameIndex);
        const FrameCopy depth = NextFrame(FRAME_DEPTH);
        ASSERT_TRUE(depth.present);
        EXPECT_EQ(frameIndex, depth.frameIndex);
    }
};

TEST_F(IntakeTest, ComputedRecordComesOutAsDepthAndIrWithTheirNotices) {
    const camsim::Scene scene = camsim::Scene::Box(1500, 900);
    Bytes record = ComputedRecord(scene, false, 2);
    Feed(record, 7);

    const FrameCopy depth = NextFrame(FRAME_DEPTH);
    const FrameCopy ir = NextFrame(FRAME_IR);
    ASSERT_TRUE(depth.present);
    ASSERT_TRUE(ir.present);
    EXPECT_EQ(7u, depth.frameIndex);
    // A hasFrameType of 3 on the depth frame, the same value CheckImgData answers with confidence
    // off.
    EXPECT_EQ(3u, depth.hasFrameType);
    EXPECT_EQ(640, depth.width);
    EXPECT_EQ(480, depth.height);
    ASSERT_EQ(640u * 480 * 2, depth.data.size());
    uint16_t centre = 0;
    // Column 320, row 240 sits 2 × (240 × 640 + 320) = 307840 bytes in, at two bytes per depth
    // value, and must equal the scene's own depth there.
    std::memcpy(&centre, depth.data.data() + 2 * (240 * 640 + 320), 2);
    EXPECT_EQ(scene.DepthAt(320, 240, 640, 480), centre);
    EXPECT_EQ(7u, ir.frameIndex);
    // Confidence is off: it is decoded but neither queued nor announced. A frame is queued
    // just before its notice, so wait for the notice rather than race it.
    ASSERT_TRUE(m_consumer.WaitForNotices(2, std::chrono::seconds(5)));
    // Depth is announced before IR, and no confidence notice follows.
    EXPECT_EQ((std::vector<HasFrameType>{HAS_DEPTH_FRAME, HAS_IR_FRAME}), m_consumer.Notices());
    EXPECT_FALSE(m_tof->IsFrameReady(FRAME_CONFIDENCE));
}

TEST_F(IntakeTest, ConfidenceSwitchedOnAddsItsFrameAndNotice) {
    ASSERT_EQ(0, m_tof->SetFrameEnable(FRAME_CONFIDENCE, true));
    Bytes record = ComputedRecord(camsim::Scene::Wall(800), true, 1);
    Feed(record, 3);
    const FrameCopy confidence = NextFrame(FRAME_CONFIDENCE);
    ASSERT_TRUE(confidence.present);
    EXPECT_EQ(3u, confidence.frameIndex);
    // With confidence on the frame carries 11, the value CheckImgData gives when the confidence
    // switch is on; the confidence image is 320 wide while depth from a computed record is 640.
    EXPECT_EQ(11u, confidence.hasFrameType);
    EXPECT_EQ(320, confidence.width);
    ASSERT_TRUE(m_consumer.WaitForNotices(3, std::chrono::seconds(5)));
    EXPECT_EQ((std::vector<HasFrameType>{HAS_DEPTH_FRAME, HAS_IR_FRAME, HAS_CONFIDENCE_FRAME}), m_consumer.Notices());
}

TEST_F(IntakeTest, RawRecordIsDecodedByThePlugin) {
    const camsim::Scene scene = camsim::Scene::Wall(1200);
    Bytes record = RawRecord(scene, true, 2);
    Feed(record, 11);
    const FrameCopy depth = NextFrame(FRAME_DEPTH);
    ASSERT_TRUE(depth.present);
    EXPECT_EQ(11u, depth.frameIndex);
    // A raw record's depth comes out at 320 × 240, half a computed record's 640 × 480 each way.
    EXPECT_EQ(320, depth.width);
    EXPECT_EQ(240, depth.height);
}

struct SizeCase {
    const char* name;
    Bytes head;  // the record's first bytes
    int size;    // the size handed over; the buffer holds exactly max(size, head) bytes
};

class ProcessDataSizeTest : public IntakeTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ProcessDataSizeTest, RecordThatDoesNotFitIsDroppedAndNothingQueued) {
    const SizeCase& c = GetParam();
    Bytes record = c.head;
    // Grown to the handed-over size, with a negative size counted as zero, but never shrunk below
    // the head, so the NegativeSize case keeps its five head bytes and only the size argument is
    // wrong.
    record.resize(std::max<size_t>(record.size(), static_cast<size_t>(std::max(c.size, 0))), 0);
    // Index 1 for the record under test; ExpectNextFrameIs then feeds index 2, which must be the
    // first frame out.
    const FrameSyncInfo info{1, 3, 0};
    EXPECT_EQ(-1, m_tof->ProcessData(record.data(), c.size, info));
    ExpectNextFrameIs(2);
}

// B7OneByteShort holds 384004 bytes where the head plus its declared 384000 need 384005.
// B6WrongLength fits in 1005 = 5 + 1000 bytes, but 1000 is not the length LengthOf gives 0xB6.
INSTANTIATE_TEST_SUITE_P(Sizes, ProcessDataSizeTest,
                         ::testing::Values(
                             // The length field says more than the record holds.
                             SizeCase{"B6InHundredBytes", Head(0xB6, 1536000), 100},
                             SizeCase{"B7OneByteShort", Head(0xB7, 384000), 384004},
                             // Shorter than a head: nothing is read beyond the size.
                             SizeCase{"ThreeBytes", Bytes{0xB6, 0, 0}, 3}, SizeCase{"Empty", Bytes{}, 0},
                             SizeCase{"NegativeSize", Head(0xB6, 0), -5},
                             // Fits, but is not a length the type has.
                             SizeCase{"B6WrongLength", Head(0xB6, 1000), 1005},
                             SizeCase{"ForeignType", Head(0x34, 20), 25}),
                         [](const ::testing::TestParamInfo<SizeCase>& info) { return std::string(info.param.name); });

TEST_F(IntakeTest, DataSizeLineNamesTheShortRecord) {
    // In the expected line, 182 is 0xB6 in decimal and unUsed:95 is the 100 bytes handed over less
    // the five-byte head.
    Bytes record = Head(0xB6, 1536000);
    record.resize(100, 0);
    m_tof->ProcessData(record.data(), 100, FrameSyncInfo{1, 3, 0});
    EXPECT_NE(std::string::npos,
              Plugin::Get().LogText().find("dataSize:100 typeId:182 dataLenth.lenth:1536000   unUsed:95   >"));
}

TEST_F(IntakeTest, StreamSwitchedOffQueuesNothing) {
    ASSERT_EQ(0, m_tof->SetStream(false));
    Bytes record = ComputedRecord(camsim::Scene::Wall(1000), true, 2);
    // Record 1 is fed while the stream is off.
    Feed(record, 1);
    ASSERT_EQ(0, m_tof->SetStream(true));
    // The decoder may still be flushing when the stream comes back and drop a record or
    // two more; record 1, taken while it was off, never comes out.
    FrameCopy depth;
    // Up to six more records, indexes 2 to 7, stopping at the first depth frame; any index of 2 or
    // more passes, since one or two of these may still be dropped.
    for (uint32_t index = 2; index < 8 && !depth.present; ++index) {
        Feed(record, index);
        depth = NextFrame(FRAME_DEPTH, 3);
    }
    ASSERT_TRUE(depth.present);
    EXPECT_GE(depth.frameIndex, 2u);
}

TEST_F(IntakeTest, NullRecordIsDropped) {
    // A null record is refused with -1 even with a positive size, and index 2 then comes out
    // first.
    EXPECT_EQ(-1, m_tof->ProcessData(nullptr, 100, FrameSyncInfo{1, 3, 0}));
    ExpectNextFrameIs(2);
}

// The kit may read a data frame into a buffer the plug-in lends; a record there is decoded in
// place, as a record handed over from elsewhere is after its copy.
class LentBufferTest : public IntakeTest {
protected:
    void SetUp() override {
        IntakeTest::SetUp();
        // Found as the kit finds it, across the library boundary.
        m_lender = dynamic_cast<ReadBufferLender*>(m_tof.get());
        ASSERT_NE(nullptr, m_lender) << "the plug-in lends no buffer";
    }
    // What the kit does with one data frame: borrow, read (here a copy of `dataFrame`), report
    // the bytes read, and hand over the record at `recordAt`.
    uint8_t* ReadIntoLoan(const Bytes& dataFrame, size_t recordAt, size_t recordSize, uint32_t frameIndex) {
        // The loan must hold the whole data frame; a smaller or missing loan fails the test and
        // returns null, which callers assert against.
        uint8_t* buffer = nullptr;
        uint32_t capacity = 0;
        EXPECT_TRUE(m_lender->LendReadBuffer(&buffer, &capacity));
        if (buffer == nullptr || capacity < dataFrame.size()) {
            ADD_FAILURE() << "no loan large enough: " << capacity;
            return nullptr;
        }
        std::memcpy(buffer, dataFrame.data(), dataFrame.size());
        // Reports how many bytes the kit wrote; ALoanComesBackClearedAsFarAsTheKitWrote shows the
        // buffer comes back zeroed up to this count.
        m_lender->MarkReadBuffer(static_cast<uint32_t>(dataFrame.size()));
        // The check gets everything from the record's start to the frame's end, more than the
        // record itself, while ProcessData gets exactly recordSize. The check's answer, expected
        // positive, becomes the frame kinds passed on with a timestamp of 1000 plus the index.
        const int kinds = m_tof->CheckImgData(buffer + recordAt, static_cast<int>(dataFrame.size() - recordAt));
        EXPECT_GT(kinds, 0);
        m_tof->ProcessData(buffer + recordAt, static_cast<int>(recordSize),
                           FrameSyncInfo{frameIndex, static_cast<HasFrameType>(kinds), 1000u + frameIndex});
        // The loan's address lets a test see when the pool hands the same buffer back.
        return buffer;
    }
    ReadBufferLender* m_lender = nullptr;
    // A data frame as a camera sends it: other records before and after the ToF record.
    static Bytes AroundRecord(const Bytes& record, size_t before, size_t after) {
        // Filler of 0x5A before the record and 0xA5 after, both nonzero, so the clearing test can
        // tell whether every written byte was zeroed.
        Bytes dataFrame(before, 0x5A);
        dataFrame.insert(dataFrame.end(), record.begin(), record.end());
        dataFrame.insert(dataFrame.end(), after, 0xA5);
        return dataFrame;
    }
};

TEST_F(LentBufferTest, ARecordInTheLoanComesOutAsTheSameRecordCopiedIn) {
    const camsim::Scene scene = camsim::Scene::Box(1500, 900);
    // Each record form is fed once through Feed at index 1 and once in a loan at offset 13 at
    // index 2, and the depth and IR bytes of the two must match.
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw record" : "computed record");
        Bytes record = raw ? RawRecord(scene, false, 2) : ComputedRecord(scene, false, 2);
        Feed(record, 1);
        const FrameCopy copied = NextFrame(FRAME_DEPTH);
        const FrameCopy copiedIr = NextFrame(FRAME_IR);
        ASSERT_NE(nullptr, ReadIntoLoan(AroundRecord(record, 13, 4000), 13, record.size(), 2));
        const FrameCopy inPlace = NextFrame(FRAME_DEPTH);
        const FrameCopy inPlaceIr = NextFrame(FRAME_IR);
        ASSERT_TRUE(copied.present && inPlace.present);
        EXPECT_EQ(2u, inPlace.frameIndex);
        EXPECT_TRUE(copied.data == inPlace.data) << "depth differs";
        EXPECT_TRUE(copiedIr.data == inPlaceIr.data) << "IR differs";
    }
}

TEST_F(LentBufferTest, ALoanComesBackClearedAsFarAsTheKitWrote) {
    Bytes record = ComputedRecord(camsim::Scene::Wall(1000), true, 2);
    // The 70000 trailing filler bytes reach well past the record, so zeroing only the record's
    // bytes would fail the count below.
    const Bytes dataFrame = AroundRecord(record, 13, 70000);
    uint8_t* first = ReadIntoLoan(dataFrame, 13, record.size(), 1);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(NextFrame(FRAME_DEPTH).present);
    // The pool hands its frames round in turn: lend and fill until the first comes back.
    uint8_t* buffer = nullptr;
    // At most ten more lends, indexes 2 to 11. Each loan that is not the first is filled and its
    // frame drained so it returns to the pool.
    for (uint32_t index = 2; index < 12 && buffer != first; ++index) {
        uint32_t capacity = 0;
        ASSERT_TRUE(m_lender->LendReadBuffer(&buffer, &capacity));
        if (buffer == first) break;
        ReadIntoLoan(AroundRecord(record, 13, 0), 13, record.size(), index);
        ASSERT_TRUE(NextFrame(FRAME_DEPTH).present);
    }
    ASSERT_EQ(first, buffer);
    // Every byte from the buffer's start to the first data frame's length must be zero, filler
    // included.
    EXPECT_EQ(dataFrame.size(), static_cast<size_t>(std::count(first, first + dataFrame.size(), 0)))
        << "a byte of the earlier data frame is still there";
}

TEST_F(LentBufferTest, ALoanWhoseRecordIsNotQueuedIsLentAgain) {
    // With the stream off the loan's record is not queued, so the very next lend hands out the
    // same buffer; the stream is switched back on at the end.
    ASSERT_EQ(0, m_tof->SetStream(false));
    Bytes record = ComputedRecord(camsim::Scene::Wall(1000), true, 2);
    uint8_t* first = ReadIntoLoan(AroundRecord(record, 13, 0), 13, record.size(), 1);
    uint8_t* again = nullptr;
    uint32_t capacity = 0;
    ASSERT_TRUE(m_lender->LendReadBuffer(&again, &capacity));
    EXPECT_EQ(first, again);
    EXPECT_EQ(0, m_tof->SetStream(true));
}

TEST_F(LentBufferTest, NullArgumentsBorrowNothing) {
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0;
    // Either null out argument makes LendReadBuffer return false.
    EXPECT_FALSE(m_lender->LendReadBuffer(nullptr, &capacity));
    EXPECT_FALSE(m_lender->LendReadBuffer(&buffer, nullptr));
}

// The raw dump writes into the working directory, with or without the decoder.
class RawDumpTest : public PluginFixture {};

// A failing stat reads as absent; the size in bytes is filled only when asked for.
bool Exists(const std::string& path, off_t* size = nullptr) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    if (size != nullptr) *size = info.st_size;
    return true;
}

TEST_F(RawDumpTest, OneArmingDumpsThreeRecords) {
    // Arming takes no value: a null pointer and length 0.
    EXPECT_EQ(0, m_tof->SetProperty("Py_SaveRawToFImg", nullptr, 0));
    Bytes record = ComputedRecord(camsim::Scene::Wall(1000), true, 0);
    // Four records at indexes 1 to 4; one arming dumps only the first three.
    for (uint32_t index = 1; index <= 4; ++index) {
        Feed(record, index);
    }
    for (uint32_t index = 1; index <= 3; ++index) {
        off_t size = 0;
        // Files are named raw_TOF_ plus the frame index plus d.bin, in the test's temporary
        // working directory.
        EXPECT_TRUE(Exists(m_dir.File("raw_TOF_" + std::to_string(index) + "d.bin"), &size)) << index;
        EXPECT_EQ(384000, size) << "the payload, without the head";
    }
    EXPECT_FALSE(Exists(m_dir.File("raw_TOF_4d.bin")));
    const std::string first = testsupport::ReadFile(m_dir.File("raw_TOF_1d.bin"));
    // The file's bytes equal the record from offset 5 on, everything after the head.
    EXPECT_EQ(0, std::memcmp(first.data(), record.data() + 5, 384000));
}

TEST_F(RawDumpTest, RecordsThatAreNotDumpedStillCount) {
    EXPECT_EQ(0, m_tof->SetProperty("Py_SaveRawToFImg", nullptr, 0));
    // Two foreign-type heads at indexes 1 and 2 are not dumped yet use up two of the three, so of
    // the records at 3 and 4 only 3 is written.
    Bytes foreign = Head(0x34, 0);
    m_tof->ProcessData(foreign.data(), 5, FrameSyncInfo{1, 0, 0});
    m_tof->ProcessData(foreign.data(), 5, FrameSyncInfo{2, 0, 0});
    Bytes record = ComputedRecord(camsim::Scene::Wall(1000), true, 0);
    Feed(record, 3);
    Feed(record, 4);
    EXPECT_TRUE(Exists(m_dir.File("raw_TOF_3d.bin")));
    EXPECT_FALSE(Exists(m_dir.File("raw_TOF_4d.bin")));
}

TEST_F(RawDumpTest, NothingIsDumpedUnarmed) {
    Bytes record = ComputedRecord(camsim::Scene::Wall(1000), true, 0);
    Feed(record, 1);
    // Without SetProperty no file appears.
    EXPECT_FALSE(Exists(m_dir.File("raw_TOF_1d.bin")));
}

}  // namespace
}  // namespace toftest
