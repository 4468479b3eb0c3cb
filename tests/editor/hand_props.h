#pragma once

// Props built by hand for the input and editor tests: a collision model and a bounding box
// in world space, without any asset file or GL object. And a camera turned to given angles.

#include "math/vec3.h"
#include "physics/camera.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

namespace hand_props {

// The twelve triangles of a cube of half edge s centred on the origin.
inline std::vector<float> cube_positions(float s) {
    const vec3 c[8] = {{-s, -s, -s}, {s, -s, -s}, {-s, -s, s}, {s, -s, s},
                       {-s, s, -s},  {s, s, -s},  {-s, s, s},  {s, s, s}};
    const int faces[12][3] = {{0, 1, 3}, {0, 3, 2}, {4, 7, 5}, {4, 6, 7}, {0, 5, 1}, {0, 4, 5},
                              {2, 3, 7}, {2, 7, 6}, {0, 2, 6}, {0, 6, 4}, {1, 5, 7}, {1, 7, 3}};
    std::vector<float> out;
    for (const auto& f : faces) {
        for (int i : f) {
            out.insert(out.end(), {c[i].x, c[i].y, c[i].z});
        }
    }
    return out;
}

// A solid prop at position whose collision model holds the given triangles (centred on the
// origin) and whose box surrounds them. An empty list gives a prop with neither.
inline prop* make(const char* name, const std::vector<float>& positions, vec3 position) {
    prop* p = nullptr;
    prop_allocate(&p);
    prop_set_name(p, name);
    if (!positions.empty()) {
        model* m = nullptr;
        model_allocate(&m);
        m->vertices.positions = positions;
        m->float_counts.positions = static_cast<uint32_t>(positions.size());
        p->collision_model = m;
        bbox* b = nullptr;
        bbox_allocate(&b);
        bbox_build_from_model(b, m);
        p->bbox = b;
    }
    prop_reset_pos(p, position);
    return p;
}

inline prop* make_cube(const char* name, float half_edge, vec3 position) {
    return make(name, cube_positions(half_edge), position);
}

// Puts p into the prop list, where the picking and the projectiles find it.
inline void add_to_list(prop* p) {
    p->index = proplist_add(p);
}

// Turns the camera to the given angles through its own pointer rotation (0.06 degrees a
// pixel). Fails when the rotation cannot reach them; callers wrap it in ASSERT_TRUE, since a
// test that goes on from the wrong view checks nothing.
inline testing::AssertionResult camera_turn_to(float yaw, float pitch) {
    constexpr float DEGREES_PER_PIXEL = 0.06f;
    constexpr float TOLERANCE = 1e-3f;
    int dx = static_cast<int>(std::lround((yaw - camera_get_yaw()) / DEGREES_PER_PIXEL));
    int dy = static_cast<int>(std::lround((camera_get_pitch() - pitch) / DEGREES_PER_PIXEL));
    camera_rotate(dx, dy);
    // 0 may come out as a hair below 360 after the wrap.
    const float yaw_off = std::remainder(camera_get_yaw() - yaw, 360.0f);
    const float pitch_off = camera_get_pitch() - pitch;
    if (std::fabs(yaw_off) > TOLERANCE || std::fabs(pitch_off) > TOLERANCE) {
        return testing::AssertionFailure()
               << "the camera turned to yaw " << camera_get_yaw() << ", pitch "
               << camera_get_pitch() << " instead of " << yaw << ", " << pitch;
    }
    return testing::AssertionSuccess();
}

// A fresh camera at position: the first rotation wraps the start yaw of -90 to 270.
inline testing::AssertionResult camera_place(vec3 position, float yaw, float pitch) {
    camera_initialize();
    camera_rotate(0, 0);
    camera_set_position(position);
    return camera_turn_to(yaw, pitch);
}

} // namespace hand_props
