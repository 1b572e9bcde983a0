#pragma once
#include <array>

namespace testsupport {

// The rational lens model (k1, k2, p1, p2, k3, k4, k5, k6) written out for the tests,
// independently of the code under test: where the lens puts the ideal normalised point (x, y).
inline void DistortReference(const std::array<double, 8>& d, double x, double y, double& xd, double& yd) {
    const double r2 = x * x + y * y;
    const double radial =
        (1 + d[0] * r2 + d[1] * r2 * r2 + d[4] * r2 * r2 * r2) / (1 + d[5] * r2 + d[6] * r2 * r2 + d[7] * r2 * r2 * r2);
    xd = x * radial + 2 * d[2] * x * y + d[3] * (r2 + 2 * x * x);
    yd = y * radial + d[2] * (r2 + 2 * y * y) + 2 * d[3] * x * y;
}

}  // namespace testsupport
