/*
 * Decodes one JPEG into a caller's 24-bit buffer with TurboJPEG. A small RAII class owns the
 * decompressor, so every early return releases it. The header is read and checked against the
 * expected size before any pixel is written, and only then does the decode fill dst.
 */
#include "JpegDecoder.h"

#include <turbojpeg.h>

#include "StatusCodes.h"
#include "log.h"

namespace rc1720 {

namespace {

// Destroys the decompressor on every path.
class Decompressor {
public:
    // tjInitDecompress gives null when it cannot create a decompressor; Mjpeg2Rgb_new checks get()
    // before any use.
    Decompressor() : m_handle(tjInitDecompress()) {}
    ~Decompressor() {
        // A destructor cannot report, so a failed tjDestroy is only logged.
        if (m_handle != nullptr && tjDestroy(m_handle) != 0) LOG_PRINTF("destroy %s", tjGetErrorStr2(m_handle));
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;
    tjhandle get() const { return m_handle; }

private:
    tjhandle m_handle;
};

}  // namespace

int Mjpeg2Rgb_new(const uint8_t* jpeg, int width, int height, uint32_t jpegSize, uint8_t* dst, uint32_t dstCapacity,
                  PixelFormat format, const char* tag, size_t* written) {
    if (written != nullptr) *written = 0;
    if (jpeg == nullptr || dst == nullptr || width <= 0 || height <= 0) return status::kFailed;
    // The product is taken in 64 bits so that a large size cannot wrap. For example, 1600x1200
    // needs 5,760,000 bytes, and a smaller dstCapacity is refused before the decompressor is
    // created.
    if (static_cast<uint64_t>(width) * height * 3 > dstCapacity) {
        LOG_DEVICE(tag, "width:%d height:%d does not fit %u bytes.", width, height, dstCapacity);
        return status::kFailed;
    }
    Decompressor decompressor;
    if (decompressor.get() == nullptr) {
        LOG_DEVICE(tag, "initializing decompressor:%s ", tjGetErrorStr2(nullptr));
        return status::kFailed;
    }
    int headerWidth = 0;
    int headerHeight = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decompressor.get(), jpeg, jpegSize, &headerWidth, &headerHeight, &subsampling,
                            &colourspace) != 0) {
        LOG_DEVICE(tag, "reading JPEG header: %d: %s", tjGetErrorCode(decompressor.get()),
                   tjGetErrorStr2(decompressor.get()));
        return status::kFailed;
    }
    // The size must match exactly, because dst is laid out for the caller's width. A 640x480 JPEG
    // sent where 800x600 was expected is refused here.
    if (headerWidth != width || headerHeight != height) {
        LOG_DEVICE(tag, "width or height is not right width:%d height:%d, %d , %d", width, height, headerWidth,
                   headerHeight);
        return status::kFailed;
    }
    const int pixelFormat = format == PIXEL_FORMAT_RGB ? TJPF_RGB : TJPF_BGR;
    // This is set before the decode, so a decode that fails part-way still reports every byte it
    // may have touched.
    if (written != nullptr) *written = static_cast<size_t>(width) * height * 3;
    // A pitch of 0 makes TurboJPEG use width times the pixel size, which is 3 bytes for RGB and
    // BGR, so rows lie packed one after another.
    if (tjDecompress2(decompressor.get(), jpeg, jpegSize, dst, width, 0, height, pixelFormat, 0) != 0) {
        const int code = tjGetErrorCode(decompressor.get());
        LOG_DEVICE(tag, "decompressing JPEG image: %d: %s", code, tjGetErrorStr2(decompressor.get()));
        // A warning (truncated data, say) leaves a usable image; a fatal error does not.
        if (code == TJERR_FATAL) return status::kFailed;
    }
    return 0;
}

}  // namespace rc1720
