/*
 * Reads the process's own memory, descriptor and thread counts, and measures CPU use by comparing
 * two snapshots. TakeCpuSnapshot records a steady-clock instant, the process CPU clock and each
 * thread's CPU seconds from /proc/self/task. CpuBetween divides each difference by the wall time
 * between the two snapshots, giving percents of one core. Threads present in only one snapshot are
 * left out.
 */
#include "ProcessStats.h"

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ProcessProbes.h"

namespace bench {
namespace {

std::string TaskFile(int tid, const char* name) { return "/proc/self/task/" + std::to_string(tid) + "/" + name; }

// Time on a CPU: from schedstat (nanoseconds) where the kernel keeps it, else from the
// clock ticks of stat.
double ThreadSeconds(int tid) {
    // The first field of schedstat is the thread's time on a CPU in nanoseconds; if it cannot be
    // read, the clock ticks in stat are used instead.
    std::ifstream schedstat(TaskFile(tid, "schedstat"));
    unsigned long long ns = 0;
    if (schedstat >> ns) return static_cast<double>(ns) / 1e9;
    std::ifstream stat(TaskFile(tid, "stat"));
    std::string line;
    std::getline(stat, line);
    // The line reads "tid (comm) state ...". The name ends at the last ')', so skipping ") " makes
    // the first field read the state, which is field 3; the loop counts from 3 to keep the
    // kernel's numbering. An unreadable file gives an empty line and 0 seconds.
    const size_t close = line.rfind(')');  // the name may hold spaces and brackets
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
        if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // Fields 14 and 15 are user and system ticks. For example, 150 + 50 ticks at 100 ticks a
    // second gives 2.0 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::string ThreadName(int tid) {
    std::ifstream comm(TaskFile(tid, "comm"));
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

ProcessStats ReadProcessStats() {
    ProcessStats stats;
    std::ifstream status("/proc/self/status");
    std::string key;
    // After a wanted key, its number is read. The getline then drops the rest of the line, such as
    // the "kB" unit or an unwanted key's value, so the next token is again a key.
    while (status >> key) {
        if (key == "VmRSS:") status >> stats.rssKb;
        if (key == "VmHWM:") status >> stats.hwmKb;
        if (key == "Threads:") status >> stats.threads;
        std::getline(status, key);
    }
    stats.fds = static_cast<int>(testsupport::OpenFds().size());
    return stats;
}

std::string OpenDescriptorTargets() {
    std::string text;
    for (const int fd : testsupport::OpenFds()) {
        const std::string target = testsupport::FdTarget(fd);
        // Each entry reads " fd=target", with "?" where no target could be read; the text starts
        // with a space.
        text += " " + std::to_string(fd) + "=" + (target.empty() ? "?" : target);
    }
    return text;
}

CpuSnapshot TakeCpuSnapshot() {
    CpuSnapshot snapshot;
    snapshot.at = std::chrono::steady_clock::now();
    timespec cpu{};
    // The process CPU clock counts all threads, including those that have ended, so it can exceed
    // the sum of the listed threads.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    snapshot.processSeconds = static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) / 1e9;
    DIR* dir = opendir("/proc/self/task");
    // If the task folder cannot be opened, the snapshot still carries the process time but lists
    // no threads.
    if (!dir) return snapshot;
    while (dirent* entry = readdir(dir)) {
        // Skips the "." and ".." entries.
        if (entry->d_name[0] == '.') continue;
        const int tid = std::atoi(entry->d_name);
        snapshot.threads.push_back(ThreadCpu{tid, ThreadName(tid), ThreadSeconds(tid)});
    }
    closedir(dir);
    return snapshot;
}

CpuShare CpuBetween(const CpuSnapshot& before, const CpuSnapshot& after) {
    CpuShare share;
    const double wall = std::chrono::duration<double>(after.at - before.at).count();
    // A wall time of zero or less, such as a snapshot compared with itself, returns an empty share
    // rather than dividing by zero.
    if (wall <= 0) return share;
    // For example, 0.5 s of CPU over 0.25 s of wall time is 200%, that is, two cores busy.
    share.processPercent = 100.0 * (after.processSeconds - before.processSeconds) / wall;
    for (const ThreadCpu& now : after.threads) {
        const auto then = std::find_if(before.threads.begin(), before.threads.end(),
                                       [&](const ThreadCpu& t) { return t.tid == now.tid; });
        // A thread that started after `before` has no earlier time to subtract and is skipped.
        if (then == before.threads.end()) continue;
        share.threads.push_back(ThreadShare{now.tid, now.name, 100.0 * (now.seconds - then->seconds) / wall});
    }
    std::sort(share.threads.begin(), share.threads.end(),
              [](const ThreadShare& a, const ThreadShare& b) { return a.percent > b.percent; });
    return share;
}

std::string LoadAverage() {
    std::ifstream loadavg("/proc/loadavg");
    std::string one, five, fifteen;
    // Only the first three fields are read. An unreadable file gives empty strings, which are
    // joined by spaces.
    loadavg >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace bench
