#pragma once

// What each key and mouse button does in play (the player's bindings), and the actions held
// now or pressed since the last tick.

#include "data/settings.h"

#include <array>
#include <cstdint>

using bind_table = std::array<int8_t, KEYNAMES_CODE_COUNT>;

void bind_set_table(const bind_table& table);
// A key or button went down in play: its action (SETTINGS_NO_ACTION for none), now held and
// latched as pressed until the tick takes it.
int bind_press(int code);
// It went up: its action is no longer held by it (the latch stays for the tick).
void bind_release(int code);
// Held now or pressed since the last take; the latch is cleared.
bool bind_take_down(int action);
// How many times it was pressed since the last take; the count is cleared.
int bind_take_presses(int action);
// Nothing held, nothing pressed (a line opened, a new game).
void bind_reset();
