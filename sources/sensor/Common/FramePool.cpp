#include "FramePool.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DataFrameLimit.h"

namespace {

std::atomic<uint8_t> g_fillForTests{0};

}  // namespace

uint32_t FramePool::BufferSize(FrameType type) {
    switch (type) {
        case FRAME_RAW_TOF: return kMaxDataFramePayload;  // a whole data frame, read in place by the kit
        case FRAME_RAW_COLOR: return 2073600;             // 1920 x 1080 bytes, room for one JPEG record
        case FRAME_DEPTH:
        case FRAME_IR:
        case FRAME_CONFIDENCE: return 614400;  // 640 x 480 pixels of 16 bits
        case FRAME_COLOR: return 6220800;      // 1920 x 1080 pixels of 24 bits
        default: return 0;
    }
}

PixelFormat FramePool::FormatOf(FrameType type) {
    switch (type) {
        case FRAME_DEPTH: return PIXEL_FORMAT_DEPTH_MM16;
        case FRAME_IR: return PIXEL_FORMAT_GRAY8;
        case FRAME_COLOR: return PIXEL_FORMAT_RGB;
        case FRAME_CONFIDENCE: return PIXEL_FORMAT_GRAY16;
        default: return PIXEL_FORMAT_RAW;
    }
}

void FramePool::SetFillForTests(uint8_t value) { g_fillForTests = value; }

FramePool::FramePool(FrameType type, uint32_t count)
    : m_type(type), m_capacity(BufferSize(type)), m_fill(g_fillForTests), m_slots(count) {
    for (Slot& slot : m_slots) {
        slot.buffer = PageBuffer(m_capacity);  // zero pages, taken from the kernel as they are written
        if (m_fill != 0 && m_capacity > 0) {
            std::memset(slot.buffer.data(), m_fill, m_capacity);
        }
        slot.frame.frameType = type;
        slot.frame.pixelFormat = FormatOf(type);
        slot.frame.data = slot.buffer.data();
        slot.frame.capacity = m_capacity;
        m_freeFrames.push_back(&slot.frame);
    }
}

FramePool::~FramePool() = default;

Frame* FramePool::AllocFrame(FrameType type) {
    if (type != m_type) {
        return nullptr;
    }
    LockGuard guard(m_lock);
    if (m_freeFrames.empty()) {
        return nullptr;
    }
    Frame* frame = m_freeFrames.front();
    m_freeFrames.pop_front();
    Find(frame)->state = SlotState::Held;
    return frame;
}

bool FramePool::RecycleFrame(Frame* frame) {
    if (frame == nullptr || frame->frameType != m_type) {
        return false;
    }
    Slot* slot = Find(frame);
    if (slot == nullptr) {
        return false;
    }
    {
        LockGuard guard(m_lock);
        if (slot->state != SlotState::Held) {
            return true;
        }
        slot->state = SlotState::Clearing;
    }
    Clear(*slot);
    LockGuard guard(m_lock);
    slot->state = SlotState::Free;
    m_freeFrames.push_back(frame);
    return true;
}

void FramePool::MarkWritten(const Frame* frame, size_t bytes) {
    Slot* slot = Find(frame);
    if (slot == nullptr) {
        return;
    }
    const uint32_t extent = static_cast<uint32_t>(std::min<size_t>(bytes, m_capacity));
    slot->written = std::max(slot->written, extent);
}

uint32_t FramePool::FreeCount() const {
    LockGuard guard(m_lock);
    return static_cast<uint32_t>(m_freeFrames.size());
}

FramePool::Slot* FramePool::Find(const Frame* frame) {
    // Only equality is compared: ordering pointers into different objects is not defined.
    auto found =
        std::find_if(m_slots.begin(), m_slots.end(), [frame](const Slot& slot) { return &slot.frame == frame; });
    return found == m_slots.end() ? nullptr : &*found;
}

void FramePool::Clear(Slot& slot) const {
    Frame& frame = slot.frame;
    // The final length may be less than was written, never more, unless a user wrote the
    // field beyond the buffer: the pool's own capacity bounds the fill.
    const uint32_t extent = std::min(std::max(slot.written, frame.length), m_capacity);
    frame.frameIndex = 0;
    frame.length = 0;
    frame.exposureTime = 0.0f;
    frame.depthRange = 0;
    frame.width = 0;
    frame.height = 0;
    frame.hasFrameType = 0;
    frame.timestamp = 0;
    frame.data = slot.buffer.data();
    frame.capacity = m_capacity;
    if (extent > 0) {
        std::memset(frame.data, m_fill, extent);
    }
    slot.written = 0;
}
