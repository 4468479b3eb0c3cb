#pragma once

// Hand-built worlds for the physics tests: props with collision triangles (the shapes of
// rules/collision_shapes.h) and boxes made in memory (no GL, no asset files), the player prop
// and skybox registered in the prop list, and the player, camera and projectile state reset
// around every test. Each tick reads the prop list's solids as the game's tick does.

#include "core/tick.h"
#include "math/vec3.h"
#include "physics/player.h"
#include "rules/collision_shapes.h"
#include "support/projectiles.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

struct prop;

// The local player's team in these worlds.
constexpr int LOCAL_TEAM = 0;

// The length of the worlds' ticks: the tables of ordinary moves were recorded with it.
constexpr float TICK_STEP_MS = 16.7f;

// Keys held during one tick; the mode toggles count presses.
struct test_keys {
    bool forward = false;
    bool backward = false;
    bool left = false;
    bool right = false;
    bool jump = false;
    bool sink = false;
    int toggle_fly = 0;
    int toggle_ghost = 0;
};

class PhysicsWorld : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A solid map prop whose collision model holds the triangles (world coordinates) and
    // whose box is fitted to them; added to the prop list.
    prop* add_mesh(const triangle_list& triangles);
    // A solid map prop as the loader makes one: the collision model and box are built in the
    // model's own coordinates (the box grows radially from that origin), then placed.
    prop* add_placed_mesh(const triangle_list& model_triangles, vec3 position);
    // A prop with a box fitted to the triangles but no collision model.
    prop* add_box_only(const triangle_list& triangles);
    // The player's body ("ENT_PLAYER", 5 by 8 by 5 box) placed at position, registered as the
    // list's player and the player module moved there.
    prop* add_player(vec3 position);
    // The sky ("ENV_SKYBOX"), registered as the list's skybox.
    prop* add_skybox();

    // The tick of these worlds: TICK_STEP_MS long, the step the recorded tables were taken
    // with; each call is the next tick.
    static tick_time next_tick();
    // One tick of the rules with the keys held: the player steps (movement along the
    // camera's yaw), then the projectiles fly.
    static void step(test_keys keys = {});
    // The player's part of a tick alone.
    static void step_player(test_keys keys = {});
    // Ticks without input.
    static void run_frames(int frames);
    // The projectiles' part of a tick alone; blasts of other players of local_team spare the
    // player.
    static void step_projectiles(int local_team = LOCAL_TEAM);
    // The player's command for these keys and the camera's yaw.
    static player_cmd command(test_keys keys);

  private:
    prop* make_prop(const char* name, int type);
    std::vector<prop*> owned_;
};

// Number of occupied projectile slots.
int count_projectiles();

inline bool vec3_is_finite(vec3 v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
