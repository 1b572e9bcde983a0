// What a benchmark reads of its own process: memory, descriptors, threads, and CPU time of the
// process and of each of its threads.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace bench {

struct ProcessStats {
    long rssKb = 0;  // VmRSS
    long hwmKb = 0;  // VmHWM: the largest RSS so far
    int fds = 0;
    int threads = 0;
};

ProcessStats ReadProcessStats();
// What each open descriptor names, for telling a leak from the standard streams.
std::string OpenDescriptorTargets();

struct ThreadCpu {
    int tid = 0;
    std::string name;  // the thread's comm: the program's name unless the thread set its own
    double seconds = 0;
};

// CPU time used so far, to be compared with a later one.
struct CpuSnapshot {
    std::chrono::steady_clock::time_point at;
    double processSeconds = 0;  // every thread, also those that have ended
    std::vector<ThreadCpu> threads;
};

CpuSnapshot TakeCpuSnapshot();

struct ThreadShare {
    int tid = 0;
    std::string name;
    double percent = 0;  // of one core
};

struct CpuShare {
    double processPercent = 0;         // of one core
    std::vector<ThreadShare> threads;  // busiest first; threads alive at both snapshots
};

CpuShare CpuBetween(const CpuSnapshot& before, const CpuSnapshot& after);

// The machine's load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them.
std::string LoadAverage();

}  // namespace bench
