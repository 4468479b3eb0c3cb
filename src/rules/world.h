#pragma once

#include "math/vec3.h"

#include <array>
#include <cstdint>

// The world as the rules read it: the solid pieces of a map, each a box and the triangles that
// lie in it, in world space. The rules never write to it. The game builds one from its props
// (world/prop.h), the server from the map it loaded (world/level.h).

// What a model may reach outside its box (a box built from a model lies up to 0.1 inside it
// on the side facing the model's origin), and a little for rounding: every query grows the
// boxes by this much, so that it misses no triangle.
constexpr float RULES_BOX_SLACK = 0.101f;
// As many solids as the game's prop list holds props.
constexpr int RULES_WORLD_CAPACITY = 1280;

struct rules_solid {
    vec3 lo;                // the box, smallest corner
    vec3 hi;                // largest corner
    const float* triangles; // 9 floats a triangle (corners a, b, c); null: a box alone
    uint32_t float_count;   // whole triangles only are read
};

struct rules_world {
    std::array<rules_solid, RULES_WORLD_CAPACITY> solids;
    int count;
};

// Indices of solids, in the world's order.
using rules_solid_list = std::array<int16_t, RULES_WORLD_CAPACITY>;

// The nearest crossing of a segment with the world's triangles.
struct rules_hit {
    bool hit;
    float t; // along the segment, in (0, 1]
    vec3 point;
    int solid;   // index of the solid crossed, -1 when none
    vec3 normal; // unit normal of the triangle crossed (either side: both faces collide)
};

void rules_world_clear(rules_world* w);
// Adds a solid after the others; false when the world is full.
bool rules_world_add(rules_world* w, const rules_solid& s);
// Solids whose boxes, grown by RULES_BOX_SLACK + grow, meet the box lo to hi (touching
// counts); their number, written to out in order.
int rules_world_near(const rules_world& w, vec3 lo, vec3 hi, float grow, rules_solid_list* out);
// The nearest triangle the segment from start to end crosses, of the solids whose grown boxes
// it meets; on equal distances the earlier solid, and the earlier triangle in it, wins.
rules_hit rules_world_segment(const rules_world& w, vec3 start, vec3 end);
// Whether the segment from start to end meets the box lo to hi grown by grow on every side.
bool rules_segment_meets_box(vec3 lo, vec3 hi, vec3 start, vec3 end, float grow);
// Calls f(a, b, c) with the corners of every whole triangle of the solid.
template <typename F> void rules_solid_for_each_triangle(const rules_solid& s, F f) {
    constexpr uint32_t TRIANGLE_FLOATS = 9;
    const float* p = s.triangles;
    if (p == nullptr) {
        return;
    }
    for (uint32_t i = 0; i + TRIANGLE_FLOATS <= s.float_count; i += TRIANGLE_FLOATS) {
        f(vec3{p[i], p[i + 1], p[i + 2]}, vec3{p[i + 3], p[i + 4], p[i + 5]},
          vec3{p[i + 6], p[i + 7], p[i + 8]});
    }
}
