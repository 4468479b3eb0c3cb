#pragma once

#include "math/quat.h"
#include "math/vec3.h"

// Gravity per millisecond of frame time.
constexpr float PLAYER_GRAVITY = 0.0009f;
// Vertical speed a jump starts with, per frame.
constexpr float PLAYER_JUMP_SPEED = 0.35f;
// Where the player comes back after dying.
constexpr vec3 PLAYER_RESPAWN_POSITION{0.0f, 50.0f, 0.0f};

int player_initialize();
void player_move_forward();
void player_move_backward();
void player_move_left();
void player_move_right();
// Jump key held: jumps once per press on the ground, rises in the flying mode.
void player_move_up();
// Crouch key held: sinks in the flying mode.
void player_move_down();
void player_jump_stop();
void player_crouch_stop();
void player_toggle_noclip();
void player_toggle_collisions();
// The per-frame step: friction, gravity, box, wish acceleration, placement and collision. A
// player prop registered since the last step (a map was loaded) first moves the player to it.
void player_update_position();
vec3 player_get_position();
// Sets the position and places the player prop, skybox and camera at once.
void player_set_position(vec3 position);
// The heading sent to the other players: the camera's yaw turned a quarter about y.
quat player_get_heading();
// The gravity step of the current frame.
float player_get_current_gravity();
void player_push(vec3 impulse);
// Lowers health; at 0 or below the player respawns at (0, 50, 0) with full health.
void player_damage(int amount);
int player_get_hp();

// Read access for tests, the HUD and tools.
vec3 player_get_velocity();
void player_set_velocity(vec3 velocity);
bool player_is_airborne();
bool player_is_noclip();
bool player_is_ghost();
