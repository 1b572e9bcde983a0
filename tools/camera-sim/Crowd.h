// Many cameras' announcements from one socket and one thread: a crowd of serial numbers for
// tests of how many cameras the host keeps, and a flood of ever new ones.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Discovery.h"

namespace camsim {

struct CrowdOptions {
    // How many cameras announce at once, and how often each one does.
    uint32_t count = 0;
    std::chrono::milliseconds every{300};
    // Each round announces `count` serial numbers never used before, in place of the same ones.
    bool rotating = false;
    // Every field but the serial number and the address is taken from here.
    DiscoveryInfo pattern;
    // Camera i announces, and sends from, this address plus i.
    std::string firstAddress = "127.1.0.1";
    std::string targetIp = "127.0.0.1";
};

class Crowd {
public:
    static constexpr uint32_t kMaxCount = 50000;
    static constexpr std::chrono::milliseconds kMinEvery{10};

    Crowd() = default;
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // Replaces what runs; a count of 0 only stops. False (and nothing runs) when the options
    // cannot be met: a count above kMaxCount, an interval below kMinEvery, addresses that leave
    // 127.0.0.0/8, or a socket that cannot be made.
    bool Start(const CrowdOptions& options);
    void Stop();
    uint64_t Sent() const { return m_sent; }

    // The serial number of camera `index` (counted over every round when rotating).
    static std::string SerialOf(const std::string& base, uint64_t index);

private:
    void Run(CrowdOptions options, uint32_t firstAddress);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    int m_socket = -1;
    std::atomic<uint64_t> m_sent{0};
    std::thread m_thread;
};

}  // namespace camsim
