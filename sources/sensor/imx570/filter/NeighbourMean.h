#pragma once
#include <cstdint>

// floor(sum / count) of up to eight 16-bit neighbours (sum below 2^19, count 1 to 8) as a
// float division, which vectorises where an integer one does not. It is exact: sum and count
// are exact in a float, a whole quotient comes out whole, and any other lies at least 1/8
// from the next whole number, far more than the rounding of a quotient below 2^16 (2^-8).
// A count of 0 gives the sum. Internal linkage: each instruction-set build of the loops
// keeps its own copy.
namespace {

__attribute__((always_inline)) inline uint32_t NeighbourMean(uint32_t sum, uint32_t count) {
    const float divisor = static_cast<float>(static_cast<int32_t>(count == 0 ? 1 : count));
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<float>(static_cast<int32_t>(sum)) / divisor));
}

}  // namespace
