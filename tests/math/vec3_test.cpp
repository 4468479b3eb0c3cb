/*
 * Tests the vec3 functions against hand-worked results, mostly with a tolerance of 0. It also pins
 * down float behaviour: IEEE division by zero, the summation order in dot, length squared in
 * double while normalize sums in single precision, and NaN from normalising a zero vector. It also
 * covers colour conversion from 0..255 values and from packed integers, and parsing three numbers
 * from text.
 */
#include "math/vec3.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

void expect_all_nan(vec3 v) {
    EXPECT_TRUE(std::isnan(v.x));
    EXPECT_TRUE(std::isnan(v.y));
    EXPECT_TRUE(std::isnan(v.z));
}

} // namespace

TEST(Vec3, ComponentWiseArithmetic) {
    const vec3 a{1.0f, -2.0f, 6.0f};
    const vec3 b{4.0f, 0.5f, -3.0f};
    EXPECT_VEC3_NEAR(vec3_zero(), vec3{0.0f, 0.0f, 0.0f}, 0);
    EXPECT_VEC3_NEAR(vec3_add(a, b), vec3{5.0f, -1.5f, 3.0f}, 0);
    EXPECT_VEC3_NEAR(vec3_subtract(a, b), vec3{-3.0f, -2.5f, 9.0f}, 0);
    EXPECT_VEC3_NEAR(vec3_multiply(a, b), vec3{4.0f, -1.0f, -18.0f}, 0);
    // Component by component: 1 / 4, -2 / 0.5 and 6 / -3.
    EXPECT_VEC3_NEAR(vec3_divide(a, b), vec3{0.25f, -4.0f, -2.0f}, 0);
    EXPECT_VEC3_NEAR(vec3_multiply_float(a, -2.0f), vec3{-2.0f, 4.0f, -12.0f}, 0);
    EXPECT_VEC3_NEAR(vec3_divide_float(a, 2.0f), vec3{0.5f, -1.0f, 3.0f}, 0);
}

TEST(Vec3, DivideFloatDividesEachComponentInsteadOfUsingAReciprocal) {
    // 9 * (1 / 10) rounds to a different float than 9 / 10.
    EXPECT_VEC3_NEAR(vec3_divide_float(vec3{9.0f, 9.0f, 9.0f}, 10.0f), vec3{0.9f, 0.9f, 0.9f}, 0);
}

TEST(Vec3, DivisionByZeroFollowsIeee) {
    // 1 / 0 and -1 / 0 give signed infinities, and 0 / 0 gives NaN.
    const vec3 q = vec3_divide(vec3{1.0f, -1.0f, 0.0f}, vec3_zero());
    EXPECT_EQ(q.x, INFINITY);
    EXPECT_EQ(q.y, -INFINITY);
    EXPECT_TRUE(std::isnan(q.z));
    EXPECT_EQ(vec3_divide_float(vec3{2.0f, 0.0f, 0.0f}, 0.0f).x, INFINITY);
}

TEST(Vec3, DotSumsInComponentOrder) {
    // 4 - 10 + 18 = 12.
    EXPECT_EQ(vec3_dot(vec3{1.0f, 2.0f, 3.0f}, vec3{4.0f, -5.0f, 6.0f}), 12.0f);
    // (1e8 + 1) rounds back to 1e8 before -1e8 is added: summing in another order gives 1.
    EXPECT_EQ(vec3_dot(vec3{1e8f, 1.0f, -1e8f}, vec3{1.0f, 1.0f, 1.0f}), 0.0f);
}

TEST(Vec3, CrossProduct) {
    struct Case {
        vec3 a;
        vec3 b;
        vec3 expected;
    };
    // The cases check right-handedness: x cross y is z, and swapping the operands negates it. For
    // (1, 2, 3) x (4, 5, 6) the result is (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3), and
    // parallel vectors give zero.
    const std::vector<Case> cases = {
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},
        {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},   {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}}, {{2, 2, 2}, {2, 2, 2}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "a=(" << c.a.x << "," << c.a.y << "," << c.a.z << ")");
        EXPECT_VEC3_NEAR(vec3_cross(c.a, c.b), c.expected, 0);
    }
}

TEST(Vec3, LengthsAndDistance) {
    EXPECT_EQ(vec3_len2(vec3{1.0f, 2.0f, 2.0f}), 9.0f);
    EXPECT_EQ(vec3_length(vec3{1.0f, 2.0f, 2.0f}), 3.0f);
    EXPECT_EQ(vec3_length(vec3{0.0f, -3.0f, 4.0f}), 5.0f);
    EXPECT_EQ(vec3_length(vec3_zero()), 0.0f);
    // The difference (3, 4, 0) has length 5 in either order.
    EXPECT_EQ(vec3_distance(vec3{1.0f, 2.0f, 3.0f}, vec3{4.0f, 6.0f, 3.0f}), 5.0f);
    EXPECT_EQ(vec3_distance(vec3{4.0f, 6.0f, 3.0f}, vec3{1.0f, 2.0f, 3.0f}), 5.0f);
}

