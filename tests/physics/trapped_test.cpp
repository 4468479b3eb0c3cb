// A player can never stay inside a prop: blasts and long frames into a crate, a model whose
// geometry lies away from its origin, and a sphere that starts a frame inside something all end
// with the player outside and free to walk away.

#include "physics/physics_world.h"
#include "physics/player.h"

#include "physics/camera.h"
#include "resources/bbox.h"
#include "world/prop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr float RADIUS = 2.5f;
// Rounding allowed when telling a touching sphere from an overlapping one.
constexpr float TOUCH_TOLERANCE = 1e-3f;

// The shipped crate's shape: 3.5 on a side, its origin at the middle of its bottom face.
constexpr vec3 CRATE_LO{-1.75f, 0.0f, -1.75f};
constexpr vec3 CRATE_HI{1.75f, 3.5f, 1.75f};
constexpr vec3 CRATE_AT{0.0f, 0.0f, -20.0f};
// The crate's face towards the player's start (+z side).
constexpr float CRATE_FACE_Z = CRATE_AT.z + CRATE_HI.z;

class TrappedTest : public PhysicsWorld {
  protected:
    void add_floor() { add_mesh(floor_slab(0.0f, 400.0f, 2.0f)); }
    void add_crate() { add_placed_mesh(box(CRATE_LO, CRATE_HI), CRATE_AT); }

    // How far the sphere stays clear of the crate; negative when it overlaps it.
    static float crate_clearance() {
        return distance_to_box(player_get_position(), vec3_add(CRATE_AT, CRATE_LO),
                               vec3_add(CRATE_AT, CRATE_HI)) -
               RADIUS;
    }

    // Standing on the floor, facing the crate (-z) from gap away.
    void stand_before_crate(float gap) {
        add_floor();
        add_crate();
        add_player(vec3{0.0f, 2.52f, CRATE_FACE_Z + RADIUS + gap});
        run_frames(10);
        ASSERT_NEAR(crate_clearance(), gap, 0.03f);
    }

    // Ticks with the given keys held; the lowest clearance of the crate on the way.
    static float hold(test_keys keys, int frames) {
        float lowest = crate_clearance();
        for (int i = 0; i < frames; ++i) {
            step(keys);
            lowest = std::min(lowest, crate_clearance());
        }
        return lowest;
    }

    // Walking away (backward, then each side) moves the player at least a few units in 30
    // frames each: nothing holds it.
    static void expect_free_to_walk_away() {
        for (test_keys keys :
             {test_keys{.backward = true}, test_keys{.left = true}, test_keys{.right = true}}) {
            const vec3 start = player_get_position();
            hold(keys, 30);
            EXPECT_GT(vec3_distance(player_get_position(), start), 4.0f);
        }
    }
};

} // namespace

TEST_F(TrappedTest, BlastTowardsACrateLeavesThePlayerOutsideAndFree) {
    struct blast_case {
        float gap;
        vec3 push; // a close blast's push of 0.75
    };
    const blast_case cases[] = {
        {0.2f, {0.0f, 0.0f, -0.75f}},   {0.35f, {0.0f, 0.0f, -0.75f}},
        {0.5f, {0.0f, 0.0f, -0.75f}},   {0.2f, {0.0f, 0.335f, -0.67f}},
        {0.3f, {0.0f, 0.335f, -0.67f}}, {0.5f, {0.0f, 0.335f, -0.67f}},
    };
    for (const blast_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gap " << c.gap << " push y " << c.push.y);
        PhysicsWorld::TearDown();
        PhysicsWorld::SetUp();
        ASSERT_NO_FATAL_FAILURE(stand_before_crate(c.gap));
        player_push(c.push);
        const float lowest = hold(test_keys{}, 60);
        // It may come to rest touching the crate, or on top of it, but never inside.
        EXPECT_GE(lowest, -TOUCH_TOLERANCE);
        expect_free_to_walk_away();
    }
}

