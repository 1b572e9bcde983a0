#pragma once

// The rational lens model of the calibration: k1, k2, p1, p2, k3, k4, k5, k6 in this order,
// on normalised image coordinates ((u - cx) / fx, (v - cy) / fy).
namespace lensmodel {

constexpr int kCoefficients = 8;

// Null or all coefficients 0: the image has no distortion.
bool IsIdeal(const double* coefficients);
bool IsFinite(const double* coefficients);

// Where the lens puts the ideal point (x, y).
void Distort(const double* coefficients, double x, double y, double& xd, double& yd);

// The ideal point the lens put at (xd, yd), by fixed-point iteration from (xd, yd) itself.
void Undistort(const double* coefficients, double xd, double yd, double& x, double& y);

}  // namespace lensmodel
