// The same-run baseline of the whole-road benchmark: a host with no kit code that turns the
// camera's stream on over the command port and reads its data frames whole, with the kit's
// receive-buffer size, doing nothing with them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct PlainReading {
    uint64_t frames = 0;
    double seconds = 0;     // of reading
    double cpuPercent = 0;  // of one core, the reading thread
    // From the send stamped in the timestamp record (CLOCK_MONOTONIC, us) to the frame's last
    // byte, in ms.
    std::vector<double> latencyMs;
};

class PlainReader {
public:
    explicit PlainReader(std::string ip);
    ~PlainReader();
    PlainReader(const PlainReader&) = delete;
    PlainReader& operator=(const PlainReader&) = delete;

    // Connects both ports and turns the stream on; false when the camera does not confirm.
    bool Connect();
    // Reads for `warmUp`, then for `window`, and gives what the window read; stops early when the
    // camera goes (frames stays what was read).
    PlainReading Read(std::chrono::milliseconds warmUp, std::chrono::milliseconds window);

private:
    bool ReadFrame(uint64_t& sentUs);
    bool Exactly(int fd, uint8_t* out, size_t size);

    const std::string m_ip;
    int m_command = -1;
    int m_data = -1;
    std::vector<uint8_t> m_payload;
};

}  // namespace bench
