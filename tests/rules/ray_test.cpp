/*
 * Tests ray_triangle_collision on the segment origin + t·direction against the unit right triangle
 * A, B, C. A hit needs 0 < t ≤ 1 and a point inside the triangle or on its edges, approached from
 * either side. Outputs start at the UNTOUCHED sentinel so each case can tell what the call wrote.
 * t is written for plane crossings that fall outside the segment, but the hit point is written
 * only on a hit.
 */
#include "rules/ray.h"

#include "physics/physics_world.h"

#include <gtest/gtest.h>

namespace {

// The unit right triangle in the plane z = 0.
constexpr vec3 A{0.0f, 0.0f, 0.0f};
constexpr vec3 B{1.0f, 0.0f, 0.0f};
constexpr vec3 C{0.0f, 1.0f, 0.0f};
// Neither output can legitimately take this value, so seeing it afterwards means the call never
// wrote it.
constexpr float UNTOUCHED = -123.0f;

} // namespace

TEST(RayTriangle, SegmentCasesAgainstOneTriangle) {
    struct ray_case {
        const char* what;
        vec3 origin;
        vec3 direction;
        int hit;
        float t; // expected t, or UNTOUCHED when the test stops before computing it
    };
    // Example: from z=1 with direction z=-2, the plane z=0 is reached at t=0.5, at (0.25,0.25,0).
    // The "beyond the long edge" case at (0.6,0.6) gives u+v = 1.2 > 1.
    const ray_case cases[] = {
        {"through the middle", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, -2.0f}, 1, 0.5f},
        {"ends exactly on the plane", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, -1.0f}, 1, 1.0f},
        {"from behind: both faces count", {0.25f, 0.25f, -1.0f}, {0.0f, 0.0f, 2.0f}, 1, 0.5f},
        {"on the long edge", {0.5f, 0.5f, 1.0f}, {0.0f, 0.0f, -2.0f}, 1, 0.5f},
        {"on a corner", {0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -2.0f}, 1, 0.5f},
        {"falls short", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, -0.5f}, 0, 2.0f},
        {"starts on the plane", {0.25f, 0.25f, 0.0f}, {0.0f, 0.0f, -1.0f}, 0, 0.0f},
        {"points away", {0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, 1.0f}, 0, -1.0f},
        {"parallel", {0.25f, 0.25f, 1.0f}, {1.0f, 0.0f, 0.0f}, 0, UNTOUCHED},
        {"too short to tell from parallel",
         {0.25f, 0.25f, 5e-6f},
         {0.0f, 0.0f, -9e-6f},
         0,
         UNTOUCHED},
        {"beside the first edge (u < 0)", {-0.1f, 0.25f, 1.0f}, {0.0f, 0.0f, -2.0f}, 0, UNTOUCHED},
        {"beside the second edge (v < 0)", {0.25f, -0.1f, 1.0f}, {0.0f, 0.0f, -2.0f}, 0, UNTOUCHED},
        {"beyond the long edge (u + v > 1)", {0.6f, 0.6f, 1.0f}, {0.0f, 0.0f, -2.0f}, 0, UNTOUCHED},
    };
    for (const ray_case& c : cases) {
        SCOPED_TRACE(c.what);
        vec3 hit{UNTOUCHED, UNTOUCHED, UNTOUCHED};
        float t = UNTOUCHED;
        // For misses the expected t is still checked. That pins down whether the call stopped
        // before computing t (UNTOUCHED) or rejected it afterwards (for example t=2 or t=0).
        EXPECT_EQ(ray_triangle_collision(c.origin, c.direction, A, B, C, &hit, &t), c.hit);
        EXPECT_FLOAT_EQ(t, c.t);
        if (c.hit == 1) {
            // A reported hit point must equal origin + t·direction.
            EXPECT_VEC3_NEAR(hit, vec3_add(c.origin, vec3_multiply_float(c.direction, c.t)), 1e-6f);
        } else {
            EXPECT_EQ(hit.x, UNTOUCHED);
        }
    }
}
