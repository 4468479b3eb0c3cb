#include "physics/player.h"

#include "physics/camera.h"
#include "physics/physics_world.h"
#include "resources/bbox.h"
#include "resources/model.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

constexpr float FRAME_MS = TICK_STEP_MS;

float horizontal_speed(vec3 v) {
    return std::sqrt(v.x * v.x + v.z * v.z);
}

// The unit "right" wish direction for the camera's current yaw.
vec3 right_direction() {
    const double yaw = 3.141592653589793 * camera_get_yaw() / 180.0;
    return vec3{static_cast<float>(-std::sin(yaw)), 0.0f, static_cast<float>(std::cos(yaw))};
}

class PlayerTest : public PhysicsWorld {
  protected:
    // A large floor at y = 0 with the player standing on it.
    void stand_on_floor() {
        add_mesh(floor_slab(0.0f, 400.0f, 2.0f));
        add_player(vec3{0.0f, 2.52f, 0.0f});
        run_frames(10);
        ASSERT_EQ(player_is_airborne(), 0);
        ASSERT_NEAR(player_get_position().y, 2.5f, 0.03f);
    }

    // Runs frames until the player is back on the ground; the highest centre on the way.
    static float highest_until_landed(int max_frames) {
        float highest = player_get_position().y;
        for (int i = 0; i < max_frames; ++i) {
            step(test_keys{.jump = true}); // the key stays held
            highest = std::max(highest, player_get_position().y);
            if (player_is_airborne() == 0) {
                break;
            }
        }
        return highest;
    }
};

} // namespace

TEST_F(PlayerTest, GroundSpeedConvergesAndDiagonalIsNoFaster) {
    // Ground speed settles where friction takes back what one frame adds:
    // v = 0.85 (v + a) with a = 0.004 * 16.7.
    const float a = 0.004f * FRAME_MS;
    const float expected = 0.85f * a / 0.15f;
    ASSERT_NEAR(expected, 0.3785f, 1e-3f);

    struct keys_case {
        const char* what;
        bool forward;
        bool right;
    };
    for (const keys_case& c : {keys_case{"forward", true, false}, keys_case{"right", false, true},
                               keys_case{"forward and right", true, true}}) {
        SCOPED_TRACE(c.what);
        PhysicsWorld::TearDown();
        PhysicsWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(stand_on_floor());
        for (int i = 0; i < 150; ++i) {
            step(test_keys{.forward = c.forward, .right = c.right});
        }
        const vec3 v = player_get_velocity();
        EXPECT_NEAR(horizontal_speed(v), expected, 2e-3f);
        EXPECT_EQ(player_is_airborne(), 0);
        // Yaw -90 faces -z; right is +x.
        const vec3 wish{c.right ? 1.0f : 0.0f, 0.0f, c.forward ? -1.0f : 0.0f};
        const vec3 unit = vec3_normalize(wish);
        EXPECT_NEAR(v.x / horizontal_speed(v), unit.x, 1e-3f);
        EXPECT_NEAR(v.z / horizontal_speed(v), unit.z, 1e-3f);
    }
}

TEST_F(PlayerTest, OppositeKeysCancelAndNoKeyLeavesTheVelocityAlone) {
    // Flying without collisions and in the air: nothing but the wish acceleration could
    // change the velocity.
    player_local()->noclip = true;
    player_local()->ghost = true;
    player_push(vec3{0.1f, 0.0f, 0.05f});
    for (int i = 0; i < 3; ++i) {
        step_player(test_keys{.forward = true, .backward = true, .left = true, .right = true});
        step_player(); // no key at all
    }
    EXPECT_VEC3_NEAR(player_get_velocity(), (vec3{0.1f, 0.0f, 0.05f}), 1e-6f);
    EXPECT_VEC3_NEAR(player_get_position(), (vec3{0.6f, 0.0f, 0.3f}), 1e-5f);
}

TEST_F(PlayerTest, AirSpeedIsCappedAlongTheWishDirection) {
    player_local()->noclip = true; // no gravity: the player stays in the air
    player_push(vec3{0.0f, 0.0f, 0.0f});
    ASSERT_EQ(player_is_airborne(), 1);
    for (int i = 0; i < 30; ++i) {
        step_player(test_keys{.forward = true});
    }
    EXPECT_NEAR(player_get_velocity().z, -0.15f, 1e-6f);
    EXPECT_NEAR(player_get_velocity().x, 0.0f, 1e-6f);

    // Already faster than the cap along the wish direction: no acceleration, no braking.
    player_set_velocity(vec3{0.0f, 0.0f, -0.4f});
    step_player(test_keys{.forward = true});
    EXPECT_NEAR(player_get_velocity().z, -0.4f, 1e-6f);

    // Backwards against that speed the projection is negative: full acceleration.
    step_player(test_keys{.backward = true});
    EXPECT_NEAR(player_get_velocity().z, -0.4f + 0.004f * FRAME_MS, 1e-6f);
}

