#pragma once

// The process's roles, chosen by the command line (0 or 1); the modules below the program's
// top are told what they need of them when the options are read.
extern int extern_is_server;
extern int extern_is_client;
extern int extern_is_editing;
// Client size of the window as last reported by the reshape callback (0 before).
extern int extern_window_width;
extern int extern_window_height;

// Frame rate measured from a frame duration in milliseconds (1000 / delta, truncated). A
// frame in the same millisecond as the previous one has no measurable rate: previous_fps is
// kept.
int states_fps_from_delta(float delta_ms, int previous_fps);
// Turns keyboard auto-repeat on or off.
void states_key_repeat(bool on);
