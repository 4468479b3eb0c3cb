/*
 * Builds triangle lists in memory and adds them to a shape_world as solids for the collision
 * tests. quad turns a centre and two half-axes into two triangles wound to face a given normal.
 * floor_quad, floor_slab, ramp and box are built from quad, joined into one list. add_solid fits a
 * box around the corners and can keep a copy of the triangles in the world's deque for the solid
 * to point at. It then hands the solid to rules_world_add.
 */
#include "rules/collision_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Three floats per corner, so three calls make one 9-float triangle.
void push_corner(triangle_list* out, vec3 p) {
    out->push_back(p.x);
    out->push_back(p.y);
    out->push_back(p.z);
}

// The smallest box that holds every corner of the list.
void fit_box(const triangle_list& triangles, vec3* lo, vec3* hi) {
    *lo = vec3{0.0f, 0.0f, 0.0f};
    *hi = *lo;
    // The index steps by whole corners, and a trailing partial corner is ignored. The first corner
    // seeds lo and hi. An empty list leaves both at the origin.
    for (std::size_t i = 0; i + 3 <= triangles.size(); i += 3) {
        const vec3 p{triangles[i], triangles[i + 1], triangles[i + 2]};
        *lo = i == 0 ? p : vec3{std::min(lo->x, p.x), std::min(lo->y, p.y), std::min(lo->z, p.z)};
        *hi = i == 0 ? p : vec3{std::max(hi->x, p.x), std::max(hi->y, p.y), std::max(hi->z, p.z)};
    }
}

int add_solid(shape_world* w, const triangle_list& triangles, bool with_triangles) {
    rules_solid s{};
    fit_box(triangles, &s.lo, &s.hi);
    if (with_triangles) {
        // The copy is stored before data() is taken, so the solid points into the world's own list
        // rather than the caller's. Pushing to the deque leaves earlier lists in place.
        w->triangles.push_back(triangles);
        s.triangles = w->triangles.back().data();
        s.float_count = static_cast<uint32_t>(triangles.size());
    }
    // The count from before the add is returned as the new solid's index. -1 is returned if
    // rules_world_add fails.
    const int index = w->world.count;
    return rules_world_add(&w->world, s) ? index : -1;
}

} // namespace

// Example: floor_quad passes u=(h,0,0), v=(0,0,h). u×v = (0,-h²,0), whose dot with (0,1,0) is
// negative, so u and v are swapped and the quad faces up.
triangle_list quad(vec3 c, vec3 u, vec3 v, vec3 normal) {
    // (p1 - p0) x (p2 - p0) = 4 (u x v): swap the axes when that faces the wrong way.
    if (vec3_dot(vec3_cross(u, v), normal) < 0.0f) {
        std::swap(u, v);
    }
    // Going p0, p1, p2, p3 walks around the rectangle. Triangles p0p1p2 and p0p2p3 share the
    // diagonal p0-p2 and keep the same winding.
    const vec3 p0 = vec3_subtract(vec3_subtract(c, u), v);
    const vec3 p1 = vec3_subtract(vec3_add(c, u), v);
    const vec3 p2 = vec3_add(vec3_add(c, u), v);
    const vec3 p3 = vec3_add(vec3_subtract(c, u), v);
    triangle_list out;
    for (vec3 p : {p0, p1, p2, p0, p2, p3}) {
        push_corner(&out, p);
    }
    return out;
}

triangle_list floor_quad(float y, float half) {
    return quad(vec3{0.0f, y, 0.0f}, vec3{half, 0.0f, 0.0f}, vec3{0.0f, 0.0f, half},
                vec3{0.0f, 1.0f, 0.0f});
}

triangle_list floor_slab(float y, float half, float depth) {
    // The bottom face sits depth lower and faces down, giving the fitted box a height of depth.
    return join({floor_quad(y, half), quad(vec3{0.0f, y - depth, 0.0f}, vec3{half, 0.0f, 0.0f},
                                           vec3{0.0f, 0.0f, half}, vec3{0.0f, -1.0f, 0.0f})});
}

triangle_list ramp(vec3 c, float degrees, float half) {
    // For 30 degrees, along = half·(0.866, 0.5, 0) and normal = (-0.5, 0.866, 0), which is
    // perpendicular to along and to z.
    const double a = 3.141592653589793 * degrees / 180.0;
    const vec3 along{static_cast<float>(std::cos(a)) * half, static_cast<float>(std::sin(a)) * half,
                     0.0f};
    const vec3 normal{-static_cast<float>(std::sin(a)), static_cast<float>(std::cos(a)), 0.0f};
    return quad(c, along, vec3{0.0f, 0.0f, half}, normal);
}

triangle_list join(std::initializer_list<triangle_list> parts) {
    triangle_list out;
    for (const triangle_list& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

triangle_list box(vec3 lo, vec3 hi) {
    // Example: lo=(0,0,0), hi=(2,4,6) gives c=(1,2,3) and h=(1,2,3). The +x face is then centred
    // at (2,2,3) with half-axes y and z.
    const vec3 c{(lo.x + hi.x) / 2.0f, (lo.y + hi.y) / 2.0f, (lo.z + hi.z) / 2.0f};
    const vec3 h{(hi.x - lo.x) / 2.0f, (hi.y - lo.y) / 2.0f, (hi.z - lo.z) / 2.0f};
    const vec3 x{h.x, 0.0f, 0.0f};
    const vec3 y{0.0f, h.y, 0.0f};
    const vec3 z{0.0f, 0.0f, h.z};
    return join({quad(vec3_add(c, x), y, z, vec3{1.0f, 0.0f, 0.0f}),
                 quad(vec3_subtract(c, x), y, z, vec3{-1.0f, 0.0f, 0.0f}),
                 quad(vec3_add(c, y), x, z, vec3{0.0f, 1.0f, 0.0f}),
                 quad(vec3_subtract(c, y), x, z, vec3{0.0f, -1.0f, 0.0f}),
                 quad(vec3_add(c, z), x, y, vec3{0.0f, 0.0f, 1.0f}),
                 quad(vec3_subtract(c, z), x, y, vec3{0.0f, 0.0f, -1.0f})});
}

float distance_to_box(vec3 p, vec3 lo, vec3 hi) {
    // Clamping each coordinate gives the box's nearest point, which is p itself when p is inside.
    // std::clamp requires lo ≤ hi on each axis.
    const vec3 nearest{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y),
                       std::clamp(p.z, lo.z, hi.z)};
    return vec3_distance(p, nearest);
}

int shape_world_add(shape_world* w, const triangle_list& triangles) {
    return add_solid(w, triangles, true);
}

int shape_world_add_box_only(shape_world* w, const triangle_list& triangles) {
    return add_solid(w, triangles, false);
}