TEST_F(TrappedTest, LongFrameWalkingIntoACrateStopsAtItsFace) {
    ASSERT_NO_FATAL_FAILURE(stand_before_crate(0.2f));
    // From rest, so that nothing of the last frame's motion covers this one.
    player_set_velocity(vec3{0.0f, player_get_velocity().y, 0.0f});
    const tick_time long_tick{.now_ms = 100000, .dt_ms = 150.0f, .number = 1000};
    player_update(command(test_keys{.forward = true}), props_world(), long_tick);
    EXPECT_GE(crate_clearance(), -TOUCH_TOLERANCE);
    EXPECT_GE(hold(test_keys{.forward = true}, 30), -TOUCH_TOLERANCE);
    expect_free_to_walk_away();
}

TEST_F(TrappedTest, ModelLyingAwayFromItsOriginIsNotEntered) {
    // Geometry from x = 10 on, its origin at the world's: the box grows radially, so its side
    // facing the origin lies inside the block (9.9 units on is no longer boxed).
    const vec3 lo{10.0f, 0.0f, -5.0f};
    const vec3 hi{14.0f, 6.0f, 5.0f};
    prop* block = add_mesh(box(lo, hi));
    ASSERT_GT(block->bbox->corners[0].x, lo.x);
    add_floor();
    camera_rotate(1500, 0); // face +x
    add_player(vec3{0.0f, 2.52f, 0.0f});
    float lowest = 1e9f;
    for (int i = 0; i < 120; ++i) {
        step(test_keys{.forward = true});
        lowest = std::min(lowest, distance_to_box(player_get_position(), lo, hi) - RADIUS);
    }
    EXPECT_GE(lowest, -TOUCH_TOLERANCE);
    EXPECT_LT(distance_to_box(player_get_position(), lo, hi) - RADIUS, 0.05f); // at the wall
    expect_free_to_walk_away();
    // And a jump from there rises.
    const float y = player_get_position().y;
    step(test_keys{.jump = true});
    run_frames(10);
    EXPECT_GT(player_get_position().y, y + 2.0f);
}

TEST_F(TrappedTest, SphereStartingInsideIsPushedOutTheShortestWay) {
    const float root_half = 0.70710678f;
    struct inside_case {
        const char* what;
        vec3 start;
        vec3 out; // where one frame leaves it: just short of touching what it was in
    };
    const inside_case cases[] = {
        {"sunk 0.5 into the crate's face",
         {0.0f, 2.52f, CRATE_FACE_Z + 2.0f},
         {0.0f, 2.52f, CRATE_FACE_Z + 2.52f}},
        {"sunk 1.5 into the crate's face",
         {0.0f, 2.52f, CRATE_FACE_Z + 1.0f},
         {0.0f, 2.52f, CRATE_FACE_Z + 2.52f}},
        {"sunk 1 into the floor", {5.0f, 1.5f, 5.0f}, {5.0f, 2.52f, 5.0f}},
        {"in the floor and the crate at once",
         {0.0f, 2.0f, CRATE_FACE_Z + 2.0f},
         {0.0f, 2.52f, CRATE_FACE_Z + 2.52f}},
        {"over the crate's top edge",
         {0.0f, 4.5f, CRATE_FACE_Z + 1.0f},
         {0.0f, 3.5f + 2.52f * root_half, CRATE_FACE_Z + 2.52f * root_half}},
    };
    for (const inside_case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsWorld::TearDown();
        PhysicsWorld::SetUp();
        add_floor();
        add_crate();
        player_local()->noclip = true; // no fall this tick: the push alone moves it
        add_player(c.start);
        run_frames(1);
        EXPECT_VEC3_NEAR(player_get_position(), c.out, 2e-3f);
        EXPECT_GE(crate_clearance(), -TOUCH_TOLERANCE);
        EXPECT_GE(player_get_position().y, RADIUS - TOUCH_TOLERANCE);
        player_local()->noclip = false;
        expect_free_to_walk_away();
    }
}
