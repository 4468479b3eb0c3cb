#pragma once

#include "core/tick.h"
#include "math/vec3.h"
#include "rules/step.h"

struct rules_world;

// The local player of this game: the rules' step (rules/step.h) run on one state, and the prop
// list's player prop placed where the step leaves it.

int player_initialize();
player_state* player_local();
// One tick of the local player through the world (the prop list's solids). When the prop
// list's player prop is a new one (a map was loaded), the player first moves to it; after the
// step the player prop, its box and its velocity follow the player.
void player_update(const player_cmd& cmd, const rules_world& world, const tick_time& tick);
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
