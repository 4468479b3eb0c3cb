#include "core/ratelog.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string suffix(int64_t held) {
    char out[40];
    ratelog_suffix(held, out, sizeof out);
    return out;
}

TEST(Ratelog, AtMostOneLineASecondAndTheRestCounted) {
    ratelog r;
    int64_t held = -1;
    // The first occurrence is printed at once; a batch of 1023 more tells 1022 of them.
    EXPECT_TRUE(ratelog_take(&r, 1000, 1, &held));
    EXPECT_EQ(held, 0);
    EXPECT_FALSE(ratelog_take(&r, 1200, 1024, &held));
    EXPECT_FALSE(ratelog_take(&r, 1999, 5, &held));
    EXPECT_EQ(ratelog_flush(&r, 1500, false), 0) << "not yet a second since the line";
    // A second after the line, the next occurrence prints and tells the 1029 held back.
    EXPECT_TRUE(ratelog_take(&r, 2000, 1, &held));
    EXPECT_EQ(held, 1029);
    // Held occurrences are told by a flush once due, or at once when forced (a connection
    // that ends), and only once.
    EXPECT_FALSE(ratelog_take(&r, 2100, 7, &held));
    EXPECT_EQ(ratelog_flush(&r, 2500, false), 0);
    EXPECT_EQ(ratelog_flush(&r, 2500, true), 7);
    EXPECT_EQ(ratelog_flush(&r, 9000, true), 0);
}

TEST(Ratelog, SuffixesGroupTheDigits) {
    const struct {
        int64_t held;
        const char* text;
    } cases[] = {{0, ""},
                 {1, " (and 1 more)"},
                 {999, " (and 999 more)"},
                 {1000, " (and 1,000 more)"},
                 {262143, " (and 262,143 more)"},
                 {1234567890123, " (and 1,234,567,890,123 more)"}};
    for (const auto& c : cases) {
        EXPECT_EQ(suffix(c.held), c.text) << c.held;
    }
    char tiny[8];
    ratelog_suffix(262143, tiny, sizeof tiny);
    EXPECT_EQ(std::string(tiny), " (and 2") << "cut to the buffer, never past it";
}

} // namespace
