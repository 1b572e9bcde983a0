#pragma once
#include <cstdint>

// The largest data frame payload the kit reads. The kit's receive buffer and the ToF plug-in's
// raw frames, which the kit may read data frames into, both hold one.
constexpr uint32_t kMaxDataFramePayload = 8235454;
