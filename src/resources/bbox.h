#pragma once

#include "math/vec3.h"

#include <array>
#include <cstdint>

struct model;

// A box around a prop, as eight corners (bit 0: max x, bit 1: max z, bit 2: max y) and as
// twelve triangles; kept in world space by the prop functions.
constexpr int BBOX_FLOAT_COUNT = 108;
// How far bbox_get moves each corner away from the model's origin. Along its own direction,
// so on a side that faces the origin the box lies up to this much inside the model.
constexpr float BBOX_MARGIN = 0.1f;
struct bbox {
    std::array<float, BBOX_FLOAT_COUNT> vertices;
    uint32_t vertex_float_count;
    uint32_t vbo;
    uint32_t vao;
    vec3 color;
    std::array<vec3, 8> corners;
};

bbox* bbox_allocate(bbox** out);
// Frees the record (not its GPU objects).
void bbox_deallocate(bbox* b);
// Box of the model's positions, corners enlarged radially by 0.1, uploaded (GL). Always 0.
int bbox_get(const model* m, bbox* b);
// Box of the given edge lengths centred on the origin, uploaded (GL). Always 0.
int bbox_generate(bbox* b, float size_x, float size_y, float size_z);
// The geometry steps of bbox_get and bbox_generate, without the upload (no GL: these and the
// functions below are in travik_resources_geom, the uploads in travik_resources).
void bbox_build_from_model(bbox* b, const model* m);
void bbox_build_centred(bbox* b, float size_x, float size_y, float size_z);
// 1 when a, displaced by offset, overlaps b (touching counts).
int bbox_collide(const bbox* a, const bbox* b, vec3 offset);
// The box as the tests read it: corner 0 is the smallest, corners 1, 4 and 2 give the largest
// x, y and z.
void bbox_bounds(const bbox* b, vec3* lo, vec3* hi);
// 1 when point lies inside b, faces included.
int bbox_point_collide(const bbox* b, vec3 point);
// Adds offset to the eight corners; the triangle list stays.
void bbox_move(bbox* b, vec3 offset);
