// The clock camera-sim's send-clock knob stamps into each frame's timestamp record: the
// machine's CLOCK_MONOTONIC in microseconds, the same in every process.
#pragma once

#include <time.h>

#include <cstdint>

namespace bench {

inline uint64_t SendClockNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}

// From a stamped send to `now`, in ms; negative when the frame carries no stamp of this clock.
inline double MsSinceSend(uint64_t sentUs, uint64_t nowUs) {
    return sentUs != 0 && sentUs <= nowUs ? static_cast<double>(nowUs - sentUs) / 1000.0 : -1;
}

}  // namespace bench
