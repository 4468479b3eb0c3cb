/*
 * Checks quat_from_axis_angle, which normalises the axis and returns (axis * sin(angle / 2),
 * cos(angle / 2)) with w last.
 */
#include "math/quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(Quat, FromAxisAngle) {
    struct Case {
        float angle;
        vec3 axis;
        quat expected;
    };
    const float pi = 3.14159265358979f;
    const float s45 = std::sqrt(0.5f);
    const std::vector<Case> cases = {
        {0.0f, {0, 1, 0}, {0.0f, 0.0f, 0.0f, 1.0f}},
        // The axis is normalised first; the cosine of pi / 2 in float is not quite 0.
        {pi, {0, 0, 2}, {0.0f, 0.0f, 1.0f, -4.37113883e-8f}},
        {pi / 2.0f, {3, 0, 0}, {s45, 0.0f, 0.0f, s45}},
        {-pi / 2.0f, {0, -1, 0}, {0.0f, s45, 0.0f, s45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle=" << c.angle);
        const quat q = quat_from_axis_angle(c.angle, c.axis);
        EXPECT_FLOAT_EQ(q.x, c.expected.x);
        EXPECT_FLOAT_EQ(q.y, c.expected.y);
        EXPECT_FLOAT_EQ(q.z, c.expected.z);
        EXPECT_FLOAT_EQ(q.w, c.expected.w);
    }
}

TEST(Quat, ZeroAxisGivesNanAxisWhateverTheAngle) {
    for (float angle : {0.0f, 1.0f}) {
        // Normalising the zero axis divides 0 by 0, so the axis parts are NaN even at angle 0,
        // while w is still computed.
        const quat q = quat_from_axis_angle(angle, vec3{0, 0, 0});
        EXPECT_TRUE(std::isnan(q.x));
        EXPECT_TRUE(std::isnan(q.y));
        EXPECT_TRUE(std::isnan(q.z));
        EXPECT_EQ(q.w, std::cos(angle / 2.0f));
    }
}
