// An application thread that takes one camera's frames through QL_GetFrameReady and
// QL_GetFrame as fast as they come, counting them and, for depth, the frames the kit's index
// skipped and (when the camera stamps its send time) how long each took from its send.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Torvane_api.h"

namespace bench {

struct TakenFrames {
    uint64_t depth = 0;
    uint64_t other = 0;    // IR, colour and the rest that were asked for
    uint64_t skipped = 0;  // depth frame indexes that never reached the application
    uint64_t failed = 0;   // frame calls that returned neither 0 nor a time-out
    // From the send stamped in the device timestamp (CLOCK_MONOTONIC, us) to QL_GetFrame's
    // return, in ms; only when asked for.
    std::vector<double> latencyMs;
};

class FrameTaker {
public:
    // `kinds`: the FRAME_READY_ bits to take (depth is always taken).
    FrameTaker(QlDeviceHandle handle, FrameReady kinds, bool timeFromSend, std::string threadName);
    ~FrameTaker();
    FrameTaker(const FrameTaker&) = delete;
    FrameTaker& operator=(const FrameTaker&) = delete;

    void Start();
    void Stop();
    // What was taken since the last call (or the start).
    TakenFrames Take();

private:
    void Run();
    void TakeOne(FrameReady ready);

    const QlDeviceHandle m_handle;
    const FrameReady m_kinds;
    const bool m_timeFromSend;
    const std::string m_threadName;
    uint32_t m_lastIndex = 0;
    std::mutex m_mutex;
    TakenFrames m_taken;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace bench
