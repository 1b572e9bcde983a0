/*
 * Builds and applies the per-pixel depth-to-point factors. Build validates the intrinsics and
 * distortion, fills the separable column and row factors and, only when a lens is present, a
 * per-pixel table of undistorted factors. It records the table size last, so a failed build leaves
 * no usable table. Convert checks the frame and then, under the same mutex, multiplies each valid
 * depth by its factors: it takes the per-pixel path when that table is non-empty and the separable
 * path otherwise.
 */
#include "PointCloudTable.h"

#include <cmath>
#include <cstring>

#include "LensModel.h"
#include "StatusCodes.h"
#include "log.h"

namespace {

// The depth of a valid pixel; 0 for 0 and 0xFFFF, which become the point (0, 0, 0).
double ValidDepth(const uint8_t* pixels, size_t index) {
    uint16_t d;
    // memcpy reads the uint16 without assuming the byte buffer is aligned.
    std::memcpy(&d, pixels + 2 * index, sizeof(d));
    return d != 0 && d != 0xFFFF ? d : 0.0;
}

}  // namespace

int PointCloudTable::Build(const double* intrinsic, const double* distortion, int width, int height) {
    std::lock_guard<std::mutex> guard(m_tableMutex);
    // Clearing the recorded size first means every early return below leaves Convert reporting
    // that there is no table, instead of a stale one.
    m_tableWidth = 0;
    m_tableHeight = 0;
    if (intrinsic == nullptr || width <= 0 || height <= 0) {
        LOG_PRINTF("intrinsic:%p width:%d height:%d is invalid.", static_cast<const void*>(intrinsic), width, height);
        return status::kInvalidParameter;
    }
    const double fx = intrinsic[0], cx = intrinsic[2], fy = intrinsic[4], cy = intrinsic[5];
    if (fx == 0.0 || fy == 0.0 || !std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(cx) ||
        !std::isfinite(cy)) {
        LOG_PRINTF("fx:%f fy:%f cx:%f cy:%f give no point cloud table.", fx, fy, cx, cy);
        return status::kInvalidParameter;
    }
    // Finiteness is checked only for a non-ideal lens, so a null distortion pointer never reaches
    // IsFinite.
    const bool lens = !lensmodel::IsIdeal(distortion);
    if (lens && !lensmodel::IsFinite(distortion)) {
        LOG_PRINTF("distortion that is not finite gives no point cloud table.");
        return status::kInvalidParameter;
    }
    m_columnFactor.resize(static_cast<size_t>(width));
    m_rowFactor.resize(static_cast<size_t>(height));
    for (int x = 0; x < width; ++x) {
        // Example: cx 319.5 and fx 500 give column 0 the factor -0.639 and column 639 the factor
        // +0.639.
        m_columnFactor[static_cast<size_t>(x)] = (x - cx) / fx;
    }
    for (int y = 0; y < height; ++y) {
        m_rowFactor[static_cast<size_t>(y)] = (y - cy) / fy;
    }
    m_pixelFactor.clear();
    if (lens) {
        // Two doubles per pixel in row order. The separable factors computed above serve as the
        // distorted coordinates fed to Undistort.
        m_pixelFactor.resize(2 * static_cast<size_t>(width) * height);
        double* factor = m_pixelFactor.data();
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x, factor += 2) {
                lensmodel::Undistort(distortion, m_columnFactor[static_cast<size_t>(x)],
                                     m_rowFactor[static_cast<size_t>(y)], factor[0], factor[1]);
            }
        }
    }
    m_tableWidth = width;
    m_tableHeight = height;
    return 0;
}

int PointCloudTable::Convert(const Frame* frame, int width, int height, Vector3f* out) const {
    if (frame == nullptr || frame->data == nullptr) {
        return status::kNoFrameData;
    }
    if (out == nullptr) {
        return status::kNullArgument;
    }
    // The byte count of a width x height frame of uint16 depths. A longer frame is accepted, and
    // only these bytes are read.
    const size_t bytes = 2 * static_cast<size_t>(width) * height;
    if (frame->frameType != FRAME_DEPTH || frame->width != width || frame->height != height || frame->length < bytes) {
        LOG_PRINTF("frameType:%d width:%d height:%d length:%u is invalid.", static_cast<int>(frame->frameType),
                   frame->width, frame->height, frame->length);
        return status::kInvalidParameter;
    }
    // The frame checks run before the lock is taken; the lock then keeps Build from resizing the
    // vectors while they are read.
    std::lock_guard<std::mutex> guard(m_tableMutex);
    if (m_tableWidth != width || m_tableHeight != height) {
        LOG_PRINTF("no point cloud table for %dx%d.", width, height);
        return status::kInternal;
    }
    if (!m_pixelFactor.empty()) {
        ConvertPerPixel(frame->data, static_cast<size_t>(width) * height, out);
        return 0;
    }
    const uint8_t* row = frame->data;
    // Each row advances the source by 2 * width bytes and writes width points starting at out + y
    // * width.
    for (int y = 0; y < height; ++y, row += 2 * static_cast<size_t>(width)) {
        const double rowFactor = m_rowFactor[static_cast<size_t>(y)];
        const double* __restrict columnFactor = m_columnFactor.data();
        Vector3f* __restrict points = out + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            const double depth = ValidDepth(row, static_cast<size_t>(x));
            // Adding +0 turns the -0 of a negative factor times an invalid pixel into +0 and
            // leaves every other value as it is.
            points[x].x = static_cast<float>(columnFactor[x] * depth) + 0.0f;
            points[x].y = static_cast<float>(rowFactor * depth) + 0.0f;
            points[x].z = static_cast<float>(depth);
        }
    }
    return 0;
}

void PointCloudTable::ConvertPerPixel(const uint8_t* pixels, size_t count, Vector3f* out) const {
    const double* __restrict factor = m_pixelFactor.data();
    for (size_t i = 0; i < count; ++i) {
        const double depth = ValidDepth(pixels, i);
        // +0 as in the separable loop: an invalid pixel is (+0, +0, +0).
        out[i].x = static_cast<float>(factor[2 * i] * depth) + 0.0f;
        out[i].y = static_cast<float>(factor[2 * i + 1] * depth) + 0.0f;
        out[i].z = static_cast<float>(depth);
    }
}