TEST_F(PlayerTest, StrafingWhileTurningGainsSpeedInTheAir) {
    player_local()->noclip = true;
    player_push(vec3{0.0f, 0.0f, -0.15f}); // moving forward at the cap
    float speed = 0.15f;
    for (int i = 0; i < 200; ++i) {
        camera_rotate(20, 0); // turning right, 1.2 degrees a tick
        step_player(test_keys{.right = true});
        const vec3 v = player_get_velocity();
        // The projection onto the wish direction never passes the cap...
        EXPECT_LE(vec3_dot(v, right_direction()), 0.15f + 1e-5f) << "frame " << i;
        // ...and the speed never drops.
        EXPECT_GE(horizontal_speed(v), speed - 1e-6f) << "frame " << i;
        speed = horizontal_speed(v);
    }
    EXPECT_GT(speed, 0.45f);
}

TEST_F(PlayerTest, FallingSpeedStopsAtTerminalVelocity) {
    float lowest = 0.0f;
    for (int i = 0; i < 400; ++i) {
        step_player();
        lowest = std::min(lowest, player_get_velocity().y);
    }
    EXPECT_EQ(lowest, -2.95f);
    EXPECT_EQ(player_get_velocity().y, -2.95f);
    EXPECT_FLOAT_EQ(player_get_current_gravity(), 0.0009f * FRAME_MS);
}

TEST_F(PlayerTest, HoldingJumpJumpsOncePerPressOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(stand_on_floor());
    const float jump_after_one_tick = 0.35f - 0.0009f * FRAME_MS;
    step(test_keys{.jump = true});
    EXPECT_NEAR(player_get_velocity().y, jump_after_one_tick, 1e-6f);
    EXPECT_EQ(player_is_airborne(), 1);

    // Still held: up and back down without a second jump.
    const float highest = highest_until_landed(200);
    EXPECT_GT(highest, 2.5f + 3.5f);
    ASSERT_EQ(player_is_airborne(), 0);
    for (int i = 0; i < 3; ++i) {
        step(test_keys{.jump = true});
    }
    EXPECT_LT(player_get_velocity().y, 0.1f) << "held key jumped again";

    // Released and pressed again in the air: no jump.
    step();
    player_push(vec3{0.0f, 0.1f, 0.0f});
    step();
    const float rising = player_get_velocity().y;
    step(test_keys{.jump = true});
    EXPECT_LT(player_get_velocity().y, rising);
    step();

    // Back on the ground, a new press jumps.
    for (int i = 0; i < 200 && player_is_airborne() != 0; ++i) {
        step();
    }
    ASSERT_EQ(player_is_airborne(), 0);
    step(test_keys{.jump = true});
    EXPECT_NEAR(player_get_velocity().y, jump_after_one_tick, 1e-6f);
}

TEST_F(PlayerTest, NoclipFliesWithTheKeysAndStopsOnRelease) {
    add_mesh(floor_slab(0.0f, 100.0f, 2.0f));
    add_player(vec3{0.0f, 10.0f, 0.0f});
    player_set_velocity(vec3{0.0f, -1.0f, 0.0f});
    const float y0 = player_get_position().y;
    step_player(test_keys{.toggle_fly = 1});
    EXPECT_EQ(player_is_noclip(), 1);
    EXPECT_EQ(player_get_velocity().y, 0.0f);
    EXPECT_NEAR(player_get_position().y, y0, 1e-6f) << "no gravity while flying";

    const float fly = 0.02f * FRAME_MS;
    struct fly_step {
        test_keys keys;
        float velocity_y;
    };
    const fly_step steps[] = {
        {test_keys{.jump = true}, fly},  {test_keys{}, 0.0f},
        {test_keys{.sink = true}, -fly}, {test_keys{}, 0.0f},
        {test_keys{.jump = true}, fly},
    };
    for (const fly_step& s : steps) {
        const float y = player_get_position().y;
        step_player(s.keys);
        EXPECT_EQ(player_get_velocity().y, s.velocity_y);
        EXPECT_NEAR(player_get_position().y, y + s.velocity_y, 1e-5f);
    }

    // Flying does not arm the jump: leaving the mode, the held key jumps at once.
    step_player(test_keys{.jump = true, .toggle_fly = 1});
    EXPECT_EQ(player_is_noclip(), 0);
    EXPECT_NEAR(player_get_velocity().y, 0.35f - 0.0009f * FRAME_MS, 1e-6f);
}

