#pragma once

#include "core/tick.h"
#include "math/quat.h"
#include "math/vec3.h"

struct prop;

// Gravity per millisecond of tick time.
constexpr float PLAYER_GRAVITY = 0.0009f;
// Vertical speed a jump starts with, per tick.
constexpr float PLAYER_JUMP_SPEED = 0.35f;
// Where the player comes back after dying.
constexpr vec3 PLAYER_RESPAWN_POSITION{0.0f, 50.0f, 0.0f};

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
    vec3 old_position; // where the player prop's box was last moved to
    vec3 velocity;     // units per tick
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
    const prop* body;     // the player prop the player last started from
};

// The world as the player's step sees it: the player prop, whose box follows the player and
// gathers the candidates of the broad phase (null: no map, the player moves freely).
struct player_world {
    prop* body;
};

// The state of a player that has just spawned, at the origin.
player_state player_spawn_state();
// The sum of the movement keys' directions for a view yaw in degrees: forward looks along the
// yaw, left and right strafe.
vec3 player_wish(bool forward, bool left, bool backward, bool right, float yaw_degrees);
// One tick of movement: the command's toggles, jump and flying, gravity, friction, wish
// acceleration, then the sweep through the world's props. A new player prop in the world (a map
// was loaded) first moves the player to it.
player_state player_step(player_state s, const player_cmd& cmd, const player_world& world,
                         const tick_time& tick);
// True when the command fires and the last rocket is at least RULES_FIRE_INTERVAL_MS old;
// the state then remembers this tick as the last shot.
bool player_fire_due(player_state* s, const player_cmd& cmd, const tick_time& tick);
// Where a rocket fired now leaves from: above the centre, near the eye.
vec3 player_rocket_start(const player_state& s);
// Pushes: the player leaves the ground.
void player_state_push(player_state* s, vec3 impulse);
// Lowers health; at 0 or below the player respawns at (0, 50, 0) with full health.
void player_state_damage(player_state* s, int amount);
// The heading sent to the other players: the view yaw turned a quarter about y.
quat player_heading(float yaw_degrees);

// The local player of this game, moved by the game's ticks against the prop list.
int player_initialize();
player_state* player_local();
// The prop list's player prop as the step's world.
player_world player_world_of_props();
// One tick of the local player.
void player_update(const player_cmd& cmd, const tick_time& tick);
vec3 player_get_position();
// Sets the position and places the player prop at once.
void player_set_position(vec3 position);
// The gravity step of the last tick.
float player_get_current_gravity();
void player_push(vec3 impulse);
void player_damage(int amount);
int player_get_hp();
vec3 player_get_velocity();
void player_set_velocity(vec3 velocity);
bool player_is_airborne();
bool player_is_noclip();
bool player_is_ghost();
