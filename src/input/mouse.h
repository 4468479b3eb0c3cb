#pragma once

struct player_cmd;

// Button numbers the mouse keeps a state for: left 0, middle 1, right 2, the wheel 3 and 4,
// and the extra buttons some pointers report. Others are ignored.
constexpr int MOUSE_BUTTON_COUNT = 8;

void mouse_update(int button, int state, int x, int y);
// Once a tick: drags in editor mode while the left button is held.
void mouse_process();
// The mouse's part of one tick's command: fire when the left button was pressed in play since
// the last tick (a click between two ticks still fires), along aim.
void mouse_fill_command(player_cmd* cmd);
// Editor mode: the left button picks and drags props instead of firing.
void mouse_set_editing(bool on);
// Last reported state of a button (0 pressed, 1 released); -1 outside the table.
int mouse_get_button_state(int button);
// Forgets the buttons and any pending shot (tests, a new game).
void mouse_reset();
