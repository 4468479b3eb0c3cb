#pragma once

// The numbers that decide the game, each written once: the game, the server and the fair-play
// checks all read them from here. Distances are in world units, y up; times in milliseconds of
// game time (a tick is TICK_MS, core/tick.h).

#include "math/vec3.h"

// A player fires at most one rocket in this long.
constexpr int RULES_FIRE_INTERVAL_MS = 500;
// A rocket flies this far a tick, fired or received.
constexpr float RULES_ROCKET_SPEED = 1.2f;
// The camera stands this far above the player's position.
constexpr float RULES_EYE_HEIGHT = 3.0f;
// A rocket starts this far above its shooter's position, and a blast is measured from this
// far above the position of the player it reaches.
constexpr float RULES_ROCKET_HEIGHT = 2.0f;

// Where the camera of a player at position stands.
vec3 rules_eye(vec3 position);
// Where a rocket fired by a player at position starts.
vec3 rules_rocket_start(vec3 position);
// The unit direction a view of yaw and pitch (degrees; yaw -90 looks along -z, pitch up
// positive) looks along: the camera's, and a bot's aim.
vec3 rules_view_direction(float yaw_degrees, float pitch_degrees);
