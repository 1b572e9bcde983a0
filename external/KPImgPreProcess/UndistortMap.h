#pragma once
#include <cstdint>
#include <vector>

#include "APIImgPreProcess.h"
#include "LensDistortion.h"
#include "PinholeCamera.h"
#include "ResampleKernels.h"

namespace kpimg {

// For every pixel of the corrected image, where the lens put it in the captured image. The
// corrected image is seen through the same camera matrix as the captured one; pixels the
// lens never saw stay 0. Built once per camera, lens and image size.
class UndistortMap {
public:
    enum class Sampling {
        Nearest,   // keeps source values (depth: blending across an edge invents depths)
        Bilinear,  // smooth images (IR, colour)
    };

    // Top-left source pixel of a corrected pixel and the weights, in 1/256, of its right and
    // lower neighbours; index -1 when the pixel falls outside the captured image.
    struct Tap {
        int32_t index;
        uint16_t wx;
        uint16_t wy;
    };

    // The image must be at least 2 by 2.
    UndistortMap(const PinholeCamera& camera, const LensDistortion& distortion, int width, int height);

    bool IsFor(const PinholeCamera& camera, const LensDistortion& distortion, int width, int height) const;

    // The tap of corrected pixel `pixel` (row order).
    Tap TapAt(size_t pixel) const;

    // Writes the corrected image of `source` (this map's size, 8-bit, 16-bit or 24-bit) to
    // `target`, another buffer of the same size. `source` is readable for kSourcePadding bytes
    // beyond its pixels: the vector builds read whole words.
    void Apply(const uint8_t* source, uint8_t* target, ALG_ElemType type, Sampling sampling,
               ResampleIsa isa = BestResampleIsa()) const;

private:
    ResampleTable Table() const;

    PinholeCamera m_camera;
    LensDistortion m_distortion;
    int m_width;
    int m_height;
    // Per corrected pixel, in row order (see ResampleTable).
    std::vector<int32_t> m_nearest;
    std::vector<int32_t> m_topLeft;
    std::vector<uint32_t> m_weights;
};

}  // namespace kpimg