TEST(Vec3, LengthSquaresInDoubleWhileNormalizeSumsInSingle) {
    // 1e20 squared overflows a float but not a double.
    const vec3 big{1e20f, 0.0f, 0.0f};
    // 1e40 fits in a double, and its square root rounds back to exactly 1e20f.
    EXPECT_EQ(vec3_length(big), 1e20f);
    EXPECT_EQ(vec3_distance(vec3_zero(), big), 1e20f);
    EXPECT_EQ(vec3_len2(big), INFINITY);
    // normalize's single-precision sum is infinite, so the components collapse to 0 ...
    EXPECT_VEC3_NEAR(vec3_normalize(big), vec3{0.0f, 0.0f, 0.0f}, 0);
    // ... while set_length divides by the double-precision length.
    vec3 v = big;
    // Scales by 2 / 1e20 using the length taken in double.
    vec3_set_length(&v, 2.0f);
    EXPECT_VEC3_NEAR(v, vec3{2.0f, 0.0f, 0.0f}, 0);
}

TEST(Vec3, NormalizeAndSetLength) {
    // 0.6 and 0.8 are not exact in binary, so FLOAT_EQ's few ULPs are allowed; 7 divided by 7 is
    // exact.
    EXPECT_VEC3_FLOAT_EQ(vec3_normalize(vec3{3.0f, 0.0f, 4.0f}), vec3{0.6f, 0.0f, 0.8f});
    EXPECT_VEC3_NEAR(vec3_normalize(vec3{0.0f, -7.0f, 0.0f}), vec3{0.0f, -1.0f, 0.0f}, 0);
    vec3 v{0.0f, 3.0f, 4.0f};
    vec3_set_length(&v, 10.0f);
    EXPECT_VEC3_FLOAT_EQ(v, vec3{0.0f, 6.0f, 8.0f});
    vec3 w{1.0f, 1.0f, 1.0f};
    // A target length of 0 on a nonzero vector yields exact zeros.
    vec3_set_length(&w, 0.0f);
    EXPECT_VEC3_NEAR(w, vec3_zero(), 0);
}

TEST(Vec3, ZeroLengthGivesNan) {
    // Each component is 0 divided by a zero length.
    expect_all_nan(vec3_normalize(vec3_zero()));
    vec3 v = vec3_zero();
    vec3_set_length(&v, 5.0f);
    expect_all_nan(v);
}

TEST(Vec3, RgbClampDividesWithoutClamping) {
    struct Case {
        vec3 in;
        vec3 expected;
    };
    // Each component is divided by 255 and nothing is clamped, so 510 gives 2 and -255 gives -1.
    const std::vector<Case> cases = {
        {{255, 128, 0}, {1.0f, 128.0f / 255.0f, 0.0f}},
        {{510, 0, 0}, {2.0f, 0.0f, 0.0f}},
        {{-255, 51, 765}, {-1.0f, 0.2f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "in.x=" << c.in.x);
        EXPECT_VEC3_NEAR(vec3_rgb_clamp(c.in), c.expected, 0);
    }
}

TEST(Vec3, HexToRgb) {
    struct Case {
        int32_t hex;
        vec3 expected;
    };
    // The low three bytes give red, green and blue, each over 255, and the high byte is dropped.
    const std::vector<Case> cases = {
        {0xfc0036, {252.0f / 255.0f, 0.0f, 54.0f / 255.0f}},
        {0x63e0f9, {99.0f / 255.0f, 224.0f / 255.0f, 249.0f / 255.0f}},
        {0xa6fc44, {166.0f / 255.0f, 252.0f / 255.0f, 68.0f / 255.0f}},
        {0x000000, {0.0f, 0.0f, 0.0f}},
        {0xffffff, {1.0f, 1.0f, 1.0f}},
        // The top byte is ignored, also when it makes the integer negative.
        {-1, {1.0f, 1.0f, 1.0f}},
        {0x12fc0036, {252.0f / 255.0f, 0.0f, 54.0f / 255.0f}},
        {static_cast<int32_t>(0x80a6fc44u), {166.0f / 255.0f, 252.0f / 255.0f, 68.0f / 255.0f}},
        {static_cast<int32_t>(0xff000001u), {0.0f, 0.0f, 1.0f / 255.0f}},
    };
    for (const Case& c : cases) {
        // Printed as unsigned so that a negative input shows its bits.
        SCOPED_TRACE(testing::Message() << std::hex << "hex=0x" << static_cast<uint32_t>(c.hex));
        EXPECT_VEC3_NEAR(vec3_hex_to_rgb(c.hex), c.expected, 0);
    }
}

TEST(Vec3, FromString) {
    struct Case {
        const char* text;
        vec3 expected;
    };
    const vec3 before{7.0f, 8.0f, 9.0f};
    // Tabs and newlines separate numbers like spaces do, and anything after the third number is
    // ignored.
    const std::vector<Case> cases = {
        {"1 2 3", {1.0f, 2.0f, 3.0f}},
        {"   1e2 -2.5 0.125", {100.0f, -2.5f, 0.125f}},
        {"1\t2\n3", {1.0f, 2.0f, 3.0f}},
        {"1 2 3 4", {1.0f, 2.0f, 3.0f}},
        {"1 2 3 trailing words", {1.0f, 2.0f, 3.0f}},
        {"1 2 3\r\n", {1.0f, 2.0f, 3.0f}},
        // Fewer than three numbers: the destination keeps what it held.
        {"1 2", before},
        {"1 2 x", before},
        {"", before},
        {"a b c", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text=\"" << c.text << "\"");
        vec3 v = before;
        vec3_from_string(&v, c.text);
        EXPECT_VEC3_NEAR(v, c.expected, 0);
    }
}
