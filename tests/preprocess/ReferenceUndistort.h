#pragma once
#include <cstdint>
#include <vector>

#include "APIImgPreProcess.h"
#include "UndistortMap.h"

namespace preproc_test {

// The undistortion loop as the library first had it: one tap per pixel, a branch per pixel,
// the image copied and then resampled into its own buffer. Kept as the reference the fast
// loops must equal bit for bit, and as the "before" of the benchmark.
class ReferenceUndistort {
public:
    // The taps of `map`, which is for images of width x height.
    ReferenceUndistort(const kpimg::UndistortMap& map, int width, int height);

    // Undistorts `image` in place, as the library's operations do.
    void Apply(PreProcImage& image, kpimg::UndistortMap::Sampling sampling) const;

private:
    template <typename Sample, int Channels>
    void Resample(const uint8_t* source, uint8_t* target, kpimg::UndistortMap::Sampling sampling) const;

    int m_width;
    std::vector<kpimg::UndistortMap::Tap> m_taps;
    mutable std::vector<uint8_t> m_copy;
};

}  // namespace preproc_test
