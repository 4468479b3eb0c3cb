#pragma once

#include <cstdint>

// Three single-precision floats: positions, directions, sizes and colours (x red, y green,
// z blue, 0 to 1). Operands are taken by value and results returned.
struct vec3 {
    float x;
    float y;
    float z;
};

vec3 vec3_zero();
vec3 vec3_add(vec3 a, vec3 b);
vec3 vec3_subtract(vec3 a, vec3 b);
vec3 vec3_multiply(vec3 a, vec3 b);
vec3 vec3_divide(vec3 a, vec3 b);
vec3 vec3_multiply_float(vec3 v, float f);
// The point t of the way from a to b (t 0 gives a, 1 gives b).
vec3 vec3_lerp(vec3 a, vec3 b, float t);
vec3 vec3_divide_float(vec3 v, float f);
float vec3_dot(vec3 a, vec3 b);
vec3 vec3_cross(vec3 a, vec3 b);
float vec3_len2(vec3 v);
// Length with the squares, sum and root in double precision.
float vec3_length(vec3 v);
float vec3_distance(vec3 a, vec3 b);
// Unit vector; a zero vector gives NaN components.
vec3 vec3_normalize(vec3 v);
// Rescales v in place to the given length.
void vec3_set_length(vec3* v, float length);
// Divides each 0-255 component by 255 (no clamping).
vec3 vec3_rgb_clamp(vec3 c);
// 0xRRGGBB to a 0-1 colour; the top byte is ignored.
vec3 vec3_hex_to_rgb(int32_t hex);
// Reads "%f %f %f" from text; dst is written only when all three numbers convert.
void vec3_from_string(vec3* dst, const char* text);
