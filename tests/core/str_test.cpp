/*
 * Table-driven tests pin down three helpers: str_get_word copies the text before the first space
 * into a buffer of a given size, str_get_char_index finds the zero-based nth occurrence of a
 * character, and degrees_to_radians converts to float. Only ' ' ends a word, so a tab stays inside
 * it.
 */
#include "core/etc.h"
#include "core/str.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct word_case {
    const char* src;
    int size;
    int result;
    const char* word;
};

TEST(StrGetWord, CopiesUpToTheFirstSpaceWithinTheBuffer) {
    const word_case cases[] = {
        {"prop crate pos 1 2 3", 64, 4, "prop"},
        {" leading space", 64, 0, ""},
        {"", 64, 0, ""},
        {"tab\tis part", 64, 6, "tab\tis"},
        {"single", 64, 6, "single"},
        {"exact", 6, 5, "exact"}, // five characters and the terminator fit
        {"toolong", 6, -1, ""},   // one more than fits is refused, not cut
        {"x", 1, -1, ""},
    };
    for (const word_case& c : cases) {
        // Starting from "untouched" proves that even empty and refused words leave a terminated
        // empty string.
        char dst[64] = "untouched";
        EXPECT_EQ(str_get_word(dst, static_cast<std::size_t>(c.size), c.src), c.result) << c.src;
        EXPECT_STREQ(dst, c.word) << c.src;
    }
}

TEST(StrGetWord, NeverWritesPastTheGivenSize) {
    char buffer[8];
    // The '#' fill shows that bytes from index 4 on stay unwritten after a refused copy.
    std::fill(std::begin(buffer), std::end(buffer), '#');
    EXPECT_EQ(str_get_word(buffer, 4, "abcdefgh"), -1);
    EXPECT_EQ(std::string(buffer + 4, 4), "####");
}

// "1 2 3 rot" holds three spaces, so n=3 asks for a fourth one and gets -1.
TEST(StrGetCharIndex, FindsTheNthOccurrence) {
    struct {
        const char* str;
        char c;
        int n;
        int result;
    } const cases[] = {
        {"1 2 3 rot", ' ', 0, 1}, {"1 2 3 rot", ' ', 2, 5}, {"1 2 3 rot", ' ', 3, -1},
        {"", ' ', 0, -1},         {"aaa", 'a', 2, 2},       {"abc", 'z', 0, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(str_get_char_index(c.str, c.c, c.n), c.result) << c.str << " n=" << c.n;
    }
}

TEST(DegreesToRadians, RoundsTheDoubleResultToTheNearestFloat) {
    EXPECT_EQ(degrees_to_radians(180.0f), static_cast<float>(M_PI));
    EXPECT_EQ(degrees_to_radians(90.0f), static_cast<float>(M_PI / 2));
    EXPECT_EQ(degrees_to_radians(0.0f), 0.0f);
    EXPECT_EQ(degrees_to_radians(-45.0f), static_cast<float>(-M_PI / 4));
}

} // namespace
