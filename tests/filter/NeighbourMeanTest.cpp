#include <gtest/gtest.h>

#include "NeighbourMean.h"

namespace {

// Every sum up to eight 16-bit neighbours reach, for every count they can have.
TEST(NeighbourMeanTest, EqualsIntegerDivisionForEverySumAndCount) {
    constexpr uint32_t kMaxSum = 8 * 0xFFFEu;
    for (uint32_t count = 1; count <= 8; ++count) {
        for (uint32_t sum = 0; sum <= kMaxSum; ++sum) {
            if (NeighbourMean(sum, count) != sum / count) {
                FAIL() << sum << " / " << count;
            }
        }
    }
}

}  // namespace
