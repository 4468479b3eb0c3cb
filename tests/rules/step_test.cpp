#include "rules/step.h"

#include "rules/collision.h"
#include "rules/collision_shapes.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

constexpr tick_time TICK{.now_ms = 16, .dt_ms = static_cast<float>(TICK_MS), .number = 1};
constexpr float RADIUS = COLLISION_RADIUS.x;
// A wall facing -x at x = WALL_X, standing on the floor.
constexpr float WALL_X = 10.0f;

// Every field of the two states is the same, to the bit.
void expect_same_state(const player_state& a, const player_state& b) {
    EXPECT_VEC3_NEAR(a.position, b.position, 0.0f);
    EXPECT_VEC3_NEAR(a.velocity, b.velocity, 0.0f);
    EXPECT_EQ(a.gravity, b.gravity);
    EXPECT_EQ(a.current_gravity_vector, b.current_gravity_vector);
    EXPECT_VEC3_NEAR(a.max_velocity, b.max_velocity, 0.0f);
    EXPECT_EQ(a.friction, b.friction);
    EXPECT_EQ(a.accel_ground, b.accel_ground);
    EXPECT_EQ(a.accel_air, b.accel_air);
    EXPECT_EQ(a.max_air_speed, b.max_air_speed);
    EXPECT_EQ(a.max_health, b.max_health);
    EXPECT_EQ(a.health, b.health);
    EXPECT_EQ(a.airborne, b.airborne);
    EXPECT_EQ(a.jumped, b.jumped);
    EXPECT_EQ(a.jump_held, b.jump_held);
    EXPECT_EQ(a.sink_held, b.sink_held);
    EXPECT_EQ(a.noclip, b.noclip);
    EXPECT_EQ(a.ghost, b.ghost);
    EXPECT_EQ(a.since_floor_ms, b.since_floor_ms);
    EXPECT_EQ(a.last_fire_ms, b.last_fire_ms);
}

// A copy of what the world holds, to tell whether anything wrote to it.
struct world_copy {
    std::vector<rules_solid> solids;
    std::vector<triangle_list> triangles;
};

world_copy copy_of(const shape_world& w) {
    world_copy c;
    for (int i = 0; i < w.world.count; ++i) {
        c.solids.push_back(w.world.solids[static_cast<std::size_t>(i)]);
    }
    c.triangles.assign(w.triangles.begin(), w.triangles.end());
    return c;
}

void expect_unchanged(const shape_world& w, const world_copy& before) {
    ASSERT_EQ(w.world.count, static_cast<int>(before.solids.size()));
    for (std::size_t i = 0; i < before.solids.size(); ++i) {
        const rules_solid& now = w.world.solids[i];
        EXPECT_VEC3_NEAR(now.lo, before.solids[i].lo, 0.0f);
        EXPECT_VEC3_NEAR(now.hi, before.solids[i].hi, 0.0f);
        EXPECT_EQ(now.triangles, before.solids[i].triangles);
        EXPECT_EQ(now.float_count, before.solids[i].float_count);
    }
    ASSERT_EQ(w.triangles.size(), before.triangles.size());
    for (std::size_t i = 0; i < before.triangles.size(); ++i) {
        EXPECT_EQ(w.triangles[i], before.triangles[i]);
    }
}

player_state standing_at(vec3 position, vec3 velocity) {
    player_state s = player_spawn_state();
    s.position = position;
    s.velocity = velocity;
    return s;
}

class StepTest : public ::testing::Test {
  protected:
    shape_world shapes;
    const shape_world nothing{}; // no solids at all

    void add_floor_and_wall() {
        shape_world_add(&shapes, floor_slab(0.0f, 400.0f, 2.0f));
        shape_world_add(&shapes, quad(vec3{WALL_X, 10.0f, 0.0f}, vec3{0.0f, 10.0f, 0.0f},
                                      vec3{0.0f, 0.0f, 60.0f}, vec3{-1.0f, 0.0f, 0.0f}));
    }
};

} // namespace

