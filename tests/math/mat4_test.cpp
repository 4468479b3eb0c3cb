/*
 * Tests the 4x4 matrix helpers in two ways: by reading stored elements against hand-worked values,
 * and by applying matrices to vectors through the local transform helper. That helper fixes the
 * storage as column-major, with element 4 * column + row. with_elements builds a matrix and the
 * expect helpers compare all 16 elements, so each test names only the elements it changes. The
 * tests cover identity, perspective projection, the translate, position and scale setters,
 * multiplication order, look-at and quaternion conversion, including the NaN results of degenerate
 * input.
 */
#include "math/mat4.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

using vec4 = std::array<float, 4>;

// Column-major matrix times column vector, as the shaders apply it.
vec4 transform(const mat4& m, vec4 v) {
    vec4 out{};
    for (int r = 0; r < 4; ++r) {
        // Row r sums column c times v[c], with column c starting at e[4 * c]. So the translation
        // at e[12..14] is scaled by v[3]: it moves points with w = 1 and leaves directions with w
        // = 0 alone.
        out[r] = m.e[r] * v[0] + m.e[4 + r] * v[1] + m.e[8 + r] * v[2] + m.e[12 + r] * v[3];
    }
    return out;
}

// Starts from the identity, so unnamed diagonal elements stay 1 and the rest stay 0. A pair for a
// diagonal index replaces that 1, and a repeated index keeps its last value.
mat4 with_elements(std::initializer_list<std::pair<int, float>> set) {
    mat4 m = mat4_identity();
    for (const auto& [index, value] : set) {
        m.e[index] = value;
    }
    return m;
}

void expect_mat4_eq(const mat4& actual, const mat4& expected) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(actual.e[i], expected.e[i]) << "element " << i;
    }
}

void expect_mat4_near(const mat4& actual, const mat4& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual.e[i], expected.e[i], tolerance) << "element " << i;
    }
}

} // namespace

TEST(Mat4, IdentityHasOnesOnTheDiagonalOnly) {
    const mat4 m = mat4_identity();
    for (int i = 0; i < 16; ++i) {
        // Indices 0, 5, 10 and 15 are the diagonal, since one column and one row further on is 4 +
        // 1 = 5 elements.
        EXPECT_EQ(m.e[i], (i % 5 == 0) ? 1.0f : 0.0f) << "element " << i;
    }
}

TEST(Mat4, ProjectionOfTheDefaultCamera) {
    const float aspect = 16.0f / 9.0f;
    const mat4 m = mat4_projection(80.0f, 0.1f, 600.0f, aspect);
    // The cotangent of half the 80 degree field of view, worked in double as the reference.
    const double c = 1.0 / std::tan(40.0 * 3.141592653589793 / 180.0);
    EXPECT_NEAR(m.e[0], c * 9.0 / 16.0, 1e-6);
    EXPECT_NEAR(m.e[5], c, 1e-6);
    // -(far + near) / (far - near) with near 0.1 and far 600; e[11] = -1 then copies -z into w for
    // the perspective divide.
    EXPECT_NEAR(m.e[10], -600.1 / 599.9, 1e-6);
    EXPECT_EQ(m.e[11], -1.0f);
    // -2 * far * near / (far - near) = -2 * 600 * 0.1 / 599.9.
    EXPECT_NEAR(m.e[14], -120.0 / 599.9, 1e-6);
    for (int i : {1, 2, 3, 4, 6, 7, 8, 9, 12, 13, 15}) {
        EXPECT_EQ(m.e[i], 0.0f) << "element " << i;
    }
}

