/*
 * Keeps the rules' world as a fixed array of solids and answers its two queries. rules_world_near
 * lists the solids whose grown boxes meet a box. rules_world_segment finds the nearest triangle
 * crossing, testing each solid's box with rules_segment_meets_box before its triangles. Every loop
 * clamps count into 0 to RULES_WORLD_CAPACITY before using it.
 */
#include "rules/world.h"

#include "rules/ray.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// The grow widens only the second box, on both sides of each axis; equal edges count as meeting.
bool boxes_meet(vec3 a_lo, vec3 a_hi, vec3 b_lo, vec3 b_hi, float grow) {
    const bool x = a_hi.x >= b_lo.x - grow && b_hi.x + grow >= a_lo.x;
    const bool y = a_hi.y >= b_lo.y - grow && b_hi.y + grow >= a_lo.y;
    const bool z = a_hi.z >= b_lo.z - grow && b_hi.z + grow >= a_lo.z;
    return x && y && z;
}

} // namespace

void rules_world_clear(rules_world* w) {
    w->count = 0;
}

bool rules_world_add(rules_world* w, const rules_solid& s) {
    // A negative count is refused as well as a full world.
    if (w->count < 0 || w->count >= RULES_WORLD_CAPACITY) {
        return false;
    }
    w->solids[static_cast<std::size_t>(w->count)] = s;
    ++w->count;
    return true;
}

int rules_world_near(const rules_world& w, vec3 lo, vec3 hi, float grow, rules_solid_list* out) {
    int n = 0;
    const int count = std::clamp(w.count, 0, RULES_WORLD_CAPACITY);
    for (int i = 0; i < count; ++i) {
        const rules_solid& s = w.solids[static_cast<std::size_t>(i)];
        // At most count indices are written, so out never overflows; every index up to 1279 fits
        // in int16_t.
        if (boxes_meet(lo, hi, s.lo, s.hi, RULES_BOX_SLACK + grow)) {
            (*out)[static_cast<std::size_t>(n++)] = static_cast<int16_t>(i);
        }
    }
    return n;
}

rules_hit rules_world_segment(const rules_world& w, vec3 start, vec3 end) {
    // A miss returns t 1, the end point and solid -1.
    rules_hit best{false, 1.0f, end, -1, vec3{}};
    vec3 hit_a{};
    vec3 hit_b{};
    vec3 hit_c{};
    const vec3 direction = vec3_subtract(end, start);
    const int count = std::clamp(w.count, 0, RULES_WORLD_CAPACITY);
    for (int i = 0; i < count; ++i) {
        const rules_solid& s = w.solids[static_cast<std::size_t>(i)];
        if (!rules_segment_meets_box(s.lo, s.hi, start, end, RULES_BOX_SLACK)) {
            continue;
        }
        rules_solid_for_each_triangle(s, [&](vec3 a, vec3 b, vec3 c) {
            vec3 point{};
            float t = 0.0f;
            if (ray_triangle_collision(start, direction, a, b, c, &point, &t) == 0) {
                return;
            }
            // Only a nearer crossing replaces the one found: ties keep the earlier.
            if (!best.hit || t < best.t) {
                best = rules_hit{true, t, point, i, vec3{}};
                hit_a = a;
                hit_b = b;
                hit_c = c;
            }
        });
    }
    if (best.hit) {
        // Only the winner's normal is worked out: most segments cross many triangles.
        const vec3 n = vec3_cross(vec3_subtract(hit_b, hit_a), vec3_subtract(hit_c, hit_a));
        // A degenerate triangle, whose cross product is zero, gets a zero normal.
        best.normal = vec3_len2(n) > 0.0f ? vec3_normalize(n) : vec3{};
    }
    return best;
}

bool rules_segment_meets_box(vec3 box_lo, vec3 box_hi, vec3 start, vec3 end, float grow) {
    // The slab test: the segment must lie inside every axis's grown interval over one common range
    // of t.
    const float lo[3] = {box_lo.x - grow, box_lo.y - grow, box_lo.z - grow};
    const float hi[3] = {box_hi.x + grow, box_hi.y + grow, box_hi.z + grow};
    const float from[3] = {start.x, start.y, start.z};
    const float to[3] = {end.x, end.y, end.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Non-finite endpoints are refused before any division by them.
        if (!std::isfinite(from[axis]) || !std::isfinite(to[axis])) {
            return false;
        }
    }
    // The part [enter, leave] of the segment (0 at start, 1 at end) inside every slab so far.
    float enter = 0.0f;
    float leave = 1.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float d = to[axis] - from[axis];
        // A segment lying flat on this axis meets the box only if it already lies within the slab.
        if (d == 0.0f) {
            if (!(from[axis] >= lo[axis] && from[axis] <= hi[axis])) {
                return false;
            }
            continue;
        }
        // From x 0 to 10 against a slab 2 to 4: t0 0.2, t1 0.4.
        float t0 = (lo[axis] - from[axis]) / d;
        float t1 = (hi[axis] - from[axis]) / d;
        if (t0 > t1) {
            std::swap(t0, t1);
        }
        enter = std::max(enter, t0);
        leave = std::min(leave, t1);
        // Negated so that a NaN bound also rejects the segment.
        if (!(enter <= leave)) {
            return false;
        }
    }
    return true;
}
