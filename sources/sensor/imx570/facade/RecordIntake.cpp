/*
 * Moves ToF records from the receive thread into pooled raw frames for the decoder. Take checks a
 * record's head and length, dumps its payload when armed, and then Keep places the whole record in
 * the held frame (m_rawFrame). Keep copies only when the record does not already lie inside that
 * frame's buffer. Queue stamps the frame with the sync info, narrows it to the record and pushes
 * it. Lend and MarkLent let the kit write straight into the held frame before it calls Take.
 */
#include "RecordIntake.h"

#include <cstring>

#include "StatusCodes.h"

RecordIntake::RecordIntake(const CameraTag& tag)
    : m_tag(tag),
      m_rawQueue(FRAME_RAW_TOF, kQueuedFrames, kPoolFrames),
      m_rawFrame(m_rawQueue.AllocFrame(FRAME_RAW_TOF)) {}

RecordIntake::~RecordIntake() { m_rawQueue.RecycleFrame(m_rawFrame); }

void RecordIntake::Take(const uint8_t* record, int size, const FrameSyncInfo& info, bool queue) {
    ToFRecordHead head;
    if (!ToFRecordHead::Read(record, size, head)) {
        CAMERA_LOG(m_tag, "dataSize:%d is invalid.", size);
        return;
    }
    // Signed: a record shorter than its head has a negative room and is dropped here.
    const int unused = size - ToFRecordHead::kSize;
    // head.length counts only the payload after the head. For example, a size of 100 leaves 100 -
    // kSize bytes, and any longer length is rejected.
    if (head.length > unused) {
        CAMERA_LOG(m_tag, "dataSize:%d typeId:%d dataLenth.lenth:%d   unUsed:%d   >", size, head.type, head.length,
                   unused);
        return;
    }
    bool kept = false;
    // Only records of the expected length are dumped and kept. The others are counted but never
    // queued, and only ToF ones are logged.
    if (head.HasExpectedLength()) {
        if (m_dump.Armed()) {
            m_dump.Write(info.frameIndex, record + ToFRecordHead::kSize, static_cast<size_t>(head.length));
        }
        kept = Keep(record, head);
    } else if (head.IsToF()) {
        CAMERA_LOG(m_tag, "bufferSize:%d typeId:0x%x lenth:%d unUsed:%d", size, head.type, head.length, unused);
    }
    // Counted for every record whose head and length passed, whether kept or not.
    m_dump.Count();
    if (kept && queue) {
        Queue(info);
    }
}

bool RecordIntake::HoldFrame() {
    if (m_rawFrame == nullptr) {
        // The pool ran empty at an earlier record; try again now.
        m_rawFrame = m_rawQueue.AllocFrame(FRAME_RAW_TOF);
    }
    return m_rawFrame != nullptr;
}

bool RecordIntake::Lend(uint8_t** buffer, uint32_t* capacity) {
    if (buffer == nullptr || capacity == nullptr) {
        return false;
    }
    if (!HoldFrame()) {
        return false;
    }
    *buffer = m_rawFrame->data;
    *capacity = m_rawFrame->capacity;
    return true;
}

void RecordIntake::MarkLent(uint32_t bytes) {
    if (m_rawFrame != nullptr) {
        m_rawQueue.MarkWritten(m_rawFrame, bytes);
    }
}

bool RecordIntake::Keep(const uint8_t* record, const ToFRecordHead& head) {
    if (!HoldFrame()) {
        return false;
    }
    const uint32_t bytes = static_cast<uint32_t>(head.length) + ToFRecordHead::kSize;
    // Addresses compared as integers: the record may lie in another object altogether.
    const auto start = reinterpret_cast<uintptr_t>(m_rawFrame->data);
    const auto at = reinterpret_cast<uintptr_t>(record);
    // The strict comparison also treats a record starting exactly at the buffer's end as outside
    // the frame.
    const bool inFrame = at >= start && at - start < m_rawFrame->capacity;
    const uint32_t offset = inFrame ? static_cast<uint32_t>(at - start) : 0;
    // Example: a capacity of 1000 with the record at offset 100 leaves 900 bytes, so 901 bytes are
    // refused. A record outside the frame has offset 0 and gets the full capacity.
    if (bytes > m_rawFrame->capacity - offset) {
        CAMERA_LOG(m_tag, "typeId:0x%x lenth:%u exceeds the raw frame's %u bytes.", head.type, bytes,
                   m_rawFrame->capacity - offset);
        return false;
    }
    if (!inFrame) {
        std::memcpy(m_rawFrame->data, record, bytes);
    }
    // Marked up to the record's end, so the bytes before an in-frame record stay counted as
    // written.
    m_rawQueue.MarkWritten(m_rawFrame, offset + bytes);
    m_recordOffset = offset;
    m_rawFrame->length = bytes;
    return true;
}

void RecordIntake::Queue(const FrameSyncInfo& info) {
    m_rawFrame->frameIndex = info.frameIndex;
    m_rawFrame->hasFrameType = info.hasFrameType;
    m_rawFrame->timestamp = info.timestamp;
    // Narrowed only here, after acceptance, because Keep measures the offset against the unmoved
    // data pointer.
    m_rawFrame->data += m_recordOffset;
    m_rawFrame->capacity -= m_recordOffset;
    m_recordOffset = 0;
    m_rawQueue.Push(m_rawFrame);
    // May leave m_rawFrame null; the next HoldFrame retries.
    m_rawFrame = m_rawQueue.AllocFrame(FRAME_RAW_TOF);
}

int RecordIntake::GetRawData(Frame** out) {
    if (out == nullptr) {
        return status::kNullArgument;
    }
    *out = m_rawQueue.Pop(FRAME_RAW_TOF);
    // When the pop gives null, *out is left null and kFailed is returned.
    return *out != nullptr ? 0 : status::kFailed;
}

int RecordIntake::RecycleRawFrame(Frame* frame) { return m_rawQueue.RecycleFrame(frame); }