TEST(Mat4, ProjectionMapsNearAndFarPlanesToTheDepthRange) {
    const float n = 0.5f;
    const float f = 100.0f;
    const mat4 m = mat4_projection(90.0f, n, f, 2.0f);
    const vec4 near_point = transform(m, {0.0f, 0.0f, -n, 1.0f});
    const vec4 far_point = transform(m, {0.0f, 0.0f, -f, 1.0f});
    // At z = -n, w = n and z' = ((f + n) n - 2 f n) / (f - n), so z' / w = (n - f) / (f - n) = -1;
    // the same working at z = -f gives +1.
    EXPECT_NEAR(near_point[2] / near_point[3], -1.0f, 1e-5);
    EXPECT_NEAR(far_point[2] / far_point[3], 1.0f, 1e-5);
    // With a 90 degree field of view a point at 45 degrees up lands on the top edge, and the
    // aspect of 2 squeezes x by half.
    const vec4 corner = transform(m, {4.0f, 2.0f, -2.0f, 1.0f});
    // A 90 degree field of view gives a cotangent of 1, so x' = 4 / 2 = 2 and y' = 2, both over w
    // = 2.
    EXPECT_NEAR(corner[0] / corner[3], 1.0f, 1e-6);
    EXPECT_NEAR(corner[1] / corner[3], 1.0f, 1e-6);
}

TEST(Mat4, TranslatePositionAndScaleTouchOnlyTheirElements) {
    mat4 m = mat4_identity();
    m.e[0] = 3.0f;
    // A scale and an x offset already in place show which setters add and which overwrite.
    m.e[12] = 5.0f;
    mat4_translate(&m, vec3{1.0f, 0.0f, -2.0f});
    mat4_translate(&m, vec3{1.0f, 0.0f, 0.0f});
    // translate adds to e[12..14]: x becomes 5 + 1 + 1 = 7, z becomes -2, and the scale at e[0] is
    // untouched.
    expect_mat4_eq(m, with_elements({{0, 3.0f}, {12, 7.0f}, {14, -2.0f}}));

    mat4_position(&m, vec3{1.0f, 0.0f, 0.0f});
    mat4_position(&m, vec3{1.0f, 0.0f, 0.0f});
    // position overwrites all three offsets: calling it twice leaves x at 1, and z goes back to 0.
    expect_mat4_eq(m, with_elements({{0, 3.0f}, {12, 1.0f}}));

    // Scale overwrites the diagonal instead of multiplying it.
    mat4_scale(&m, vec3{2.0f, 4.0f, 0.5f});
    expect_mat4_eq(m, with_elements({{0, 2.0f}, {5, 4.0f}, {10, 0.5f}, {12, 1.0f}}));
}

TEST(Mat4, ScaleThenPositionScalesFirstThenTranslates) {
    mat4 m = mat4_identity();
    mat4_scale(&m, vec3{2.0f, 3.0f, 4.0f});
    mat4_position(&m, vec3{10.0f, 20.0f, 30.0f});
    const vec4 p = transform(m, {1.0f, 1.0f, 1.0f, 1.0f});
    // Scale on the diagonal and position in the last column give (2 + 10, 3 + 20, 4 + 30), all
    // exact in float.
    EXPECT_EQ(p, (vec4{12.0f, 23.0f, 34.0f, 1.0f}));
}

TEST(Mat4, MultiplyAppliesTheRightOperandFirst) {
    struct Case {
        mat4 a;
        mat4 b;
        mat4 expected;
    };
    const mat4 translate = with_elements({{12, 1.0f}, {13, 2.0f}, {14, 3.0f}});
    const mat4 scale = with_elements({{0, 2.0f}, {5, 2.0f}, {10, 2.0f}});
    const mat4 both = with_elements({{0, 2.0f}, {5, 2.0f}, {10, 2.0f}});
    // mat4_multiply(a, b, d) gives d = a * b, so b acts on a vector first. translate * scale keeps
    // the offset at (1, 2, 3), while scale * translate scales it to (2, 4, 6).
    const std::vector<Case> cases = {
        {translate, scale,
         with_elements({{0, 2.0f}, {5, 2.0f}, {10, 2.0f}, {12, 1.0f}, {13, 2.0f}, {14, 3.0f}})},
        {scale, translate,
         with_elements({{0, 2.0f}, {5, 2.0f}, {10, 2.0f}, {12, 2.0f}, {13, 4.0f}, {14, 6.0f}})},
        {mat4_identity(), both, both},
        {both, mat4_identity(), both},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i);
        mat4 d{};
        mat4_multiply(&cases[i].a, &cases[i].b, &d);
        expect_mat4_eq(d, cases[i].expected);
    }
}

