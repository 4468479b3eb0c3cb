/*
 * Routes the window's mouse events to the editor or to the key bindings, and keeps the last
 * reported state of each button. mouse_update stores the state first. In editor mode a left press
 * picks and never reaches the bindings, while a left release clears the editor's controls and is
 * still passed on. Every other press or release goes to keyboard_button. mouse_process drags once
 * a tick while the left button is held in editor mode, and mouse_fill_command turns the bindings'
 * counted fire presses into a shot aimed along the camera's front.
 */
#include "input/mouse.h"

#include "editor/edit.h"
#include "input/bind.h"
#include "input/keyboard.h"
#include "physics/camera.h"
#include "physics/player.h"

#include <array>

namespace {

constexpr int BUTTON_LEFT = 0;
constexpr int STATE_PRESSED = 0;
constexpr int STATE_RELEASED = 1;

struct mouse_state {
    std::array<int, MOUSE_BUTTON_COUNT> btn_states;
    bool editing;
};

mouse_state MOUSE = {{STATE_RELEASED}, false};

// In the editor the left button picks; any other press does what it is bound to.
void button_pressed(int button, int x, int y) {
    if (button == BUTTON_LEFT && MOUSE.editing) {
        medit_select(x, y);
        return;
    }
    keyboard_button(button, true);
}

void button_released(int button) {
    if (button == BUTTON_LEFT && MOUSE.editing) {
        medit_clear_controls();
    }
    keyboard_button(button, false);
}

} // namespace

void mouse_update(int button, int state, int x, int y) {
    // A button outside the table is dropped whole: it is neither stored nor passed to the editor
    // or the bindings.
    if (button < 0 || button >= MOUSE_BUTTON_COUNT) {
        return;
    }
    // Stored before dispatch, so a state that is neither pressed nor released is still recorded
    // but triggers nothing.
    MOUSE.btn_states[static_cast<std::size_t>(button)] = state;
    if (state == STATE_PRESSED) {
        button_pressed(button, x, y);
    } else if (state == STATE_RELEASED) {
        button_released(button);
    }
}

void mouse_process() {
    if (MOUSE.btn_states[BUTTON_LEFT] == STATE_PRESSED && MOUSE.editing) {
        medit_drag();
    }
}

void mouse_fill_command(player_cmd* cmd) {
    cmd->fire = bind_take_presses(SETTINGS_FIRE) > 0;
    cmd->aim = camera_get_front();
}

void mouse_set_editing(bool on) {
    MOUSE.editing = on;
}

int mouse_get_button_state(int button) {
    if (button < 0 || button >= MOUSE_BUTTON_COUNT) {
        return -1;
    }
    return MOUSE.btn_states[static_cast<std::size_t>(button)];
}

void mouse_reset() {
    // Editing mode survives the reset; only the buttons and the pending shot are forgotten.
    MOUSE = {{STATE_RELEASED}, MOUSE.editing};
    // The counted presses are discarded, so a click made before the reset cannot fire afterwards.
    bind_take_presses(SETTINGS_FIRE);
    // The aggregate above sets only the first button, so fill marks every button released.
    MOUSE.btn_states.fill(STATE_RELEASED);
}
