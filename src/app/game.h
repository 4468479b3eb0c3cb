#pragma once

#include "core/tick.h"

struct rules_world;

// The game's loop: the rules advance in fixed ticks of game time, driven by the window's
// timer whether or not the window is shown; drawing follows the ticks, once per displayed
// frame, and places what moves between the last two ticks.

// One tick of the rules, in order: inputs, network in, player, projectiles, network out.
void game_tick(const tick_time& tick);
// Runs every tick that the real time real_ms (milliseconds of a steady clock) makes due; the
// number run. The first call starts the clock and runs none.
int game_advance(int real_ms);
// Milliseconds of real time until the next tick is due (at least 1).
int game_ms_to_next_tick();
// The picture of the latest ticks, blended towards the next: camera, skybox, HUD (with the
// frame rate measured at real_ms), then draws and presents the frame, and hands its time to
// the scene's scale.
void game_draw(int real_ms);
// The scoreboard's part of a frame: its lines while Tab is held and between two matches,
// none otherwise.
void game_draw_scoreboard();
// Starts over: game time 0, no ticks run, nothing to blend from.
void game_reset();
// The world as the rules read it, rebuilt from the prop list at every tick.
const rules_world* game_world();
// The loop's clock (tests, tools).
const tick_clock* game_get_clock();
// Called after every tick (null: nothing), for tools and tests that follow the rules tick by
// tick whatever the frame rate.
void game_set_tick_observer(void (*observer)(const tick_time& tick));
