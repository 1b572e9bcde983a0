/*
 * Evaluates the calibration's rational lens model in both directions. Distort maps an ideal
 * normalised point to where the lens puts it, and Undistort inverts that by repeatedly adding the
 * residual between the target and Distort of the current guess. IsIdeal accepts null as "no
 * distortion", while IsFinite and both mappings read all kCoefficients entries and need a non-null
 * array.
 */
#include "LensModel.h"

#include <cmath>

namespace lensmodel {

namespace {

// Enough for every lens a camera carries: each pass shrinks the error by the lens's
// distortion gradient, far below 1 inside the image.
constexpr int kIterations = 50;
constexpr double kConverged = 1e-15;

}  // namespace

bool IsIdeal(const double* c) {
    if (c == nullptr) return true;
    for (int i = 0; i < kCoefficients; ++i) {
        if (c[i] != 0.0) return false;
    }
    return true;
}

bool IsFinite(const double* c) {
    for (int i = 0; i < kCoefficients; ++i) {
        if (!std::isfinite(c[i])) return false;
    }
    return true;
}

void Distort(const double* c, double x, double y, double& xd, double& yd) {
    const double r2 = x * x + y * y;
    const double r4 = r2 * r2;
    const double r6 = r4 * r2;
    // The numerator uses k1, k2, k3 (c[0], c[1], c[4]) and the denominator uses k4, k5, k6 (c[5],
    // c[6], c[7]); with all of them 0 the radial factor is exactly 1.
    const double radial = (1.0 + c[0] * r2 + c[1] * r4 + c[4] * r6) / (1.0 + c[5] * r2 + c[6] * r4 + c[7] * r6);
    xd = x * radial + 2.0 * c[2] * x * y + c[3] * (r2 + 2.0 * x * x);
    yd = y * radial + c[2] * (r2 + 2.0 * y * y) + 2.0 * c[3] * x * y;
}

void Undistort(const double* c, double xd, double yd, double& x, double& y) {
    x = xd;
    y = yd;
    for (int i = 0; i < kIterations; ++i) {
        double dx, dy;
        Distort(c, x, y, dx, dy);
        const double ex = xd - dx, ey = yd - dy;
        x += ex;
        y += ey;
        // Convergence is tested after the step is applied, so the result includes the last
        // correction; after kIterations passes without convergence the latest estimate is
        // returned.
        if (std::fabs(ex) < kConverged && std::fabs(ey) < kConverged) return;
    }
}

}  // namespace lensmodel
