#include "physics/physics_world.h"

#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

tick_time world_tick{};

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

triangle_list box(vec3 lo, vec3 hi) {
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
    const vec3 nearest{std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y),
                       std::clamp(p.z, lo.z, hi.z)};
    return vec3_distance(p, nearest);
}

void PhysicsWorld::SetUp() {
    world_tick = tick_time{.now_ms = 0, .dt_ms = TICK_STEP_MS, .number = 0};
    camera_set_window_size(1280, 720);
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

prop* PhysicsWorld::add_placed_mesh(const triangle_list& model_triangles, vec3 position) {
    prop* p = add_mesh(model_triangles);
    prop_reset_pos(p, position);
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

tick_time PhysicsWorld::next_tick() {
    ++world_tick.number;
    world_tick.now_ms = static_cast<int>(static_cast<float>(world_tick.number) * TICK_STEP_MS);
    return world_tick;
}

player_cmd PhysicsWorld::command(test_keys keys) {
    player_cmd cmd{};
    cmd.yaw = camera_get_yaw();
    cmd.wishdir = player_wish(keys.forward, keys.left, keys.backward, keys.right, cmd.yaw);
    cmd.jump = keys.jump;
    cmd.sink = keys.sink;
    cmd.toggle_fly = keys.toggle_fly;
    cmd.toggle_ghost = keys.toggle_ghost;
    cmd.aim = camera_get_front();
    return cmd;
}

void PhysicsWorld::step(test_keys keys) {
    const tick_time tick = next_tick();
    player_update(command(keys), tick);
    proj_update_all(tick, props_world(), LOCAL_TEAM, player_local(), true);
}

void PhysicsWorld::step_player(test_keys keys) {
    player_update(command(keys), next_tick());
}

void PhysicsWorld::step_projectiles(int local_team) {
    proj_update_all(next_tick(), props_world(), local_team, player_local(), true);
}

void PhysicsWorld::run_frames(int frames) {
    for (int i = 0; i < frames; ++i) {
        step();
    }
}

int count_projectiles() {
    int n = 0;
    for (const proj* p : *proj_get_ptr()) {
        n += p != nullptr ? 1 : 0;
    }
    return n;
}
