#include "physics/physics_world.h"

#include "core/states.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <cmath>
#include <utility>

namespace {

constexpr float FRAME_MS = 16.7f;
constexpr int FRAME_CLOCK_MS = 17;
constexpr int START_TIME_MS = 1000;

void push_corner(triangle_list* out, vec3 p) {
    out->push_back(p.x);
    out->push_back(p.y);
    out->push_back(p.z);
}

} // namespace

triangle_list quad(vec3 c, vec3 u, vec3 v, vec3 normal) {
    // (p1 - p0) x (p2 - p0) = 4 (u x v): swap the axes when that faces the wrong way.
    if (vec3_dot(vec3_cross(u, v), normal) < 0.0f) {
        std::swap(u, v);
    }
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
    return join({floor_quad(y, half), quad(vec3{0.0f, y - depth, 0.0f}, vec3{half, 0.0f, 0.0f},
                                           vec3{0.0f, 0.0f, half}, vec3{0.0f, -1.0f, 0.0f})});
}

triangle_list ramp(vec3 c, float degrees, float half) {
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

void PhysicsWorld::SetUp() {
    extern_delta_time = FRAME_MS;
    extern_current_time = START_TIME_MS;
    extern_is_server = 0;
    extern_is_client = 0;
    extern_window_width = 1280;
    extern_window_height = 720;
    camera_initialize();
    proplist_initialize();
    player_initialize();
    clear_projectiles();
}

void PhysicsWorld::TearDown() {
    clear_projectiles();
    proplist_initialize();
    for (prop* p : owned_) {
        model_unload(p->collision_model);
        delete p->bbox;
        delete p->instance_count;
        delete p;
    }
    owned_.clear();
}

prop* PhysicsWorld::make_prop(const char* name, int type) {
    prop* p = nullptr;
    prop_allocate(&p);
    prop_set_name(p, name);
    p->type = type;
    owned_.push_back(p);
    return p;
}

prop* PhysicsWorld::add_mesh(const triangle_list& triangles) {
    prop* p = make_prop("MAP_TEST_MESH", PROP_TYPE_MAP_PROP);
    model* m = nullptr;
    model_allocate(&m);
    m->vertices.positions = triangles;
    m->float_counts.positions = static_cast<uint32_t>(triangles.size());
    p->collision_model = m;
    bbox_allocate(&p->bbox);
    bbox_build_from_model(p->bbox, m);
    p->index = proplist_add(p);
    return p;
}

prop* PhysicsWorld::add_box_only(const triangle_list& triangles) {
    prop* p = make_prop("MAP_TEST_BOX", PROP_TYPE_MAP_PROP);
    model m{};
    m.vertices.positions = triangles;
    m.float_counts.positions = static_cast<uint32_t>(triangles.size());
    bbox_allocate(&p->bbox);
    bbox_build_from_model(p->bbox, &m);
    p->index = proplist_add(p);
    return p;
}

prop* PhysicsWorld::add_player(vec3 position) {
    prop* p = make_prop("ENT_PLAYER", PROP_TYPE_PLAYER);
    bbox_allocate(&p->bbox);
    bbox_build_centred(p->bbox, 5.0f, 8.0f, 5.0f);
    p->visible = 0;
    p->index = proplist_add(p);
    proplist_set_player(p);
    player_set_position(position);
    return p;
}

prop* PhysicsWorld::add_skybox() {
    prop* p = make_prop("ENV_SKYBOX", PROP_TYPE_SKYBOX);
    bbox_allocate(&p->bbox);
    bbox_build_centred(p->bbox, 500.0f, 500.0f, 500.0f);
    p->solid = 0;
    p->index = proplist_add(p);
    proplist_set_skybox(p);
    return p;
}

void PhysicsWorld::begin_frame() {
    extern_current_time += FRAME_CLOCK_MS;
}

void PhysicsWorld::end_frame() {
    player_update_position();
    proj_update_all(LOCAL_TEAM);
}

void PhysicsWorld::step_projectiles(int local_team) {
    extern_current_time += FRAME_CLOCK_MS;
    proj_update_all(local_team);
}

void PhysicsWorld::run_frames(int frames) {
    for (int i = 0; i < frames; ++i) {
        begin_frame();
        end_frame();
    }
}

int count_projectiles() {
    int n = 0;
    for (const proj* p : *proj_get_ptr()) {
        n += p != nullptr ? 1 : 0;
    }
    return n;
}
