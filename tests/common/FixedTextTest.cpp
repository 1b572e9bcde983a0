#include <gtest/gtest.h>

#include <string>

#include "FixedText.h"

namespace {

// A shorter text over a longer one leaves nothing of the longer behind its end; a text that
// does not fit is cut and still terminated.
TEST(FixedText, CopyFieldCutsToFitAndZeroesTheRest) {
    struct Case {
        const char* before;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"", "127.0.0.2", "127.0.0.2"},
        {"192.168.100.200", "10.0.0.1", "10.0.0.1"},
        {"10.0.0.1", "", ""},
        {"", "255.255.255.255.1", "255.255.255.25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char field[15];
        fixedtext::CopyField(field, c.before);
        fixedtext::CopyField(field, c.text);
        EXPECT_EQ(std::string(field), c.expected);
        for (size_t i = std::string(c.expected).size(); i < sizeof field; ++i) EXPECT_EQ(field[i], '\0') << i;
    }
}

}  // namespace
