#pragma once
#include <dirent.h>
#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace testsupport {

// Threads of this process, from the kernel's task list.
inline int ThreadCount() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return -1;
    int count = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

// The thread count once it has come down to `expected` or less, or after three seconds:
// threads that were told to end (the simulator's connection threads once the kit closes its
// side, a worker that frees itself) end a moment later.
inline int ThreadCountSettledAt(int expected) {
    int count = ThreadCount();
    for (int i = 0; i < 300 && count > expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = ThreadCount();
    }
    return count;
}

// True once the thread `tid` of this process has slept (state S) through several looks 20 ms
// apart, as one blocked in a wait does; false when it has not within ten seconds. Running or
// runnable (however busy the machine) is not asleep; a short wait for a lock rarely lasts.
inline bool ThreadSettlesAsleep(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    int asleep = 0;
    for (int i = 0; i < 500 && asleep < 4; ++i) {
        char state = '?';
        if (FILE* stat = std::fopen(path.c_str(), "r")) {
            // pid (comm) state ...: the state follows the comm's closing parenthesis.
            char line[512] = {};
            const size_t read = std::fread(line, 1, sizeof line - 1, stat);
            std::fclose(stat);
            const std::string text(line, read);
            const size_t close = text.rfind(')');
            if (close != std::string::npos && close + 2 < text.size()) state = text[close + 2];
        }
        asleep = state == 'S' ? asleep + 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return asleep >= 4;
}

}  // namespace testsupport
