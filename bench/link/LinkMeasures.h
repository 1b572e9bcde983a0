// What the link benchmarks measure with: elapsed times, medians and a bounded wait.
#pragma once

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace linkbench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Polls `condition` every millisecond; false once `bound` has passed without it.
template <typename Condition>
bool Within(Clock::duration bound, Condition condition) {
    const auto end = Clock::now() + bound;
    while (!condition()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace linkbench