TEST_F(PlayerTest, TogglesCountPressesSinceTheLastTick) {
    // Two presses of a toggle between two ticks turn the mode on and off again.
    struct toggle_case {
        int presses;
        bool on;
    };
    for (const toggle_case& c :
         {toggle_case{1, true}, toggle_case{2, false}, toggle_case{3, true}}) {
        SCOPED_TRACE(testing::Message() << c.presses << " presses");
        player_initialize();
        step_player(test_keys{.toggle_fly = c.presses, .toggle_ghost = c.presses});
        EXPECT_EQ(player_is_noclip(), c.on);
        EXPECT_EQ(player_is_ghost(), c.on);
    }
}

TEST_F(PlayerTest, GhostPassesWallsAndFallsThroughFloors) {
    add_mesh(floor_slab(0.0f, 100.0f, 2.0f));
    add_mesh(quad(vec3{10.0f, 10.0f, 0.0f}, vec3{0.0f, 10.0f, 0.0f}, vec3{0.0f, 0.0f, 50.0f},
                  vec3{-1.0f, 0.0f, 0.0f}));
    for (const bool ghost : {false, true}) {
        SCOPED_TRACE(ghost ? "ghost" : "solid");
        player_initialize();
        add_player(vec3{0.0f, 2.52f, 0.0f});
        player_local()->ghost = ghost;
        float lowest = 1e9f;
        float farthest = -1e9f;
        for (int i = 0; i < 60; ++i) {
            player_set_velocity(vec3{0.5f, player_get_velocity().y, 0.0f});
            step_player();
            lowest = std::min(lowest, player_get_position().y);
            farthest = std::max(farthest, player_get_position().x);
        }
        if (ghost) {
            EXPECT_LT(lowest, -2.0f);   // through the floor, gravity still on
            EXPECT_GT(farthest, 12.5f); // through the wall
        } else {
            EXPECT_GT(lowest, 2.45f);
            // Stopped at the wall. (The broad phase sees this frame's step only through the
            // previous frame's velocity, so a start from rest may sink in by one step.)
            EXPECT_GT(farthest, 7.4f);
            EXPECT_LT(farthest, 7.5f + 0.5f + 0.2f);
        }
    }
}

TEST_F(PlayerTest, DamageLowersHealthAndRespawnsAtZero) {
    struct damage_case {
        int amount;
        int health;
        bool respawned;
    };
    const damage_case cases[] = {
        {99, 1, false}, {100, 100, true}, {1000, 100, true}, {-20, 120, false}, {0, 100, false},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "damage " << c.amount);
        player_initialize();
        player_set_position(vec3{5.0f, 6.0f, 7.0f});
        player_set_velocity(vec3{1.0f, 2.0f, 3.0f});
        player_damage(c.amount);
        EXPECT_EQ(player_get_hp(), c.health);
        if (c.respawned) {
            EXPECT_VEC3_NEAR(player_get_position(), (vec3{0.0f, 50.0f, 0.0f}), 0.0f);
            EXPECT_VEC3_NEAR(player_get_velocity(), (vec3{0.0f, 0.0f, 0.0f}), 0.0f);
        } else {
            EXPECT_VEC3_NEAR(player_get_velocity(), (vec3{1.0f, 2.0f, 3.0f}), 0.0f);
        }
    }
}

TEST_F(PlayerTest, TheBodyFollowsThePlayer) {
    prop* body = add_player(vec3{4.0f, 20.0f, -3.0f});
    EXPECT_VEC3_NEAR(body->position, (vec3{4.0f, 20.0f, -3.0f}), 0.0f);
    const vec3 eye_before = camera_get_position();

    for (int tick = 0; tick < 2; ++tick) {
        SCOPED_TRACE(testing::Message() << "tick " << tick);
        step_player();
        const vec3 p = player_get_position();
        EXPECT_LT(p.y, 20.0f); // falling
        EXPECT_VEC3_NEAR(body->position, p, 0.0f);
        EXPECT_VEC3_NEAR(body->velocity, player_get_velocity(), 0.0f);
        // The box, 5 by 8 by 5, is centred on the player's new place.
        vec3 lo{};
        vec3 hi{};
        bbox_bounds(body->bbox, &lo, &hi);
        EXPECT_VEC3_NEAR(vec3_multiply_float(vec3_add(lo, hi), 0.5f), p, 1e-4f);
        EXPECT_VEC3_NEAR(vec3_subtract(hi, lo), (vec3{5.0f, 8.0f, 5.0f}), 1e-4f);
    }
    // The step leaves the camera alone: drawing places it.
    EXPECT_VEC3_NEAR(camera_get_position(), eye_before, 0.0f);
}

