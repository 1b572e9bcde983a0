#pragma once
#include <cstdint>

#include "ResampleKernels.h"

// The vector builds of the three loops a ToF frame runs: depth (16-bit, nearest), confidence
// and 16-bit IR (16-bit, bilinear), 8-bit IR (bilinear). Each file is built for its
// instruction set; ResampleKernels.cpp calls them only where the processor has it.
namespace kpimg {

void ResampleNearest16Avx2(const ResampleTable& table, const uint8_t* source, uint8_t* target);
void ResampleBilinear16Avx2(const ResampleTable& table, const uint8_t* source, uint8_t* target);
void ResampleBilinear8Avx2(const ResampleTable& table, const uint8_t* source, uint8_t* target);

void ResampleNearest16Avx512(const ResampleTable& table, const uint8_t* source, uint8_t* target);
void ResampleBilinear16Avx512(const ResampleTable& table, const uint8_t* source, uint8_t* target);
void ResampleBilinear8Avx512(const ResampleTable& table, const uint8_t* source, uint8_t* target);

}  // namespace kpimg
