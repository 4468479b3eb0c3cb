#pragma once

// Triangle shapes made in memory for the collision and movement tests, and a rules_world of
// them: each solid one triangle list, its box fitted to it.

#include "math/vec3.h"
#include "rules/world.h"

#include <deque>
#include <initializer_list>
#include <vector>

// Triangles as flat corner lists: 9 floats each.
using triangle_list = std::vector<float>;

// A rectangle as two triangles whose face normal is `normal`: centre c, half extents along
// the two in-plane axes u and v.
triangle_list quad(vec3 c, vec3 u, vec3 v, vec3 normal);
// A square floor of half size `half` at height y, facing up.
triangle_list floor_quad(float y, float half);
// A slab: the floor above plus a bottom face `depth` lower, so that its box has height.
triangle_list floor_slab(float y, float half, float depth);
// A square ramp through point c rising along +x at `degrees`, facing up.
triangle_list ramp(vec3 c, float degrees, float half);
triangle_list join(std::initializer_list<triangle_list> parts);
// A closed box from lo to hi, its faces facing out.
triangle_list box(vec3 lo, vec3 hi);
// Distance from p to the nearest point of the solid box from lo to hi (0 inside it).
float distance_to_box(vec3 p, vec3 lo, vec3 hi);

// A world whose solids' triangles it keeps (a deque: adding never moves those already in).
struct shape_world {
    rules_world world{};
    std::deque<triangle_list> triangles;
};

// Adds a solid of the triangles, its box the smallest that holds them; its index.
int shape_world_add(shape_world* w, const triangle_list& triangles);
// Adds a solid whose box holds the triangles but that has no triangles of its own.
int shape_world_add_box_only(shape_world* w, const triangle_list& triangles);
