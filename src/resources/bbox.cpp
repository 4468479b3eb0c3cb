#include "resources/bbox.h"

#include "math/vec3.h"
#include "resources/model.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

// ---- constants ----------------------------------------------------------------------------

constexpr int BBOX_TRIANGLES = 12;
// Corners of each triangle of the box surface: min x, max x, min y, max y, min z, max z.
constexpr std::array<std::array<int, 3>, BBOX_TRIANGLES> BBOX_TRIANGLE_CORNERS{{
    {0, 2, 4},
    {4, 2, 6},
    {1, 5, 3},
    {3, 5, 7},
    {0, 1, 2},
    {2, 1, 3},
    {4, 6, 5},
    {5, 6, 7},
    {0, 4, 1},
    {1, 4, 5},
    {2, 3, 6},
    {6, 3, 7},
}};
static_assert(BBOX_TRIANGLES * 3 * 3 == BBOX_FLOAT_COUNT);

// ---- private helpers ----------------------------------------------------------------------

// Corners from the bounds by the corner numbering (bit 0 x, bit 1 z, bit 2 y), and the
// twelve triangles from those same corners.
void bbox_write(bbox* b, vec3 lo, vec3 hi) {
    for (std::size_t i = 0; i < b->corners.size(); ++i) {
        b->corners[i] = vec3{(i & 1) != 0 ? hi.x : lo.x, (i & 4) != 0 ? hi.y : lo.y,
                             (i & 2) != 0 ? hi.z : lo.z};
    }
    float* out = b->vertices.data();
    for (const auto& triangle : BBOX_TRIANGLE_CORNERS) {
        for (int corner : triangle) {
            const vec3& p = b->corners[static_cast<std::size_t>(corner)];
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            out += 3;
        }
    }
    b->vertex_float_count = BBOX_FLOAT_COUNT;
    b->color = vec3{0.0f, 0.0f, 1.0f};
}

void axis_extend(float value, float* lo, float* hi) {
    if (value > *hi) {
        *hi = value;
    } else if (value < *lo) {
        *lo = value;
    }
}

} // namespace

// ---- public functions ---------------------------------------------------------------------

bbox* bbox_allocate(bbox** out) {
    bbox* b = new bbox{};
    *out = b;
    return b;
}

void bbox_deallocate(bbox* b) {
    delete b;
}

void bbox_build_from_model(bbox* b, const model* m) {
    const std::size_t count = model_position_floats(m) / 3;
    // A model without vertices gets a box of zero size at its origin.
    vec3 lo{0.0f, 0.0f, 0.0f};
    vec3 hi{0.0f, 0.0f, 0.0f};
    const float* positions = m->vertices.positions.data();
    if (count > 0) {
        lo = vec3{positions[0], positions[1], positions[2]};
        hi = lo;
    }
    for (std::size_t i = 0; i < count; ++i) {
        axis_extend(positions[3 * i], &lo.x, &hi.x);
        axis_extend(positions[3 * i + 1], &lo.y, &hi.y);
        axis_extend(positions[3 * i + 2], &lo.z, &hi.z);
    }
    bbox_write(b, lo, hi);
    // Each corner moves away from the model's origin along its own direction; a corner at
    // the origin has no direction and stays where it is.
    for (vec3& corner : b->corners) {
        const float length = vec3_length(corner);
        if (length > 0.0f) {
            vec3_set_length(&corner, length + BBOX_MARGIN);
        }
    }
}

void bbox_build_centred(bbox* b, float size_x, float size_y, float size_z) {
    const vec3 hi{size_x / 2.0f, size_y / 2.0f, size_z / 2.0f};
    const vec3 lo{-size_x / 2.0f, -size_y / 2.0f, -size_z / 2.0f};
    bbox_write(b, lo, hi);
}

int bbox_collide(const bbox* a, const bbox* b, vec3 offset) {
    const vec3& a_min = a->corners[0];
    const vec3& b_min = b->corners[0];
    if (!(offset.x + a->corners[1].x >= b_min.x)) {
        return 0;
    }
    if (!(b->corners[1].x >= a_min.x + offset.x)) {
        return 0;
    }
    if (!(offset.y + a->corners[4].y >= b_min.y)) {
        return 0;
    }
    if (!(b->corners[4].y >= a_min.y + offset.y)) {
        return 0;
    }
    if (!(offset.z + a->corners[2].z >= b_min.z)) {
        return 0;
    }
    if (!(b->corners[2].z >= a_min.z + offset.z)) {
        return 0;
    }
    return 1;
}

void bbox_bounds(const bbox* b, vec3* lo, vec3* hi) {
    *lo = b->corners[0];
    *hi = vec3{b->corners[1].x, b->corners[4].y, b->corners[2].z};
}

int bbox_point_collide(const bbox* b, vec3 point) {
    const vec3& lo = b->corners[0];
    if (!(lo.x <= point.x && point.x <= b->corners[1].x)) {
        return 0;
    }
    if (!(lo.y <= point.y && point.y <= b->corners[4].y)) {
        return 0;
    }
    if (!(lo.z <= point.z && point.z <= b->corners[2].z)) {
        return 0;
    }
    return 1;
}

void bbox_move(bbox* b, vec3 offset) {
    for (vec3& corner : b->corners) {
        corner = vec3_add(corner, offset);
    }
}
