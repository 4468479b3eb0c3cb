#pragma once

// Process-wide role flags (0 or 1) and the timing values of the current frame.
extern int extern_is_server;
extern int extern_is_client;
extern int extern_is_editing;
extern int extern_is_cmd;
extern int extern_is_typing;
// Milliseconds since the window system started, sampled at the start of the frame.
extern int extern_current_time;
extern int extern_last_time;
// Milliseconds between the previous frame and this one.
extern float extern_delta_time;
extern int extern_fps;
// Client size of the window as last reported by the reshape callback (0 before).
extern int extern_window_width;
extern int extern_window_height;

// Takes the frame's time stamp (milliseconds) and updates the last and current times, the
// frame duration and the measured frame rate.
void states_advance_time(int now_ms);
// Frame rate measured from a frame duration in milliseconds (1000 / delta, truncated). A
// frame in the same millisecond as the previous one has no measurable rate: previous_fps is
// kept.
int states_fps_from_delta(float delta_ms, int previous_fps);
// Turns keyboard auto-repeat on or off.
void states_key_repeat(bool on);
