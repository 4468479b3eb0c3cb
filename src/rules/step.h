#pragma once

#include "core/tick.h"
#include "math/quat.h"
#include "math/vec3.h"
#include "rules/rocket.h"
#include "rules/world.h"

// One tick of a player's movement as plain rules: a state, a command and a read-only world in,
// the new state out. The game steps its local player with it, the server its bots. A player's
// health and where it respawns are the rules' (RULES_MAX_HEALTH, RULES_RESPAWN_POSITION).

// Gravity per millisecond of tick time.
constexpr float PLAYER_GRAVITY = 0.0009f;
// Vertical speed a jump starts with, per tick.
constexpr float PLAYER_JUMP_SPEED = 0.35f;

// What the player asks for in one tick: filled by the input from the keys and the view.
struct player_cmd {
    vec3 wishdir;     // sum of the held movement keys' directions; zero when none
    bool jump;        // the jump key was down during the tick (held, or tapped since the last)
    bool sink;        // the sink key (flying mode) was down during the tick
    int toggle_fly;   // presses of the flying-mode key since the last tick
    int toggle_ghost; // presses of the ghost-mode key since the last tick
    bool fire;        // the fire button was pressed since the last tick
    vec3 aim;         // where the view looks (unit vector): rockets fly along it
    float yaw;        // view yaw in degrees; the heading other players see
};

struct player_state {
    vec3 position;
    vec3 velocity; // units per tick
    float gravity;
    float current_gravity_vector; // the gravity step of the last tick
    vec3 max_velocity;
    float friction;
    float accel_ground;
    float accel_air;
    float max_air_speed;
    int max_health;
    int health;
    bool airborne;
    bool jumped;    // a held jump key jumps once: set by a jump, cleared by the key's release
    bool jump_held; // the keys of the last tick: a release is a key down then and up now
    bool sink_held;
    bool noclip;
    bool ghost;
    float since_floor_ms; // tick time since the last floor contact
    int last_fire_ms;     // game time of the last rocket; a new player may fire at once
};

// The state of a player that has just spawned, at the origin.
player_state player_spawn_state();
// The sum of the movement keys' directions for a view yaw in degrees: forward looks along the
// yaw, left and right strafe.
vec3 player_wish(bool forward, bool left, bool backward, bool right, float yaw_degrees);
// One tick of movement: the command's toggles, jump and flying, gravity, friction, wish
// acceleration, then the sweep of the body (a sphere of COLLISION_RADIUS) through the world's
// solids. An empty world lets the player move freely. Reads nothing but its arguments.
player_state player_step(player_state s, const player_cmd& cmd, const rules_world& world,
                         const tick_time& tick);
// True when the command fires and the last rocket is at least RULES_FIRE_INTERVAL_MS old;
// the state then remembers this tick as the last shot.
bool player_fire_due(player_state* s, const player_cmd& cmd, const tick_time& tick);
// Where a rocket fired now leaves from: above the centre, near the eye.
vec3 player_rocket_start(const player_state& s);
// Pushes: the player leaves the ground.
void player_state_push(player_state* s, vec3 impulse);
// Lowers health; at 0 or below the player respawns at RULES_RESPAWN_POSITION with full health.
void player_state_damage(player_state* s, int amount);
// The heading sent to the other players: the view yaw turned a quarter about y.
quat player_heading(float yaw_degrees);
