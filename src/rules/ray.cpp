#include "rules/ray.h"

namespace {

// Below this determinant the segment runs parallel to the triangle's plane.
constexpr float PARALLEL_EPSILON = 1e-5f;
// A hit must lie past the very start of the segment.
constexpr float MIN_T = 1e-5f;

} // namespace

int ray_triangle_collision(vec3 origin, vec3 direction, vec3 a, vec3 b, vec3 c, vec3* hit,
                           float* t) {
    const vec3 e1 = vec3_subtract(b, a);
    const vec3 e2 = vec3_subtract(c, a);
    const vec3 p = vec3_cross(direction, e2);
    const float det = vec3_dot(e1, p);
    if (det > -PARALLEL_EPSILON && det < PARALLEL_EPSILON) {
        return 0;
    }
    const float inv = 1.0f / det;
    const vec3 s = vec3_subtract(origin, a);
    const float u = vec3_dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f) {
        return 0;
    }
    const vec3 q = vec3_cross(s, e1);
    const float v = vec3_dot(direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f) {
        return 0;
    }
    *t = vec3_dot(e2, q) * inv;
    if (!(*t > MIN_T && *t <= 1.0f)) {
        return 0;
    }
    *hit = vec3_add(origin, vec3_multiply_float(direction, *t));
    return 1;
}