TEST_F(PlayerTest, ANewPlayerPropMovesThePlayerToItOnce) {
    add_player(vec3{4.0f, 20.0f, -3.0f});
    step_player();
    // A map was loaded: its player prop stands elsewhere, and the player has not moved yet.
    prop* second = add_box_only(box(vec3{-1.0f, -1.0f, -1.0f}, vec3{1.0f, 1.0f, 1.0f}));
    prop_reset_pos(second, vec3{-30.0f, 40.0f, 12.0f});
    proplist_set_player(second);
    player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
    step_player();
    const vec3 p = player_get_position();
    EXPECT_VEC3_NEAR(p, (vec3{-30.0f, 40.0f - PLAYER_GRAVITY * FRAME_MS, 12.0f}), 1e-5f);
    EXPECT_VEC3_NEAR(second->position, p, 0.0f);
    // Only a new prop moves the player: the same one, put elsewhere, is brought back to it.
    prop_reset_pos(second, vec3{100.0f, 100.0f, 100.0f});
    step_player();
    EXPECT_LT(player_get_position().y, p.y);
    EXPECT_NEAR(player_get_position().x, p.x, 1e-5f);
    EXPECT_VEC3_NEAR(second->position, player_get_position(), 0.0f);
}

TEST_F(PlayerTest, NoMapLoadedStillMovesThePlayer) {
    // No player prop, no skybox: the tick runs without them.
    player_set_position(vec3{0.0f, 10.0f, 0.0f});
    player_push(vec3{0.2f, 0.0f, 0.0f});
    step_player();
    const vec3 p = player_get_position();
    EXPECT_NEAR(p.x, 0.2f, 1e-6f);
    EXPECT_LT(p.y, 10.0f);
}

TEST_F(PlayerTest, TheStepReadsThePropsAndWritesNone) {
    // The same state, command and world give the same new state, whatever the local player,
    // its prop and the camera do meanwhile; neither the props nor the local player change.
    prop* floor = add_mesh(floor_slab(0.0f, 400.0f, 2.0f));
    prop* body = add_player(vec3{50.0f, 50.0f, 50.0f});
    const std::vector<float> floor_triangles = floor->collision_model->vertices.positions;
    const std::array<vec3, 8> floor_corners = floor->bbox->corners;
    const std::array<vec3, 8> body_corners = body->bbox->corners;
    player_state s = player_spawn_state();
    s.position = vec3{0.0f, 3.0f, 0.0f};
    s.velocity = vec3{0.0f, -1.0f, 0.0f};
    player_cmd cmd{};
    cmd.wishdir = player_wish(true, false, false, true, -90.0f);
    const tick_time tick{.now_ms = 16, .dt_ms = 16.0f, .number = 1};
    const rules_world& world = props_world();

    const player_state a = player_step(s, cmd, world, tick);
    camera_rotate(700, 300);
    player_set_position(vec3{-50.0f, 60.0f, 70.0f});
    const player_state b = player_step(s, cmd, world, tick);
    EXPECT_VEC3_NEAR(a.position, b.position, 0.0f);
    EXPECT_VEC3_NEAR(a.velocity, b.velocity, 0.0f);
    EXPECT_EQ(a.airborne, b.airborne);
    // The floor caught the fall, and the diagonal wish reached the result.
    EXPECT_FALSE(a.airborne);
    EXPECT_NEAR(a.position.y, 2.52f, 1e-3f);
    EXPECT_GT(a.velocity.x, 0.0f);
    EXPECT_LT(a.velocity.z, 0.0f);

    EXPECT_EQ(floor->collision_model->vertices.positions, floor_triangles);
    for (std::size_t i = 0; i < floor_corners.size(); ++i) {
        EXPECT_VEC3_NEAR(floor->bbox->corners[i], floor_corners[i], 0.0f);
    }
    EXPECT_VEC3_NEAR(player_get_position(), (vec3{-50.0f, 60.0f, 70.0f}), 0.0f);
    EXPECT_VEC3_NEAR(body->position, (vec3{-50.0f, 60.0f, 70.0f}), 0.0f);
    // Only the placement moved the body's box, none of the steps.
    for (std::size_t i = 0; i < body_corners.size(); ++i) {
        EXPECT_VEC3_NEAR(body->bbox->corners[i],
                         vec3_add(body_corners[i], vec3{-100.0f, 10.0f, 20.0f}), 1e-4f);
    }
}

