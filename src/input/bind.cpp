/*
 * Tracks which keys are held and, per action, a latch and a press count; bind_press sets all
 * three, bind_release clears only the key's held flag, and the take calls read and clear the
 * per-action state, so a press released before the tick is still seen once.
 */
#include "input/bind.h"

namespace {

struct bind_state {
    bind_table table;
    std::array<bool, KEYNAMES_CODE_COUNT> held; // by key, so two keys of one action both count
    std::array<bool, SETTINGS_ACTION_COUNT> latched;
    std::array<int, SETTINGS_ACTION_COUNT> presses;
};

bind_state B{settings_defaults().binds, {}, {}, {}};

bool valid_code(int code) {
    return code >= 0 && code < KEYNAMES_CODE_COUNT;
}

bool valid_action(int action) {
    return action >= 0 && action < SETTINGS_ACTION_COUNT;
}

} // namespace

void bind_set_table(const bind_table& table) {
    B.table = table;
}

int bind_press(int code) {
    if (!valid_code(code)) {
        return SETTINGS_NO_ACTION;
    }
    const auto c = static_cast<std::size_t>(code);
    // An entry outside the action range is returned to the caller but latches and counts nothing.
    const int action = B.table[c];
    B.held[c] = true;
    if (valid_action(action)) {
        B.latched[static_cast<std::size_t>(action)] = true;
        ++B.presses[static_cast<std::size_t>(action)];
    }
    return action;
}

void bind_release(int code) {
    if (valid_code(code)) {
        B.held[static_cast<std::size_t>(code)] = false;
    }
}

bool bind_take_down(int action) {
    if (!valid_action(action)) {
        return false;
    }
    bool down = B.latched[static_cast<std::size_t>(action)];
    B.latched[static_cast<std::size_t>(action)] = false;
    // Without a latch, the action is down while any key bound to it is held; the loop stops at the
    // first such key.
    for (std::size_t code = 0; code < B.table.size() && !down; ++code) {
        down = B.held[code] && B.table[code] == action;
    }
    return down;
}

int bind_take_presses(int action) {
    if (!valid_action(action)) {
        return 0;
    }
    const int n = B.presses[static_cast<std::size_t>(action)];
    B.presses[static_cast<std::size_t>(action)] = 0;
    return n;
}

void bind_reset() {
    B.held.fill(false);
    B.latched.fill(false);
    B.presses.fill(0);
}
