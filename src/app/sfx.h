#pragma once

#include "math/vec3.h"

struct player_state;

// What the game plays: the effects of what the players do, told by the ticks, the projectiles
// and the chat, and heard from the camera.

// Opens the sound output (which may stay silent) and loads the effects; a missing effect stays
// silent and the others play.
void sfx_initialize();
// The local player's own sounds from one tick's change of its state: a jump, a landing (louder
// the faster the fall) and a hurt.
void sfx_player(const player_state& before, const player_state& after);
// A projectile came into play: a rocket fired (anyone's) or a blast.
void sfx_projectile(int kind, vec3 position);
// A chat line arrived.
void sfx_chat();
// The server says the local player's rocket hurt another player; kill: it died of it.
void sfx_hit(bool kill);
// The listener at the eye, looking along front (once a frame).
void sfx_listen(vec3 eye, vec3 front);
// How loud a landing at this falling speed (units per tick) sounds: 0 for a landing too soft
// to hear, growing with the speed up to 1.
float sfx_landing_gain(float fall_speed);