TEST(Mat4, MultiplyMatchesApplyingBothMatricesInTurn) {
    mat4 a{};
    mat4 b{};
    for (int i = 0; i < 16; ++i) {
        // a runs over -3 to 3 and b over -2 to 3 with no symmetry, so swapped operands or a
        // transposed product would change the result.
        a.e[i] = static_cast<float>(i % 7) - 3.0f;
        b.e[i] = static_cast<float>((i * 5) % 11) * 0.5f - 2.0f;
    }
    mat4 d{};
    mat4_multiply(&a, &b, &d);
    const vec4 v{1.0f, -2.0f, 0.5f, 3.0f};
    const vec4 direct = transform(d, v);
    const vec4 in_turn = transform(a, transform(b, v));
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(direct[r], in_turn[r]) << "row " << r;
    }
}

TEST(Mat4, LookAtDownTheNegativeZAxisIsTheIdentity) {
    mat4 m{};
    // An eye at the origin looking down -z with y up needs no rotation and no translation.
    mat4_look_at(&m, vec3{0, 0, 0}, vec3{0, 0, -1}, vec3{0, 1, 0});
    expect_mat4_eq(m, mat4_identity());
    mat4_look_at(&m, vec3{0, 0, 5}, vec3{0, 0, 4}, vec3{0, 1, 0});
    // With the same orientation from eye (0, 0, 5), the offset is minus the rotated eye: -5 at
    // e[14].
    expect_mat4_eq(m, with_elements({{14, -5.0f}}));
}

TEST(Mat4, LookAtCarriesTheEyeToTheOriginAndTheTargetOntoNegativeZ) {
    struct Case {
        vec3 eye;
        vec3 target;
        vec3 up;
    };
    const std::vector<Case> cases = {
        {{1, 2, 3}, {4, 6, 3}, {0, 1, 0}},
        {{-10, 5, 2}, {0, 0, 0}, {0, 1, 0}},
        {{0, 50, 0}, {3, 50, -4}, {0, 1, 0}},
        {{2, 2, 2}, {2, -1, 6}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "eye=(" << c.eye.x << "," << c.eye.y << "," << c.eye.z << ")");
        mat4 m{};
        mat4_look_at(&m, c.eye, c.target, c.up);
        const vec4 eye = transform(m, {c.eye.x, c.eye.y, c.eye.z, 1.0f});
        const vec4 target = transform(m, {c.target.x, c.target.y, c.target.z, 1.0f});
        const float distance = vec3_distance(c.eye, c.target);
        EXPECT_NEAR(eye[0], 0.0f, 1e-5);
        EXPECT_NEAR(eye[1], 0.0f, 1e-5);
        EXPECT_NEAR(eye[2], 0.0f, 1e-5);
        EXPECT_NEAR(target[0], 0.0f, 1e-5);
        EXPECT_NEAR(target[1], 0.0f, 1e-5);
        // The target lands on -z at its distance from the eye, for example 5 in the first case.
        EXPECT_NEAR(target[2], -distance, 1e-5);
        EXPECT_EQ(eye[3], 1.0f);
        // The up vector stays in the upper half of the view.
        const vec4 up = transform(m, {c.up.x, c.up.y, c.up.z, 0.0f});
        EXPECT_GT(up[1], 0.0f);
    }
}

