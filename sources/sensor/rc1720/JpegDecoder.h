#pragma once
#include <cstddef>
#include <cstdint>

#include "Frame.h"

namespace rc1720 {

// Decodes one JPEG into 24-bit pixels of an expected size, a decompressor per image.
// 0 when pixels were written; -1 for a missing buffer, an unreadable header, another size
// or a fatal decompression error (a warning, such as truncated data, still delivers).
// dstCapacity bounds the write. `written`, when given, takes how many bytes of dst the call
// may have written, also when it failed part-way: width x height x 3 once decompression
// began, else 0.
int Mjpeg2Rgb_new(const uint8_t* jpeg, int width, int height, uint32_t jpegSize, uint8_t* dst, uint32_t dstCapacity,
                  PixelFormat format, const char* tag, size_t* written = nullptr);

}  // namespace rc1720
