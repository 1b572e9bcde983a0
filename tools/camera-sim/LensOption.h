// The lens distortion a simulated camera reports in its calibration replies.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace camsim {

// k1, k2, p1, p2, k3, k4, k5, k6: the eight coefficients a calibration carries.
using LensCoefficients = std::array<double, 8>;

// "K1,K2,P1,P2[,K3[,K4[,K5[,K6]]]]": four to eight finite decimal numbers separated by commas;
// those left out are 0. Empty for any other text.
std::optional<LensCoefficients> ParseLens(const std::string& text);

}  // namespace camsim
