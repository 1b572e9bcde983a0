#include <gtest/gtest.h>

#include <utility>

#include "PageBuffer.h"
#include "Residency.h"

namespace {

// ---- the buffer itself ----

TEST(PageBuffer, ReservesWithoutTakingPages) {
    const size_t bytes = 4945925;
    PageBuffer buffer(bytes);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.size(), bytes);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % PageSize(), 0u);
    EXPECT_EQ(ResidentPages(buffer.data(), bytes), 0u);
    buffer.data()[bytes - 1] = 7;  // the last byte is the buffer's own
    EXPECT_EQ(ResidentPages(buffer.data(), bytes), 1u);
    EXPECT_TRUE(AllEqual(buffer.data(), buffer.data() + bytes - 1, 0));
}

TEST(PageBuffer, EmptyAndMovedFromBuffersHoldNothing) {
    PageBuffer none(0);
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.size(), 0u);

    PageBuffer first(100);
    uint8_t* const data = first.data();
    data[0] = 1;
    PageBuffer second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(second.data(), data);
    EXPECT_EQ(second.size(), 100u);
    PageBuffer third(10);
    third = std::move(second);
    EXPECT_EQ(third.data(), data);
    EXPECT_EQ(third.data()[0], 1);
}

TEST(PageBufferDeathTest, AWritePastTheLastPageFaults) {
    const size_t bytes = 2 * PageSize();  // ends on a page boundary: the next byte is the guard's
    PageBuffer buffer(bytes);
    volatile uint8_t* past = buffer.data() + bytes;
    EXPECT_DEATH(*past = 1, "");
}

// Between the buffer's end and its guard page lie bytes of the last page that nothing may use;
// the address-sanitizer build reports a read of them as a neighbour's heap block would be.
TEST(PageBufferDeathTest, TheAddressSanitizerSeesAReadPastTheEnd) {
#if defined(__SANITIZE_ADDRESS__)
    PageBuffer buffer(100);
    volatile const uint8_t* past = buffer.data() + 100;
    EXPECT_DEATH(static_cast<void>(*past), "use-after-poison");
#else
    GTEST_SKIP() << "only the address-sanitizer build marks the bytes";
#endif
}

}  // namespace
