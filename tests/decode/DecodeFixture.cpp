/*
 * Helpers for decoder tests. They build ToF records, either through the simulator or, for all-zero
 * taps, by hand, and wrap a record the test holds in a raw frame. DecodeTest builds a TofDecode
 * over a fake producer and consumer and a temporary calibration folder. Calibration files come
 * first, then Make, then Decode and Take. Each frame Take returns is kept in taken and given back
 * in TearDown. Expected runs the reference decoder over the same record bytes, so that output can
 * be compared with what the decoder produced.
 */
#include "DecodeFixture.h"

#include <algorithm>
#include <cstring>

// A fresh ToFRecords appends to an empty vector, so the result holds exactly one record.
std::vector<uint8_t> RawRecord(const camsim::Scene& scene, bool binned, uint8_t range, uint16_t temperature,
                               uint32_t exposure) {
    camsim::ToFRecords records;
    std::vector<uint8_t> out;
    records.AppendRaw(out, scene, binned, range, temperature, exposure);
    return out;
}

std::vector<uint8_t> ComputedRecord(const camsim::Scene& scene, bool binned, uint8_t range) {
    camsim::ToFRecords records;
    std::vector<uint8_t> out;
    records.AppendComputed(out, scene, binned, range);
    return out;
}

std::vector<uint8_t> ZeroTapRecord(bool binned, uint8_t range, uint16_t temperature) {
    // Built by hand: the simulator writes no taps of zero.
    const size_t block = binned ? 311040 : 1236480;
    const size_t markers[4] = {binned ? 308553u : 1231433u, binned ? 619593u : 2467913u, binned ? 930633u : 3704393u,
                               binned ? 1241673u : 4940873u};
    const size_t payload = 4 * block;
    std::vector<uint8_t> record(5 + payload, 0);
    record[0] = binned ? 0xB2 : 0xB1;
    record[1] = static_cast<uint8_t>(payload);
    record[2] = static_cast<uint8_t>(payload >> 8);
    record[3] = static_cast<uint8_t>(payload >> 16);
    record[4] = range;
    for (int k = 0; k < 4; ++k) {
        // Each marker byte holds its block's number, 0 to 3. All other tap bytes stay zero.
        record[5 + markers[k]] = static_cast<uint8_t>(k);
    }
    // The temperature word is stored high byte first, in two bytes four apart. For 0x1F0 that is
    // 0x01, then 0xF0.
    record[5 + (binned ? 309817 : 1233977)] = static_cast<uint8_t>(temperature >> 8);
    record[5 + (binned ? 309821 : 1233981)] = static_cast<uint8_t>(temperature);
    return record;
}

// The frame points into record without copying it, so the record must outlive every use of the
// frame.
Frame RawFrameOver(std::vector<uint8_t>& record, uint32_t index, HasFrameType bits) {
    Frame frame{};
    frame.frameType = FRAME_RAW_TOF;
    frame.pixelFormat = PIXEL_FORMAT_RAW;
    frame.data = record.data();
    frame.length = static_cast<uint32_t>(record.size());
    frame.capacity = static_cast<uint32_t>(record.size());
    frame.frameIndex = index;
    frame.hasFrameType = bits;
    frame.timestamp = 1000 + index;
    return frame;
}

// memcpy avoids reading 16-bit values through a possibly unaligned byte pointer. frame.data must
// hold at least 2 * width * height bytes.
std::vector<uint16_t> Pixels16(const Frame& frame) {
    std::vector<uint16_t> pixels(static_cast<size_t>(frame.width) * frame.height);
    std::memcpy(pixels.data(), frame.data, pixels.size() * 2);
    return pixels;
}

std::vector<uint8_t> Pixels8(const Frame& frame) {
    return std::vector<uint8_t>(frame.data, frame.data + static_cast<size_t>(frame.width) * frame.height);
}

void DecodeTest::TearDown() {
    if (decode) {
        for (Frame* frame : taken) {
            decode->RecycleFrame(frame);
        }
    }
}

// Replaces any earlier decoder. Init reads the calibration folder, which is why files must be
// written first.
TofDecode& DecodeTest::Make(APIImgPreProcess* preprocess) {
    decode = std::make_unique<TofDecode>(&producer, Folder());
    decode->Init(&consumer, preprocess);
    return *decode;
}

// Writes the values in host byte order, two bytes each, with no header.
void DecodeTest::WriteTable(const std::string& name, const std::vector<uint16_t>& values) const {
    std::string bytes(values.size() * 2, '\0');
    std::memcpy(&bytes[0], values.data(), bytes.size());
    testsupport::WriteFile(dir.File(name), bytes);
}

bool DecodeTest::Decode(std::vector<uint8_t>& record, uint32_t index, HasFrameType bits) {
    Frame raw = RawFrameOver(record, index, bits);
    // rawBuffer is a member, so the copy stays alive through DecodeOne. Records larger than the
    // pool buffer keep pointing at the record itself.
    if (kUnwrittenByte != 0 && record.size() <= FramePool::BufferSize(FRAME_RAW_TOF)) {
        // As a pooled raw frame holds it: whatever lies beyond the record is not zero.
        rawBuffer.assign(FramePool::BufferSize(FRAME_RAW_TOF), kUnwrittenByte);
        std::copy(record.begin(), record.end(), rawBuffer.begin());
        raw.data = rawBuffer.data();
        raw.capacity = static_cast<uint32_t>(rawBuffer.size());
    }
    return decode->DecodeOne(&raw);
}

Frame* DecodeTest::Take(FrameType type) {
    Frame* frame = nullptr;
    // Returns null without waiting when no frame of that kind is ready or GetFrame fails.
    if (decode->IsFrameReady(type) && decode->GetFrame(type, &frame) == 0) {
        taken.push_back(frame);
    }
    return frame;
}

void DecodeTest::DecodeAndDrop(std::vector<uint8_t>& record) {
    // An ASSERT in a void helper returns from the helper only, so callers should check
    // HasFatalFailure.
    ASSERT_TRUE(Decode(record));
    for (FrameType type : {FRAME_DEPTH, FRAME_IR, FRAME_CONFIDENCE}) {
        Frame* frame = nullptr;
        ASSERT_EQ(decode->GetFrame(type, &frame), 0);
        decode->RecycleFrame(frame);
    }
}

oracle::Planes DecodeTest::Expected(const std::vector<uint8_t>& record, int maxDepth, bool temperatureOffset,
                                    const std::vector<uint16_t>* background, const std::vector<uint16_t>* table) const {
    // Binning is read from the tag byte and the range from the low four bits of byte 4. The
    // payload starts after the five header bytes.
    oracle::RawInput input{
        record.data() + 5, record[0] == 0xB2, record[4] & 0x0F, maxDepth, temperatureOffset, background, table};
    return oracle::DecodeRaw(input);
}
