/*
 * Keeps the calibration under one mutex and derives a working matrix from a copy of it, so
 * AdjustIntrinsic runs without holding the lock.
 */
#include "ToFIntrinsics.h"

#include <algorithm>

ToFIntrinsics::ImageSize ToFIntrinsics::SizeFor(bool binned) {
    // Binning halves both sides. For example, Packed() of 320 by 240 is (240 << 16) | 320 =
    // 15728960.
    return binned ? ImageSize{320, 240} : ImageSize{640, 480};
}

void ToFIntrinsics::Set(const double* intrinsic, const double* distortion) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller must supply at least 9 intrinsic and 8 distortion values.
    std::copy_n(intrinsic, m_intrinsic.size(), m_intrinsic.begin());
    std::copy_n(distortion, m_distortion.size(), m_distortion.begin());
    m_set = true;
}

bool ToFIntrinsics::IsSet() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

ToFIntrinsics::Distortion ToFIntrinsics::GetDistortion() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_distortion;
}

ToFIntrinsics::Matrix ToFIntrinsics::Working(bool binned, APIImgPreProcess* adjust) const {
    Matrix matrix;
    Distortion distortion;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        matrix = m_intrinsic;
        distortion = m_distortion;
    }
    // For example, a cx of 320 becomes 160.
    if (binned) {
        // fx, cx, fy, cy of the row-ordered matrix.
        for (int at : {0, 2, 4, 5}) {
            matrix[at] *= 0.5;
        }
    }
    if (adjust != nullptr) {
        // The distortion passed here is a local copy; only the returned matrix carries the
        // adjustment out.
        adjust->AdjustIntrinsic(matrix.data(), distortion.data(), SizeFor(binned).Packed());
    }
    return matrix;
}
