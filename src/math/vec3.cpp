/*
 * Component-wise arithmetic, dot and cross products, lengths, normalising, colour conversion and
 * parsing for vec3. Every function takes and returns values except set_length and from_string,
 * which write through a pointer. No division is guarded: a zero component or length gives
 * infinities or NaN under IEEE float rules.
 */
#include "math/vec3.h"

#include <cmath>
#include <cstdio>

vec3 vec3_zero() {
    return vec3{0.0f, 0.0f, 0.0f};
}

vec3 vec3_add(vec3 a, vec3 b) {
    return vec3{a.x + b.x, a.y + b.y, a.z + b.z};
}

vec3 vec3_lerp(vec3 a, vec3 b, float t) {
    return vec3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

vec3 vec3_subtract(vec3 a, vec3 b) {
    return vec3{a.x - b.x, a.y - b.y, a.z - b.z};
}

vec3 vec3_multiply(vec3 a, vec3 b) {
    return vec3{a.x * b.x, a.y * b.y, a.z * b.z};
}

vec3 vec3_divide(vec3 a, vec3 b) {
    // Each component divides separately; a zero in b affects only that component.
    return vec3{a.x / b.x, a.y / b.y, a.z / b.z};
}

vec3 vec3_multiply_float(vec3 v, float f) {
    return vec3{v.x * f, v.y * f, v.z * f};
}

// Each component is divided: a reciprocal would round differently.
vec3 vec3_divide_float(vec3 v, float f) {
    return vec3{v.x / f, v.y / f, v.z / f};
}

float vec3_dot(vec3 a, vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

vec3 vec3_cross(vec3 a, vec3 b) {
    return vec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float vec3_len2(vec3 v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}

float vec3_length(vec3 v) {
    // Each square and the sum are taken in double and rounded to float once, at the end.
    const double sum = std::pow(static_cast<double>(v.x), 2) +
                       std::pow(static_cast<double>(v.y), 2) +
                       std::pow(static_cast<double>(v.z), 2);
    return static_cast<float>(std::sqrt(sum));
}

float vec3_distance(vec3 a, vec3 b) {
    // Symmetric: a to b is the same length as b to a.
    return vec3_length(vec3_subtract(b, a));
}

// The squares are summed in single precision here, unlike vec3_length; a zero vector
// divides 0 by 0 and comes out NaN.
vec3 vec3_normalize(vec3 v) {
    const float sum = v.x * v.x + v.y * v.y + v.z * v.z;
    const float length = static_cast<float>(std::sqrt(static_cast<double>(sum)));
    return vec3_divide_float(v, length);
}

void vec3_set_length(vec3* v, float length) {
    *v = vec3_multiply_float(vec3_divide_float(*v, vec3_length(*v)), length);
}

vec3 vec3_rgb_clamp(vec3 c) {
    return vec3{static_cast<float>(c.x / 255.0), static_cast<float>(c.y / 255.0),
                static_cast<float>(c.z / 255.0)};
}

vec3 vec3_hex_to_rgb(int32_t hex) {
    // 0x336699 gives 51, 102 and 153, then 0.2, 0.4 and 0.6 after the division below.
    const float r = static_cast<float>((hex >> 16) & 0xff);
    const float g = static_cast<float>((hex >> 8) & 0xff);
    const float b = static_cast<float>(hex & 0xff);
    return vec3{static_cast<float>(r / 255.0), static_cast<float>(g / 255.0),
                static_cast<float>(b / 255.0)};
}

void vec3_from_string(vec3* dst, const char* text) {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    // Text after the third number is ignored; fewer than three conversions keep dst as it was.
    if (std::sscanf(text, "%f %f %f", &x, &y, &z) == 3) {
        *dst = vec3{x, y, z};
    }
}
