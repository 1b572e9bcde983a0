#pragma once
#include <cstdint>

#include "DepthLimits.h"

// The temporal filter's blend as the kit first ran it: scalar, pixel by pixel (the first
// SSE2 loop the compiler made of it). The reference the built loops must equal bit for bit,
// and the "before" of the filter benchmark.
void ScalarBlendWithHistory(uint16_t* current, uint16_t* history, uint32_t count, unsigned k, unsigned shift,
                            DepthLimits limits);
