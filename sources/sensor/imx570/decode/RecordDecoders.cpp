/*
 * Decodes one record payload into three caller-supplied frames and fills their headers. A raw
 * record is checked for its four block markers and for target capacity. It is then decoded per
 * pixel through the kernels, with an optional temperature offset and IR background, and passed
 * through the range's offset table. A computed record already holds depth, 8-bit IR and
 * confidence, which are copied as they are. Both decoders return false before writing any output
 * or header when a check fails.
 */
#include "RecordDecoders.h"

#include <cstring>

#include "DecodeKernels.h"

namespace {

bool Holds(const DecodeTargets& targets, uint32_t depthBytes, uint32_t irBytes) {
    // Depth and confidence must each hold depthBytes. IR has its own size because computed records
    // carry 8-bit IR.
    return targets.depth.data != nullptr && targets.ir.data != nullptr && targets.confidence.data != nullptr &&
           targets.depth.capacity >= depthBytes && targets.ir.capacity >= irBytes &&
           targets.confidence.capacity >= depthBytes;
}

void SetHeader(Frame& frame, int width, int height, uint32_t length, float exposure, int depthRange) {
    frame.width = static_cast<uint16_t>(width);
    frame.height = static_cast<uint16_t>(height);
    frame.length = length;
    frame.exposureTime = exposure;
    frame.depthRange = static_cast<uint32_t>(depthRange);
}

// The sensor counts exposure in 120 ticks per microsecond; wide, since the count times 1000
// overflows 32 bits.
constexpr uint64_t kExposureTicksPerMicrosecond = 120;

float RawExposure(const uint8_t* payload, const tofrecord::RawLayout& layout) {
    if (!layout.hasExposure) {
        return 0.0f;
    }
    uint64_t count = 0;
    // Bytes are combined most significant first, in the order layout.exposure lists their offsets.
    for (size_t offset : layout.exposure) {
        count = (count << 8) | payload[offset];
    }
    // Example: 1200 ticks give 1200 * 1000 / 120 = 10000. The integer division truncates before
    // the float conversion.
    return static_cast<float>(count * 1000 / kExposureTicksPerMicrosecond);
}

}  // namespace

bool DecodeRawRecord(const uint8_t* payload, const tofrecord::RawLayout& layout, const RawRecordSettings& settings,
                     DecodeTargets& targets) {
    for (int k = 0; k < 4; ++k) {
        // Marker k must read k, so a payload whose blocks are out of order is rejected before
        // anything is written.
        if (payload[layout.markers[k]] != k) {
            return false;
        }
    }
    const size_t n = static_cast<size_t>(layout.width) * layout.height;
    // Two bytes per pixel for each of depth, IR and confidence.
    const uint32_t bytes = static_cast<uint32_t>(2 * n);
    if (!Holds(targets, bytes, bytes)) {
        return false;
    }
    const int offset = settings.temperatureOffset
                           ? tofdecode::TemperatureOffset(payload[layout.temperatureHigh],
                                                          payload[layout.temperatureLow], settings.depthRange)
                           : 0;
    const uint8_t* phase[4];
    for (int k = 0; k < 4; ++k) {
        // The four phase blocks lie blockSize apart, starting at the payload itself.
        phase[k] = payload + k * layout.blockSize;
    }
    const tofdecode::RawPixelParams params{tofdecode::kPhaseFactor[settings.depthRange], offset, settings.maxDepth,
                                           settings.background};
    uint16_t* depth = reinterpret_cast<uint16_t*>(targets.depth.data);
    tofdecode::DecodeRawPixels(phase, n, params, depth, reinterpret_cast<uint16_t*>(targets.ir.data),
                               reinterpret_cast<uint16_t*>(targets.confidence.data));
    if (settings.offsetTable != nullptr) {
        const std::vector<uint16_t>& entries = settings.offsetTable->entries;
        if (settings.offsetTable->identity) {
            // An identity table reduces the lookup to a cap at the last index. For example,
            // depthMax 4000 gives 4001 entries and a cap of 4000.
            tofdecode::CapDepths(depth, n, static_cast<uint16_t>(entries.size() - 1));
        } else {
            tofdecode::ApplyRangeOffset(depth, n, entries.data(), entries.size());
        }
    }

    const float exposure = RawExposure(payload, layout);
    SetHeader(targets.depth, layout.width, layout.height, bytes, exposure, settings.depthRange);
    SetHeader(targets.ir, layout.width, layout.height, bytes, exposure, settings.depthRange);
    // The raw decode yields 16-bit IR; DecodeRaw may later convert it to 8 bits in place.
    targets.ir.pixelFormat = PIXEL_FORMAT_GRAY16;
    SetHeader(targets.confidence, layout.width, layout.height, bytes, exposure, settings.depthRange);
    return true;
}

bool DecodeComputedRecord(const uint8_t* payload, const tofrecord::ComputedLayout& layout, int depthRange,
                          DecodeTargets& targets) {
    const size_t n = static_cast<size_t>(layout.width) * layout.height;
    if (!Holds(targets, static_cast<uint32_t>(2 * n), static_cast<uint32_t>(n))) {
        return false;
    }
    std::memcpy(targets.depth.data, payload, 2 * n);
    std::memcpy(targets.ir.data, payload + 2 * n, n);
    // Depth sits at offset 0, IR at 2n and confidence at 3n, so the payload spans 5n bytes.
    std::memcpy(targets.confidence.data, payload + 3 * n, 2 * n);
    SetHeader(targets.depth, layout.width, layout.height, static_cast<uint32_t>(2 * n), 0.0f, depthRange);
    SetHeader(targets.ir, layout.width, layout.height, static_cast<uint32_t>(n), 0.0f, depthRange);
    targets.ir.pixelFormat = PIXEL_FORMAT_GRAY8;
    SetHeader(targets.confidence, layout.width, layout.height, static_cast<uint32_t>(2 * n), 0.0f, depthRange);
    return true;
}
