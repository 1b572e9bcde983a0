/*
 * Blends each current pixel with its history value, then writes the result into both arrays. The
 * blend is applied only when both values lie within the depth limits.
 */
#include "ScalarTemporal.h"

namespace {

bool Within(DepthLimits limits, uint32_t v) { return v >= limits.minDepth && v <= limits.maxDepth; }

}  // namespace

void ScalarBlendWithHistory(uint16_t* current, uint16_t* history, uint32_t count, unsigned k, unsigned shift,
                            DepthLimits limits) {
    for (uint32_t i = 0; i < count; ++i) {
        const int32_t p = history[i];
        const int32_t c = current[i];
        const int32_t diff = p > c ? p - c : c - p;
        const int32_t mostlyPrevious = p + ((c - p) >> k);
        const int32_t average = (p + c) >> 1;
        const int32_t mostlyCurrent = c + ((p - c) >> k);
        // The later tests override the earlier ones, so the smallest band that holds diff wins.
        // For example, with c = 1000 and shift 6 the bands are 62, 31 and 15: a diff of 10 mostly
        // keeps the previous value, 20 averages, 40 mostly keeps the current one and 70 keeps c.
        // The shift must be at least 2.
        int32_t blended = diff < (c >> (shift - 2)) ? mostlyCurrent : c;
        blended = diff < (c >> (shift - 1)) ? average : blended;
        blended = diff < (c >> shift) ? mostlyPrevious : blended;
        const bool inside = Within(limits, static_cast<uint32_t>(p)) && Within(limits, static_cast<uint32_t>(c));
        const uint16_t value = static_cast<uint16_t>(inside ? blended : c);
        current[i] = value;
        history[i] = value;
    }
}
