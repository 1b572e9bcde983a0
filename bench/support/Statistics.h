// Order statistics of a benchmark's samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

namespace bench {

// Percentile p (0 to 100) of the values, nearest rank (p 50 of an even count: the lower middle);
// 0 for none.
inline double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const size_t index = static_cast<size_t>(std::max(1.0, rank)) - 1;
    return values[std::min(index, values.size() - 1)];
}

}  // namespace bench
