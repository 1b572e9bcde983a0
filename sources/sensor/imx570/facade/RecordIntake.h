#pragma once
#include <cstdint>

#include "CameraTag.h"
#include "Frame.h"
#include "FrameQueue.h"
#include "RawDump.h"
#include "ToFRecordHead.h"

// The hand-over of ToF records from the kit's receive thread to the decode thread: checks
// a record, dumps it when armed, and queues it in a pooled raw frame. The kit may read a data
// frame straight into the frame being filled (Lend); a record found there is queued in place,
// any other is copied in once. At most two raw frames wait; when the decoder falls behind the
// oldest is dropped.
class RecordIntake {
public:
    explicit RecordIntake(const CameraTag& tag);
    ~RecordIntake();
    RecordIntake(const RecordIntake&) = delete;
    RecordIntake& operator=(const RecordIntake&) = delete;

    // Takes one record from the receive thread. With `queue` off (the decoder's stream is
    // off) the record stays in the frame being filled and the next data frame overwrites it.
    void Take(const uint8_t* record, int size, const FrameSyncInfo& info, bool queue);
    void ArmDump() { m_dump.Arm(); }
    // The receive thread's loan of the frame being filled: false when the pool is empty. The
    // kit reports what it wrote there through MarkLent before it hands on a record.
    bool Lend(uint8_t** buffer, uint32_t* capacity);
    void MarkLent(uint32_t bytes);

    // The decoder's side.
    int GetRawData(Frame** out);
    int RecycleRawFrame(Frame* frame);
    // Makes waiting and later GetRawData calls return at once, so a stopping decoder is not
    // held for the queue's wait; Rearm lets them wait again.
    void Wake() { m_rawQueue.Wake(); }
    void Rearm() { m_rawQueue.Rearm(); }

private:
    static constexpr uint32_t kQueuedFrames = 2;
    // The queued two, the one being filled, the one being decoded, and one to spare.
    static constexpr uint32_t kPoolFrames = 5;

    // Puts the whole record into the frame being filled: where it lies in that frame already
    // it stays; false when there is no frame or the record does not fit.
    bool Keep(const uint8_t* record, const ToFRecordHead& head);
    // A frame to fill: the one being filled, or a new one from the pool; false when it is empty.
    bool HoldFrame();
    void Queue(const FrameSyncInfo& info);

    const CameraTag& m_tag;
    RawDump m_dump;
    FrameQueue m_rawQueue;
    Frame* m_rawFrame;  // the frame being filled; null while the pool is empty
    // Where the kept record starts in m_rawFrame's buffer: the decoder is handed the record
    // alone, and the pool's recycle restores the frame's whole buffer.
    uint32_t m_recordOffset = 0;
};
