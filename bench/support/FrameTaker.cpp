/*
 * A background thread polls one camera for ready frames and fetches each requested kind, tallying
 * results in a mutex-guarded TakenFrames that Take swaps out. Start launches Run on its own
 * thread, and Stop sets the atomic flag and joins it; the destructor calls Stop. Run waits up to
 * kReadyWaitMs per poll and hands the ready bits to TakeOne. Any status other than 0 or the
 * time-out counts as a failure. For depth frames, TakeOne also counts index gaps and latency from
 * the send.
 */
#include "FrameTaker.h"

#include <pthread.h>

#include "SendClock.h"

namespace bench {
namespace {

constexpr uint16_t kReadyWaitMs = 200;

// Sets the order in which kinds are fetched when several are ready at once.
constexpr struct {
    FrameReady bit;
    FrameType type;
} kKinds[] = {
    {FRAME_READY_DEPTH, FRAME_DEPTH},
    {FRAME_READY_IR, FRAME_IR},
    {FRAME_READY_COLOR, FRAME_COLOR},
    {FRAME_READY_COLOR_IN_DEPTH, FRAME_COLOR_IN_DEPTH},
    {FRAME_READY_DEPTH_IN_COLOR, FRAME_DEPTH_IN_COLOR},
    {FRAME_READY_CONFIDENCE, FRAME_CONFIDENCE},
};

}  // namespace

FrameTaker::FrameTaker(QlDeviceHandle handle, FrameReady kinds, bool timeFromSend, std::string threadName)
    : m_handle(handle), m_kinds(kinds | FRAME_READY_DEPTH), m_timeFromSend(timeFromSend), m_threadName(threadName) {}

FrameTaker::~FrameTaker() { Stop(); }

void FrameTaker::Start() {
    // Calling Start while the thread runs does nothing.
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread(&FrameTaker::Run, this);
}

void FrameTaker::Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
}

TakenFrames FrameTaker::Take() {
    std::lock_guard<std::mutex> lock(m_mutex);
    TakenFrames taken;
    // The swap leaves m_taken at zero counts and no latencies, so each Take covers only the time
    // since the previous one.
    std::swap(taken, m_taken);
    return taken;
}

void FrameTaker::Run() {
    // Thread names are limited to 16 bytes including the terminator.
    pthread_setname_np(pthread_self(), m_threadName.substr(0, 15).c_str());
    while (!m_stop) {
        FrameReady ready = 0;
        const int status = QL_GetFrameReady(m_handle, kReadyWaitMs, &ready);
        if (status == 0) {
            TakeOne(ready);
        } else if (status != -11) {  // -11: no frame within the wait
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_taken.failed;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // errors return at once
        }
    }
}

void FrameTaker::TakeOne(FrameReady ready) {
    for (const auto& kind : kKinds) {
        // A kind is fetched only when its bit is both ready and requested.
        if (!(ready & kind.bit & m_kinds)) continue;
        QlFrame frame{};
        const int status = QL_GetFrame(m_handle, kind.type, &frame);
        // The time is read before taking the lock, so waiting for the lock is not counted as
        // latency.
        const uint64_t returned = SendClockNow();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (status != 0) {
            ++m_taken.failed;
            continue;
        }
        if (kind.type != FRAME_DEPTH) {
            ++m_taken.other;
            continue;
        }
        ++m_taken.depth;
        // m_lastIndex 0 means no depth frame has been seen yet. If the last index was 10 and this
        // one is 13, 2 are skipped. An index that repeats or goes back adds none.
        if (m_lastIndex != 0 && frame.frameIndex > m_lastIndex + 1)
            m_taken.skipped += frame.frameIndex - m_lastIndex - 1;
        m_lastIndex = frame.frameIndex;
        const double ms = MsSinceSend(frame.deviceTimestamp, returned);
        // Negative intervals are dropped.
        if (m_timeFromSend && ms >= 0) m_taken.latencyMs.push_back(ms);
    }
}

}  // namespace bench
