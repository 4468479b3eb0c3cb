#pragma once

#include "math/quat.h"
#include "math/vec3.h"

#include <array>

// Sixteen floats in column-major order (element i is row i % 4 of column i / 4), translation
// in elements 12 to 14; handed to shaders as is, without transposing.
struct mat4 {
    std::array<float, 16> e;
};

mat4 mat4_identity();
// Perspective projection: vertical field of view in degrees, near, far, aspect (w / h).
mat4 mat4_projection(float fov_degrees, float near_distance, float far_distance, float aspect);
// Adds t to the translation.
void mat4_translate(mat4* m, vec3 t);
// Sets the translation to p.
void mat4_position(mat4* m, vec3 p);
// Sets the diagonal scale entries (does not multiply).
void mat4_scale(mat4* m, vec3 s);
// dst = a * b; dst must be distinct from a and b.
void mat4_multiply(const mat4* a, const mat4* b, mat4* dst);
void mat4_look_at(mat4* m, vec3 eye, vec3 target, vec3 up);
// The rotation of q, stored transposed (it turns vectors by -angle about the axis).
void mat4_from_quat(mat4* m, quat q);