TEST_F(StepTest, SameStateCommandAndWorldGiveTheSameStateAndLeaveTheWorldAlone) {
    add_floor_and_wall();
    const world_copy before = copy_of(shapes);
    player_cmd run_and_jump{};
    run_and_jump.wishdir = player_wish(true, false, false, true, -90.0f);
    run_and_jump.jump = true;
    player_cmd fly_up{};
    fly_up.toggle_fly = 1;
    fly_up.jump = true;
    struct step_case {
        const char* what;
        player_state start;
        player_cmd cmd;
        bool airborne; // after the step
    };
    const step_case cases[] = {
        {"landing on the floor", standing_at({0.0f, 3.0f, 0.0f}, {0.1f, -1.0f, 0.0f}), {}, false},
        {"running jump", standing_at({0.0f, 2.52f, 0.0f}, {}), run_and_jump, true},
        {"into the wall", standing_at({7.4f, 2.52f, 0.0f}, {1.0f, 0.0f, 0.3f}), {}, true},
        {"flying up", standing_at({0.0f, 20.0f, 0.0f}, {}), fly_up, false},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.what);
        const player_state a = player_step(c.start, c.cmd, shapes.world, TICK);
        const player_state b = player_step(c.start, c.cmd, shapes.world, TICK);
        expect_same_state(a, b);
        expect_unchanged(shapes, before);
        EXPECT_EQ(a.airborne, c.airborne);
        EXPECT_GT(vec3_distance(a.position, c.start.position), 0.01f) << "the step did nothing";
        // Outside the floor and short of the wall.
        EXPECT_GE(a.position.y, RADIUS);
        EXPECT_LE(a.position.x, WALL_X - RADIUS);
    }
}

TEST_F(StepTest, AnEmptyWorldLetsThePlayerMoveFreely) {
    // Falling sideways from 3 above the floor's level: without solids gravity and ground
    // friction alone change the velocity, and the player moves by all of it; the floor stops
    // the same fall.
    const player_state start = standing_at({0.0f, 3.0f, 0.0f}, {0.2f, -1.0f, 0.0f});
    const float fall = -1.0f - PLAYER_GRAVITY * TICK.dt_ms;
    const player_state free = player_step(start, player_cmd{}, shapes.world, TICK);
    EXPECT_VEC3_NEAR(free.velocity, (vec3{0.2f * 0.85f, fall, 0.0f}), 1e-6f);
    EXPECT_VEC3_NEAR(free.position, (vec3{0.2f * 0.85f, 3.0f + fall, 0.0f}), 1e-6f);

    add_floor_and_wall();
    const player_state stopped = player_step(start, player_cmd{}, shapes.world, TICK);
    EXPECT_NEAR(stopped.position.y, RADIUS + 0.02f, 1e-3f);
    EXPECT_FALSE(stopped.airborne);
}

TEST_F(StepTest, TheBroadPhaseMissesNothingTheMovementReaches) {
    // The solid met lies beyond the box of the sphere at its start, within the tick's
    // movement or its slide; a broad phase that missed it would let the player through.
    struct reach_case {
        const char* what;
        vec3 start;
        vec3 velocity;
    };
    const reach_case cases[] = {
        {"running fast into the wall", {WALL_X - RADIUS - 2.0f, 2.52f, 0.0f}, {2.9f, 0.0f, 0.0f}},
        {"falling fast onto the floor", {0.0f, RADIUS + 2.0f, 0.0f}, {0.0f, -2.95f, 0.0f}},
        {"landing and sliding into the wall",
         {WALL_X - RADIUS - 1.5f, RADIUS + 0.5f, 0.0f},
         {2.5f, -1.0f, 0.0f}},
    };
    add_floor_and_wall();
    for (const reach_case& c : cases) {
        SCOPED_TRACE(c.what);
        const player_state start = standing_at(c.start, c.velocity);
        // Unhindered, the tick would end inside the floor or the wall.
        const player_state free = player_step(start, player_cmd{}, nothing.world, TICK);
        ASSERT_TRUE(free.position.y < RADIUS || free.position.x > WALL_X - RADIUS);
        const player_state s = player_step(start, player_cmd{}, shapes.world, TICK);
        EXPECT_GE(s.position.y, RADIUS);
        EXPECT_LE(s.position.x, WALL_X - RADIUS);
    }
}