TEST(Mat4, LookAtWithDegenerateDirectionGivesNan) {
    mat4 m{};
    // Looking straight along the up vector: the side and true-up rows are NaN.
    mat4_look_at(&m, vec3{0, 0, 0}, vec3{0, 5, 0}, vec3{0, 1, 0});
    // Forward parallel to up makes the side vector a zero cross product, and normalising zero
    // gives NaN; 12 and 13 are NaN too, although the eye is the origin.
    for (int i : {0, 1, 4, 5, 8, 9, 12, 13}) {
        EXPECT_TRUE(std::isnan(m.e[i])) << "element " << i;
    }
    // Eye on the target: the viewing direction itself is NaN.
    mat4_look_at(&m, vec3{1, 1, 1}, vec3{1, 1, 1}, vec3{0, 1, 0});
    for (int i = 0; i < 16; ++i) {
        // 3, 7, 11 and 15 form the bottom row, which is 0, 0, 0, 1 whatever the input.
        if (i == 3 || i == 7 || i == 11) {
            EXPECT_EQ(m.e[i], 0.0f) << "element " << i;
        } else if (i == 15) {
            EXPECT_EQ(m.e[i], 1.0f);
        } else {
            EXPECT_TRUE(std::isnan(m.e[i])) << "element " << i;
        }
    }
}

TEST(Mat4, FromQuatOfTheUnitQuaternionIsTheIdentity) {
    mat4 m{};
    // The nines show that mat4_from_quat writes all 16 elements, the bottom row and translation
    // included.
    m.e.fill(9.0f);
    mat4_from_quat(&m, quat{0.0f, 0.0f, 0.0f, 1.0f});
    expect_mat4_eq(m, mat4_identity());
}

TEST(Mat4, FromQuatIsStoredTransposed) {
    mat4 m{};
    mat4_from_quat(&m, quat_from_axis_angle(3.14159265f / 2.0f, vec3{0, 0, 1}));
    // In column-major order a quarter turn about z has +1 at e[1] and -1 at e[4]; here the signs
    // are swapped, which gives the transpose and so the inverse rotation.
    expect_mat4_near(m, with_elements({{0, 0.0f}, {1, -1.0f}, {4, 1.0f}, {5, 0.0f}}), 1e-6f);
    // So the x axis is carried to -y: a turn by -90 degrees.
    const vec4 x = transform(m, {1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_NEAR(x[0], 0.0f, 1e-6);
    EXPECT_NEAR(x[1], -1.0f, 1e-6);
}

TEST(Mat4, FromQuatTurnsVectorsByTheNegativeAngle) {
    struct Case {
        double angle;
        vec3 axis;
    };
    const std::vector<Case> cases = {
        {0.7, {1, 0, 0}},
        {-1.3, {0, 1, 0}},
        {2.5, {1, 2, 3}},
        {3.0, {-0.5, 0.25, 1}},
    };
    const vec3 v{0.3f, -1.2f, 2.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angle=" << c.angle);
        mat4 m{};
        mat4_from_quat(&m, quat_from_axis_angle(static_cast<float>(c.angle), c.axis));
        // Rodrigues' rotation by -angle about the unit axis, in double precision.
        const double len =
            std::sqrt(c.axis.x * c.axis.x + c.axis.y * c.axis.y + c.axis.z * c.axis.z);
        const double k[3] = {c.axis.x / len, c.axis.y / len, c.axis.z / len};
        const double p[3] = {v.x, v.y, v.z};
        // Negated because the stored matrix is the transpose and turns the other way.
        const double th = -c.angle;
        const double kdotp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
        const double kxp[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2],
                               k[0] * p[1] - k[1] * p[0]};
        const vec4 got = transform(m, {v.x, v.y, v.z, 1.0f});
        for (int i = 0; i < 3; ++i) {
            const double expected =
                p[i] * std::cos(th) + kxp[i] * std::sin(th) + k[i] * kdotp * (1.0 - std::cos(th));
            EXPECT_NEAR(got[i], expected, 1e-5) << "component " << i;
        }
        EXPECT_EQ(got[3], 1.0f);
    }
}
