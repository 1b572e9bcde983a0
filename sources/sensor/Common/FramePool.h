#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "Frame.h"
#include "Mutex.h"
#include "PageBuffer.h"

// A fixed set of preallocated frames of one type. The pool owns every frame it created,
// wherever the frame currently is, so frames must not outlive their pool.
//
// Buffers are reserved when the pool is built, but a page is taken only when first written,
// and a recycled frame is cleared only as far as its last use wrote: whoever writes into a
// frame tells the pool how far (MarkWritten). A frame a user takes holds no byte of an earlier
// use. The clearing runs outside the pool's lock, before the frame is listed as free again.
class FramePool {
public:
    FramePool(FrameType type, uint32_t count);
    virtual ~FramePool();
    FramePool(const FramePool&) = delete;
    FramePool& operator=(const FramePool&) = delete;

    // Null when the type is not the pool's or no frame is free.
    Frame* AllocFrame(FrameType type) EXCLUDES(m_lock);
    // Clears the frame and lists it as free; false for null or a frame of another pool. A frame
    // that is free already, or being cleared by another call, stays listed once.
    bool RecycleFrame(Frame* frame) EXCLUDES(m_lock);
    // The holder of the frame has written its first `bytes` bytes (at most the capacity
    // counts). Its recycle clears that far, or as far as its length, whichever is more:
    // a frame whose data shrank in place (16-bit IR made 8-bit, say) keeps the wider extent.
    void MarkWritten(const Frame* frame, size_t bytes);

    FrameType Type() const { return m_type; }
    uint32_t Count() const { return static_cast<uint32_t>(m_slots.size()); }
    uint32_t FreeCount() const EXCLUDES(m_lock);

    // Buffer bytes of a frame of the given type.
    static uint32_t BufferSize(FrameType type);
    static PixelFormat FormatOf(FrameType type);

    // Pools built after this call hold `value` in every byte no use wrote, and their recycles
    // write it in place of zeros: the decoder tests run once more on such buffers, so that a
    // read of a byte the decoder did not write shows. Process-wide; 0, the kit's, unless a test
    // sets it.
    static void SetFillForTests(uint8_t value);

private:
    enum class SlotState { Free, Held, Clearing };

    struct Slot {
        Frame frame{};
        PageBuffer buffer;
        // Bytes from the start that its holders may have written since it was last cleared.
        // Touched only by the frame's holder, or by its recycle once the holder let it go.
        uint32_t written = 0;
        SlotState state = SlotState::Free;  // under m_lock
    };

    Slot* Find(const Frame* frame);
    // Empties the frame's header and the written part of its buffer. Runs without the lock:
    // the frame belongs to no one while its slot is Clearing.
    void Clear(Slot& slot) const EXCLUDES(m_lock);

    const FrameType m_type;
    const uint32_t m_capacity;
    const uint8_t m_fill;
    std::vector<Slot> m_slots;  // never resized, so frame addresses stay put
    std::deque<Frame*> m_freeFrames GUARDED_BY(m_lock);
    mutable Mutex m_lock;
};
