/*
 * Builds and edits the column-major 4x4 matrices used for rendering: identity, perspective
 * projection, look-at view and quaternion rotation. Translate, position and scale each write only
 * their own entries and leave the rest as they were, so they act on a matrix whose other entries
 * are already set, such as the identity. mat4_multiply composes two matrices into a third.
 */
#include "math/mat4.h"

#include "core/etc.h"

#include <cmath>

mat4 mat4_identity() {
    mat4 m{};
    m.e[0] = 1.0f;
    m.e[5] = 1.0f;
    m.e[10] = 1.0f;
    m.e[15] = 1.0f;
    return m;
}

// Right-handed OpenGL perspective: depth mapped to -1..1, the eye looking down -z.
mat4 mat4_projection(float fov_degrees, float near_distance, float far_distance, float aspect) {
    mat4 m{};
    // c is the cotangent of half the field of view: a field of view of 90 gives half 45 degrees
    // and c 1, so e[0] is 1 / aspect and e[5] is 1.
    const float half = static_cast<float>(etc_radians(fov_degrees) / 2.0);
    const float c = 1.0f / std::tan(half);
    const float n = near_distance;
    const float f = far_distance;
    m.e[0] = c / aspect;
    m.e[5] = c;
    // With n 1 and f 100, e[10] is about -1.0202 and e[14] about -2.0202. A point at z -1 gets
    // clip z -1 over w 1, and a point at z -100 gets 100 over w 100, so near and far land on -1
    // and 1.
    m.e[10] = (f + n) / (n - f);
    // Copies -z into w, so the perspective divide shrinks distant points.
    m.e[11] = -1.0f;
    m.e[14] = (2.0f * f) * n / (n - f);
    return m;
}

void mat4_translate(mat4* m, vec3 t) {
    m->e[12] += t.x;
    m->e[13] += t.y;
    m->e[14] += t.z;
}

void mat4_position(mat4* m, vec3 p) {
    m->e[12] = p.x;
    m->e[13] = p.y;
    m->e[14] = p.z;
}

void mat4_scale(mat4* m, vec3 s) {
    // Overwrites the diagonal, so on a rotated matrix it replaces the rotation's diagonal instead
    // of scaling it.
    m->e[0] = s.x;
    m->e[5] = s.y;
    m->e[10] = s.z;
}

// b is applied first to a vector, then a.
void mat4_multiply(const mat4* a, const mat4* b, mat4* dst) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            // Row r of column c is the dot product of a's row r (elements r, 4 + r, 8 + r, 12 + r)
            // with b's column c (elements 4c to 4c + 3).
            dst->e[4 * c + r] = a->e[r] * b->e[4 * c] + a->e[4 + r] * b->e[4 * c + 1] +
                                a->e[8 + r] * b->e[4 * c + 2] + a->e[12 + r] * b->e[4 * c + 3];
        }
    }
}

void mat4_look_at(mat4* m, vec3 eye, vec3 target, vec3 up) {
    // f points forward, s = f x up points right, and v = s x f is an up vector rebuilt
    // perpendicular to both, so the basis is orthonormal even when up is tilted. An up parallel to
    // f makes s zero and every entry NaN. The last column moves the eye to the origin.
    const vec3 f = vec3_normalize(vec3_subtract(target, eye));
    const vec3 s = vec3_normalize(vec3_cross(f, up));
    const vec3 v = vec3_normalize(vec3_cross(s, f));
    // clang-format off
    m->e = {s.x, v.x, -f.x, 0.0f,
            s.y, v.y, -f.y, 0.0f,
            s.z, v.z, -f.z, 0.0f,
            -vec3_dot(s, eye), -vec3_dot(v, eye), vec3_dot(f, eye), 1.0f};
    // clang-format on
}

// Stored transposed with respect to the usual rotation matrix of q: read column-major it
// turns vectors by -angle about the axis.
void mat4_from_quat(mat4* m, quat q) {
    // These products give a pure rotation only when q has unit length; other lengths scale and
    // skew the matrix.
    const float xx = q.x * q.x;
    const float xy = q.x * q.y;
    const float xz = q.x * q.z;
    const float xw = q.x * q.w;
    const float yy = q.y * q.y;
    const float yz = q.y * q.z;
    const float yw = q.y * q.w;
    const float zz = q.z * q.z;
    const float zw = q.z * q.w;
    // Doubles by addition; twice(0.25) is 0.5.
    const auto twice = [](float bracket) { return bracket + bracket; };
    // clang-format off
    m->e = {1.0f - twice(yy + zz), twice(xy - zw),        twice(xz + yw),        0.0f,
            twice(xy + zw),        1.0f - twice(xx + zz), twice(yz - xw),        0.0f,
            twice(xz - yw),        twice(yz + xw),        1.0f - twice(xx + yy), 0.0f,
            0.0f,                  0.0f,                  0.0f,                  1.0f};
    // clang-format on
}
