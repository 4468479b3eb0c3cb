/*
 * Checks vec2_from_string: it reads two whitespace-separated numbers, ignores anything after them,
 * and writes nothing unless both parse.
 */
#include "math/vec2.h"

#include <gtest/gtest.h>

#include <vector>

TEST(Vec2, FromString) {
    struct Case {
        const char* text;
        vec2 expected;
    };
    const vec2 before{3.0f, 4.0f};
    const std::vector<Case> cases = {
        {"0.25 -0.75", {0.25f, -0.75f}},
        {"  1e1\t-2", {10.0f, -2.0f}},
        {"1 2 3", {1.0f, 2.0f}},
        {"0.5 0.5\r\n", {0.5f, 0.5f}},
        // A single number or none: the destination keeps what it held.
        {"0.5", before},
        {"0.5 x", before},
        {"x 0.5", before},
        {"", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text=\"" << c.text << "\"");
        vec2 v = before;
        vec2_from_string(&v, c.text);
        EXPECT_EQ(v.x, c.expected.x);
        EXPECT_EQ(v.y, c.expected.y);
    }
}
