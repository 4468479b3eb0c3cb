// Ordinary moves of a player who stays outside every prop: landing, running, sliding along
// walls and into corners, ramps both ways, jumping. The mends for trapped players, long frames
// and mid-air jumps must not change them: the expected figures were taken from the movement
// code as it stood before those mends, and the table holds the game's feel to them. One case
// changed on purpose and says so.

#include "physics/camera.h"
#include "physics/physics_world.h"
#include "physics/player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float PI = 3.14159265f;
// Camera turn in pointer pixels (0.06 degrees each) from the start yaw, which faces -z:
// 1500 turns a quarter to face +x.
constexpr int FACE_PLUS_X = 1500;
constexpr int FACE_MINUS_X = -1500;

triangle_list flat() {
    return floor_slab(0.0f, 400.0f, 2.0f);
}

// A wall facing -x at x = 10.
triangle_list wall_east() {
    return quad(vec3{10.0f, 10.0f, 0.0f}, vec3{0.0f, 10.0f, 0.0f}, vec3{0.0f, 0.0f, 60.0f},
                vec3{-1.0f, 0.0f, 0.0f});
}

// A wall facing +z at z = -10.
triangle_list wall_north() {
    return quad(vec3{0.0f, 10.0f, -10.0f}, vec3{60.0f, 0.0f, 0.0f}, vec3{0.0f, 10.0f, 0.0f},
                vec3{0.0f, 0.0f, 1.0f});
}

// A ramp rising along +x from the floor at x = 5 up to a plateau 8 high.
triangle_list ramp_up_to_plateau(float degrees) {
    const float run = 8.0f / std::tan(degrees * PI / 180.0f);
    const float half = 8.0f / std::sin(degrees * PI / 180.0f) / 2.0f;
    const vec3 centre{5.0f + run / 2.0f, 4.0f, 0.0f};
    const float top_x = 5.0f + run;
    return join({quad(vec3{-200.0f + 5.0f, 0.0f, 0.0f}, vec3{200.0f, 0.0f, 0.0f},
                      vec3{0.0f, 0.0f, 60.0f}, vec3{0.0f, 1.0f, 0.0f}),
                 ramp(centre, degrees, half),
                 quad(vec3{top_x + 50.0f, 8.0f, 0.0f}, vec3{50.0f, 0.0f, 0.0f},
                      vec3{0.0f, 0.0f, 60.0f}, vec3{0.0f, 1.0f, 0.0f})});
}

triangle_list flat_and_wall() {
    return join({flat(), wall_east()});
}

triangle_list flat_and_corner() {
    return join({flat(), wall_east(), wall_north()});
}

triangle_list walkable_ramp() {
    return ramp_up_to_plateau(30.0f);
}

// Too steep to count as a floor: its contacts are wall contacts.
triangle_list steep_ramp() {
    return ramp_up_to_plateau(60.0f);
}

struct keys {
    bool forward;
    bool right;
    bool jump;
};

struct move_case {
    const char* what;
    triangle_list (*world)();
    vec3 start;
    vec3 push; // given once before the first frame
    int turn;  // pointer pixels
    keys held;
    int frames;
    // Recorded from the movement code before the mends.
    vec3 position;
    vec3 velocity;
    bool airborne;
};

class OrdinaryMovesTest : public PhysicsWorld {};

} // namespace

TEST_F(OrdinaryMovesTest, OrdinaryMovesEndWhereTheyAlwaysHave) {
    const move_case cases[] = {
        {"landing straight down",
         flat,
         {0, 9, 0},
         {},
         0,
         {},
         60,
         {0.00000f, 2.50497f, 0.00000f},
         {0.00000f, 0.00000f, 0.00000f},
         false},
        {"landing with sideways speed",
         flat,
         {0, 9, 0},
         {0.3f, 0.0f, 0.1f},
         0,
         {},
         60,
         {10.66429f, 2.50538f, 3.55476f},
         {0.00195f, 0.00000f, 0.00065f},
         false},
        {"running on the flat",
         flat,
         {0, 2.52f, 0},
         {},
         0,
         {true, false, false},
         90,
         {0.00000f, 2.50066f, -33.94244f},
         {0.00000f, 0.00000f, -0.37848f},
         false},
        {"running diagonally along a wall",
         flat_and_wall,
         {0, 2.52f, 0},
         {},
         FACE_PLUS_X,
         {true, true, false},
         90,
         {7.49513f, 2.50289f, 24.20631f},
         {-0.00202f, 0.00190f, 0.26643f},
         true},
        {"running into a corner",
         flat_and_corner,
         {0, 2.52f, 0},
         {},
         750,
         {true, false, false},
         90,
         {7.49879f, 2.50080f, -7.49879f},
         {0.00000f, 0.00000f, 0.00002f},
         false},
        {"running up a walkable ramp",
         walkable_ramp,
         {0, 2.52f, 0},
         {},
         FACE_PLUS_X,
         {true, false, false},
         45,
         {14.52652f, 8.38762f, 0.00000f},
         {0.37485f, 0.21642f, 0.00000f},
         false},
        // The one move that changed on purpose: running over the top of the ramp throws the
        // player about half a second into the air above the plateau. It used to keep ground
        // friction and acceleration all the way (x 32.21084, speed 0.37848 at the end); now it
        // is airborne once the short ground grace has passed, as after any other take-off.
        {"running over the top of a ramp",
         walkable_ramp,
         {0, 2.52f, 0},
         {},
         FACE_PLUS_X,
         {true, false, false},
         90,
         {32.10950f, 10.50320f, 0.00000f},
         {0.37818f, 0.00254f, 0.00000f},
         false},
        {"running down a walkable ramp",
         walkable_ramp,
         {30, 10.52f, 0},
         {},
         FACE_MINUS_X,
         {true, false, false},
         90,
         {-4.36654f, 2.50066f, 0.00000f},
         {-0.37968f, 0.00000f, 0.00000f},
         false},
        {"running into a steep ramp",
         steep_ramp,
         {0, 2.52f, 0},
         {},
         FACE_PLUS_X,
         {true, false, false},
         90,
         {18.26942f, 10.50081f, 0.00000f},
         {0.37309f, 0.00000f, 0.00000f},
         false},
        {"jumping on the spot",
         flat,
         {0, 2.52f, 0},
         {},
         0,
         {false, false, true},
         90,
         {0.00000f, 2.50497f, 0.00000f},
         {0.00000f, 0.00000f, 0.00000f},
         false},
        {"running jump",
         flat,
         {0, 2.52f, 0},
         {},
         0,
         {true, false, true},
         40,
         {0.00000f, 5.17415f, -13.23436f},
         {0.00000f, 0.19970f, -0.37595f},
         true},
    };
    for (const move_case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsWorld::TearDown();
        PhysicsWorld::SetUp();
        add_mesh(c.world());
        camera_rotate(c.turn, 0);
        add_player(c.start);
        player_push(c.push);
        if (c.push.x == 0.0f && c.push.z == 0.0f) {
            player_set_velocity(vec3{0.0f, 0.0f, 0.0f});
        }
        for (int i = 0; i < c.frames; ++i) {
            step(test_keys{.forward = c.held.forward,
                           .right = c.held.right,
                           .jump = c.held.jump && i % 30 == 0});
        }
        const vec3 p = player_get_position();
        const vec3 v = player_get_velocity();
        EXPECT_VEC3_NEAR(p, c.position, 1e-3f);
        EXPECT_VEC3_NEAR(v, c.velocity, 1e-4f);
        EXPECT_EQ(player_is_airborne(), c.airborne);
    }
}
