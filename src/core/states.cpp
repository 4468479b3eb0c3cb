/*
 * Defines the process-wide flags and frame timing, and derives each frame's duration and rate from
 * the window system's millisecond stamp.
 */
#include "core/states.h"

#include <GL/freeglut.h>

int extern_is_server = 0;
int extern_is_client = 0;
int extern_is_editing = 0;
int extern_is_cmd = 0;
int extern_is_typing = 0;
int extern_current_time = 0;
int extern_last_time = 0;
float extern_delta_time = 0.0f;
int extern_fps = 0;
int extern_window_width = 0;
int extern_window_height = 0;

int states_fps_from_delta(float delta_ms, int previous_fps) {
    // The negated comparison also keeps the previous rate for a NaN delta. For example, 16 ms
    // gives 62, and 0 ms keeps previous_fps.
    if (!(delta_ms > 0.0f)) {
        return previous_fps;
    }
    return static_cast<int>(1000.0f / delta_ms);
}

void states_advance_time(int now_ms) {
    extern_last_time = extern_current_time;
    extern_current_time = now_ms;
    extern_delta_time =
        static_cast<float>(extern_current_time) - static_cast<float>(extern_last_time);
    extern_fps = states_fps_from_delta(extern_delta_time, extern_fps);
}

void states_key_repeat(bool on) {
    glutIgnoreKeyRepeat(on ? 0 : 1);
}
