#pragma once

// Assertions on whole vec3 values. They report the line of the test that calls them and show
// both vectors whole, instead of three unrelated component failures from a helper's lines.
//
//   EXPECT_VEC3_NEAR(actual, expected, tolerance)  each component within tolerance
//   EXPECT_VEC3_FLOAT_EQ(actual, expected)         each component within 4 ULPs, as
//                                                  EXPECT_FLOAT_EQ
// and their ASSERT_ forms. A tolerance of 0 asks for exact equality. The expected value may
// be written in place with braces (vec3{0, 3, -5}): the macros take it whole.

#include "math/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

// vec3 as "(x, y, z)" in GoogleTest's messages, wherever one is printed.
inline void PrintTo(const vec3& v, std::ostream* os) {
    *os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

namespace fixture {

namespace vec3_detail {

// Equal values count as near whatever the tolerance, so that equal infinities pass. The
// difference is taken in double precision, as EXPECT_NEAR does.
inline bool component_near(float actual, float expected, double tolerance) {
    return actual == expected ||
           std::fabs(static_cast<double>(actual) - static_cast<double>(expected)) <= tolerance;
}

inline bool component_float_eq(float actual, float expected) {
    using fp = testing::internal::FloatingPoint<float>;
    return fp(actual).AlmostEquals(fp(expected));
}

inline testing::AssertionResult failure(const char* actual_text, const char* expected_text,
                                        vec3 actual, vec3 expected, const char* how) {
    return testing::AssertionFailure()
           << actual_text << "\n    is " << testing::PrintToString(actual) << "\n  expected "
           << testing::PrintToString(expected) << " " << how << " (" << expected_text
           << ")\n  difference " << testing::PrintToString(vec3_subtract(actual, expected));
}

} // namespace vec3_detail

// Predicate-formatters of the macros below; expected_text holds the expected expression (and
// the tolerance's, for vec3_near).
inline testing::AssertionResult vec3_near(const char* actual_text, const char* expected_text,
                                          vec3 actual, vec3 expected, double tolerance) {
    using vec3_detail::component_near;
    if (component_near(actual.x, expected.x, tolerance) &&
        component_near(actual.y, expected.y, tolerance) &&
        component_near(actual.z, expected.z, tolerance)) {
        return testing::AssertionSuccess();
    }
    const std::string how = "within " + testing::PrintToString(tolerance);
    return vec3_detail::failure(actual_text, expected_text, actual, expected, how.c_str());
}

inline testing::AssertionResult vec3_float_eq(const char* actual_text, const char* expected_text,
                                              vec3 actual, vec3 expected) {
    using vec3_detail::component_float_eq;
    if (component_float_eq(actual.x, expected.x) && component_float_eq(actual.y, expected.y) &&
        component_float_eq(actual.z, expected.z)) {
        return testing::AssertionSuccess();
    }
    return vec3_detail::failure(actual_text, expected_text, actual, expected, "within 4 ULPs");
}

} // namespace fixture

#define EXPECT_VEC3_NEAR(actual, ...)                                                              \
    GTEST_ASSERT_(::fixture::vec3_near(#actual, #__VA_ARGS__, actual, __VA_ARGS__),                \
                  GTEST_NONFATAL_FAILURE_)
#define ASSERT_VEC3_NEAR(actual, ...)                                                              \
    GTEST_ASSERT_(::fixture::vec3_near(#actual, #__VA_ARGS__, actual, __VA_ARGS__),                \
                  GTEST_FATAL_FAILURE_)
#define EXPECT_VEC3_FLOAT_EQ(actual, ...)                                                          \
    GTEST_ASSERT_(::fixture::vec3_float_eq(#actual, #__VA_ARGS__, actual, __VA_ARGS__),            \
                  GTEST_NONFATAL_FAILURE_)
#define ASSERT_VEC3_FLOAT_EQ(actual, ...)                                                          \
    GTEST_ASSERT_(::fixture::vec3_float_eq(#actual, #__VA_ARGS__, actual, __VA_ARGS__),            \
                  GTEST_FATAL_FAILURE_)
