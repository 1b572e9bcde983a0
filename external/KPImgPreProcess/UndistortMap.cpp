/*
 * Builds, for one camera, lens and image size, a table of where each corrected pixel lies in the
 * captured image, then lets the resample kernels use it. The constructor maps each corrected pixel
 * through the lens model and the same K into captured pixels. It stores a nearest index, a
 * top-left index and packed 1/256 weights for that pixel. Apply picks nearest or bilinear
 * sampling, and derives sample size and channel count from the element type.
 */
#include "UndistortMap.h"

#include <algorithm>
#include <cmath>

namespace kpimg {

namespace {

constexpr int kWeightBits = 8;
constexpr uint32_t kWeightOne = 1u << kWeightBits;

// Splits a source coordinate in [0, size - 1] into a left pixel with a right neighbour
// inside the image and the weight of that neighbour.
void Split(double position, int size, int32_t& base, uint16_t& weight) {
    // Capping base at size - 2 keeps base + 1 inside the image: at position = size - 1 the base is
    // size - 2 and the weight is 256, a full step onto the last pixel.
    base = std::min(static_cast<int32_t>(position), size - 2);
    weight = static_cast<uint16_t>(std::lround((position - base) * kWeightOne));
}

// 8UC3 gives 1 byte times 3 channels, 16U 2 bytes times 1, and 8U 1 times 1.
int BytesOf(ALG_ElemType type) { return type == ALG_ELEM_16U ? 2 : 1; }
int ChannelsOf(ALG_ElemType type) { return type == ALG_ELEM_8UC3 ? 3 : 1; }

}  // namespace

UndistortMap::UndistortMap(const PinholeCamera& camera, const LensDistortion& distortion, int width, int height)
    : m_camera(camera), m_distortion(distortion), m_width(width), m_height(height) {
    const size_t count = static_cast<size_t>(width) * height;
    m_nearest.resize(count);
    m_topLeft.resize(count);
    m_weights.resize(count);
    size_t at = 0;
    for (int v = 0; v < height; ++v) {
        // Normalised coordinates of the corrected pixel; Distort then says where the lens imaged
        // that ray.
        const double yn = (v - camera.cy) / camera.fy;
        for (int u = 0; u < width; ++u, ++at) {
            const double xn = (u - camera.cx) / camera.fx;
            double xd, yd;
            distortion.Distort(xn, yn, xd, yd);
            const double xs = camera.fx * xd + camera.cx;
            const double ys = camera.fy * yd + camera.cy;
            // Inside a captured pixel's area; also false for NaN.
            if (!(xs >= -0.5 && xs < width - 0.5 && ys >= -0.5 && ys < height - 0.5)) {
                m_nearest[at] = kOutside;
                m_topLeft[at] = 0;
                m_weights[at] = kOutsideWeights;
                continue;
            }
            int32_t x0, y0;
            uint16_t wx, wy;
            // Clamping puts places in the outer half-pixel border onto the edge pixels, so they
            // take edge values instead of 0.
            Split(std::clamp(xs, 0.0, width - 1.0), width, x0, wx);
            Split(std::clamp(ys, 0.0, height - 1.0), height, y0, wy);
            m_topLeft[at] = y0 * width + x0;
            // wx goes in the low 16 bits and wy in the high: wx 128 and wy 64 give 0x00400080.
            m_weights[at] = uint32_t{wx} | uint32_t{wy} << 16;
            // The block's pixel whose area holds the place: a weight of a half or more moves on.
            m_nearest[at] = m_topLeft[at] + (wx * 2 >= kWeightOne ? 1 : 0) + (wy * 2 >= kWeightOne ? width : 0);
        }
    }
}

bool UndistortMap::IsFor(const PinholeCamera& camera, const LensDistortion& distortion, int width, int height) const {
    return m_camera == camera && m_distortion == distortion && m_width == width && m_height == height;
}

UndistortMap::Tap UndistortMap::TapAt(size_t pixel) const {
    // Outside is read from m_nearest, since an outside pixel's m_topLeft of 0 looks like a real
    // index.
    if (m_nearest[pixel] == kOutside) return Tap{-1, 0, 0};
    const uint32_t weights = m_weights[pixel];
    return Tap{m_topLeft[pixel], static_cast<uint16_t>(weights & 0xFFFF), static_cast<uint16_t>(weights >> 16)};
}

ResampleTable UndistortMap::Table() const {
    return ResampleTable{m_nearest.data(), m_topLeft.data(), m_weights.data(), m_nearest.size(), m_width};
}

void UndistortMap::Apply(const uint8_t* source, uint8_t* target, ALG_ElemType type, Sampling sampling,
                         ResampleIsa isa) const {
    if (sampling == Sampling::Nearest) {
        ResampleNearest(Table(), BytesOf(type), ChannelsOf(type), source, target, isa);
    } else {
        ResampleBilinear(Table(), BytesOf(type), ChannelsOf(type), source, target, isa);
    }
}

}  // namespace kpimg
