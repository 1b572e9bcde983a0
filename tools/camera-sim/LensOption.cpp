#include "LensOption.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace camsim {

namespace {

constexpr size_t kLeastCoefficients = 4;  // k1, k2, p1, p2

// One whole field as a finite number; strtod alone would skip leading blanks and stop early.
std::optional<double> Coefficient(const std::string& field) {
    if (field.empty() || std::isspace(static_cast<unsigned char>(field[0]))) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    if (end != field.c_str() + field.size() || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

std::optional<LensCoefficients> ParseLens(const std::string& text) {
    LensCoefficients lens{};
    size_t count = 0;
    size_t pos = 0;
    for (;;) {
        const size_t comma = text.find(',', pos);
        const std::string field = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        const std::optional<double> value = Coefficient(field);
        if (!value || count == lens.size()) return std::nullopt;
        lens[count++] = *value;
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    if (count < kLeastCoefficients) return std::nullopt;
    return lens;
}

}  // namespace camsim