TEST_F(PlayerTest, ALongStepMovesNoMoreThanAFiftyMillisecondOne) {
    // Running at full speed, then one step of the given length handed to the step: the change
    // of speed and the way made in that step, and the flying mode's rise in such a step. The
    // game's own ticks are 16 ms; a longer one comes only from a caller of the step.
    struct long_frame {
        float speed_change;
        float way;
        float rise;
    };
    auto measure = [this](float frame_ms) {
        PhysicsWorld::TearDown();
        PhysicsWorld::SetUp();
        long_frame out{};
        stand_on_floor();
        if (HasFatalFailure()) {
            return out;
        }
        for (int i = 0; i < 150; ++i) {
            step(test_keys{.forward = true});
        }
        const float speed = horizontal_speed(player_get_velocity());
        const vec3 before = player_get_position();
        const tick_time tick{.now_ms = 100000, .dt_ms = frame_ms, .number = 1000};
        player_update(command(test_keys{.forward = true}), props_world(), tick);
        out.speed_change = horizontal_speed(player_get_velocity()) - speed;
        out.way = vec3_distance(player_get_position(), before);

        player_update(command(test_keys{.toggle_fly = 1}), props_world(), tick);
        const float y = player_get_position().y;
        player_update(command(test_keys{.jump = true}), props_world(), tick);
        out.rise = player_get_position().y - y;
        return out;
    };
    const long_frame bound = measure(50.0f);
    EXPECT_GT(bound.speed_change, 0.05f); // a 50 ms step itself still counts in full
    EXPECT_NEAR(bound.rise, 0.02f * 50.0f, 1e-4f);
    for (const float ms : {120.0f, 500.0f, 5000.0f}) {
        SCOPED_TRACE(testing::Message() << ms << " ms");
        const long_frame f = measure(ms);
        EXPECT_LE(f.speed_change, bound.speed_change + 1e-6f);
        EXPECT_LE(f.way, bound.way + 1e-5f);
        EXPECT_LE(f.rise, bound.rise + 1e-5f);
    }
}

TEST_F(PlayerTest, WalkingOffALedgeLeavesAShortGraceToJumpAndNoMore) {
    struct ledge_case {
        const char* what;
        float drop; // how far below standing height the jump key is pressed
        bool jumps;
    };
    const ledge_case cases[] = {
        {"right at the edge", 0.0f, true},
        {"a little way down", 0.15f, true},
        {"after falling a unit", 1.0f, false},
        {"far below the edge", 5.5f, false},
    };
    for (const ledge_case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsWorld::TearDown();
        PhysicsWorld::SetUp();
        // A ledge whose edge runs along x = 20, high above the ground.
        add_mesh(box(vec3{-50.0f, -2.0f, -50.0f}, vec3{20.0f, 0.0f, 50.0f}));
        add_mesh(floor_slab(-300.0f, 400.0f, 2.0f));
        camera_rotate(1500, 0); // face +x
        add_player(vec3{10.0f, 2.52f, 0.0f});
        run_frames(5);
        ASSERT_EQ(player_is_airborne(), 0);
        int frames = 0;
        while (player_get_position().y > 2.5f - c.drop - 0.001f && frames < 300) {
            step(test_keys{.forward = true});
            ++frames;
        }
        ASSERT_LT(frames, 300);
        ASSERT_GT(player_get_position().x, 20.0f);

        step(test_keys{.jump = true});
        const float vy = player_get_velocity().y;
        if (c.jumps) {
            EXPECT_GT(vy, 0.3f);
            continue;
        }
        EXPECT_LT(vy, 0.0f);
        EXPECT_EQ(player_is_airborne(), 1);
        // In the air: no ground friction takes the speed away.
        const float speed = horizontal_speed(player_get_velocity());
        run_frames(3);
        EXPECT_NEAR(horizontal_speed(player_get_velocity()), speed, 1e-6f);
    }
}
