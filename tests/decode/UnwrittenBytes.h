#pragma once
#include <cstdint>

// What a byte of a decoder's buffer holds that the decoder did not write: 0 in decode_tests,
// a pattern in decode_pattern_tests, which runs the same tests once more on buffers filled
// with it, so that a decoder that reads a byte it did not write changes its output.
#ifndef DECODE_TEST_FILL
#define DECODE_TEST_FILL 0
#endif
constexpr uint8_t kUnwrittenByte = DECODE_TEST_FILL;
constexpr uint16_t kUnwrittenWord = static_cast<uint16_t>(kUnwrittenByte * 0x0101);
