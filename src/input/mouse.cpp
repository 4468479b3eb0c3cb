#include "input/mouse.h"

#include "core/states.h"
#include "editor/edit.h"
#include "math/vec3.h"
#include "physics/camera.h"
#include "physics/player.h"
#include "physics/proj.h"

#include <array>

namespace {

constexpr int BUTTON_LEFT = 0;
constexpr int STATE_PRESSED = 0;
constexpr int STATE_RELEASED = 1;
constexpr float ROCKET_SPEED = 1.2f;
constexpr int OWNER_LOCAL = -1;
// Rockets leave from above the player's centre, near the eye.
constexpr vec3 ROCKET_OFFSET = {0.0f, 2.0f, 0.0f};

struct mouse_state {
    std::array<int, MOUSE_BUTTON_COUNT> btn_states;
    int last_click;
};

mouse_state MOUSE = {{STATE_RELEASED}, 0};

void fire() {
    if (extern_current_time - MOUSE.last_click < MOUSE_FIRE_INTERVAL) {
        return;
    }
    vec3 start = vec3_add(player_get_position(), ROCKET_OFFSET);
    proj_load(start, camera_get_front(), ROCKET_SPEED, OWNER_LOCAL, PROJ_KIND_ROCKET);
    MOUSE.last_click = extern_current_time;
}

void button_pressed(int button, int x, int y) {
    if (button != BUTTON_LEFT) {
        return;
    }
    if (extern_is_editing) {
        medit_select(x, y);
        return;
    }
    fire();
}

void button_released(int button) {
    if (button == BUTTON_LEFT && extern_is_editing) {
        medit_clear_controls();
    }
}

} // namespace

void mouse_update(int button, int state, int x, int y) {
    if (button < 0 || button >= MOUSE_BUTTON_COUNT) {
        return;
    }
    MOUSE.btn_states[static_cast<std::size_t>(button)] = state;
    if (state == STATE_PRESSED) {
        button_pressed(button, x, y);
    } else if (state == STATE_RELEASED) {
        button_released(button);
    }
}

void mouse_process() {
    if (MOUSE.btn_states[BUTTON_LEFT] == STATE_PRESSED && extern_is_editing) {
        medit_drag();
    }
}

int mouse_get_button_state(int button) {
    if (button < 0 || button >= MOUSE_BUTTON_COUNT) {
        return -1;
    }
    return MOUSE.btn_states[static_cast<std::size_t>(button)];
}

int mouse_get_last_click() {
    return MOUSE.last_click;
}
