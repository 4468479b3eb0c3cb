/*
 * Builds the test worlds and steps them. Each prop is allocated, named and recorded in owned_,
 * then given a box (and, for meshes, a collision model built from in-memory triangles) and added
 * to the prop list. SetUp resets the camera, prop list, player and projectiles. TearDown clears
 * the projectiles and the list, then frees each owned prop's model, box, instance count and the
 * prop itself. A file-level tick is restarted by SetUp and advanced by next_tick, which every
 * stepping method calls, so each call runs a new tick.
 */
#include "physics/physics_world.h"

#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "world/prop.h"
#include "world/proplist.h"

namespace {

// The one tick shared by the static stepping methods, so the tick number keeps counting across
// them within a test.
tick_time world_tick{};

} // namespace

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
    // The prop list is reset before the props it holds are freed below.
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
    // The count is of floats, not triangles: nine per triangle.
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
    // This model lives only for this call: it fits the box and is not attached to the prop.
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
    // Deriving now_ms from the tick number keeps the truncation from adding up. Tick 3 gives int(3
    // × 16.7) = 50, where adding int(16.7) = 16 three times would give 48.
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
    const rules_world& world = props_world();
    player_update(command(keys), world, tick);
    // Player and projectiles share this one tick. step_player and step_projectiles each advance
    // their own.
    proj_update_all(tick, world, LOCAL_TEAM, player_local(), true);
}

void PhysicsWorld::step_player(test_keys keys) {
    player_update(command(keys), props_world(), next_tick());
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
    // The table can have empty slots between live ones, so only non-null entries are counted.
    for (const proj* p : *proj_get_ptr()) {
        n += p != nullptr ? 1 : 0;
    }
    return n;
}
