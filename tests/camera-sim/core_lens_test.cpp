/*
 * Checks ParseLens against a table of texts, where each case says whether the text must parse and,
 * if so, which eight coefficients must result.
 */
#include <gtest/gtest.h>

#include <string>

#include "LensOption.h"

namespace camsim {
namespace {

struct LensCase {
    const char* text;
    bool valid;
    LensCoefficients lens;
};

TEST(LensOption, FourToEightFiniteNumbers) {
    // Accepted rows show shorter lists padded with zeros. Refused rows cover wrong counts, empty
    // fields, spaces, non-numbers, inf, nan, a value that overflows a double and a wrong
    // separator.
    const LensCase cases[] = {
        {"0.3,-0.12,0.05,0.001", true, {0.3, -0.12, 0.05, 0.001, 0, 0, 0, 0}},
        {"0.3,-0.12,0.05,0.001,-0.0005", true, {0.3, -0.12, 0.05, 0.001, -0.0005, 0, 0, 0}},
        {"1,2,3,4,5,6,7,8", true, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"+1e-3,0,0,-2E2", true, {1e-3, 0, 0, -200, 0, 0, 0, 0}},
        {"0,0,0,0", true, {}},
        {"", false, {}},
        {"0.1,0,0", false, {}},
        {"1,2,3,4,5,6,7,8,9", false, {}},
        {"0.1,,0,0", false, {}},
        {"0.1,0,0,0,", false, {}},
        {",0.1,0,0,0", false, {}},
        {"0.1, 0,0,0", false, {}},
        {"0.1,0,0,0 ", false, {}},
        {"0.1,x,0,0", false, {}},
        {"0.1,0,0,inf", false, {}},
        {"0.1,0,0,nan", false, {}},
        {"0.1,0,0,1e999", false, {}},
        {"0.1;0;0;0", false, {}},
    };
    for (const LensCase& c : cases) {
        const auto lens = ParseLens(c.text);
        EXPECT_EQ(lens.has_value(), c.valid) << '"' << c.text << '"';
        // Values are compared only when both sides expect a result, so a validity mismatch is
        // reported once, above, and an empty optional is never dereferenced.
        if (lens && c.valid) {
            EXPECT_EQ(*lens, c.lens) << c.text;
        }
    }
}

}  // namespace
}  // namespace camsim
