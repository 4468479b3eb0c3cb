/*
 * Defines the shared role and window-size globals and two small frame-rate and key-repeat helpers.
 */
#include "app/states.h"

#include <GL/freeglut.h>

int extern_is_server = 0;
int extern_is_client = 0;
int extern_is_editing = 0;
int extern_window_width = 0;
int extern_window_height = 0;

int states_fps_from_delta(float delta_ms, int previous_fps) {
    // The negated test also rejects NaN.
    if (!(delta_ms > 0.0f)) {
        return previous_fps;
    }
    return static_cast<int>(1000.0f / delta_ms);
}

void states_key_repeat(bool on) {
    glutIgnoreKeyRepeat(on ? 0 : 1);
}
