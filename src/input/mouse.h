#pragma once

// Button numbers the mouse keeps a state for: left 0, middle 1, right 2, the wheel 3 and 4,
// and the extra buttons some pointers report. Others are ignored.
constexpr int MOUSE_BUTTON_COUNT = 8;
// Shortest time between two rockets, in milliseconds.
constexpr int MOUSE_FIRE_INTERVAL = 500;

void mouse_update(int button, int state, int x, int y);
// The per-frame poll: drags in editor mode while the left button is held.
void mouse_process();
// Last reported state of a button (0 pressed, 1 released); -1 outside the table.
int mouse_get_button_state(int button);
// extern_current_time of the last rocket fired (0 before any).
int mouse_get_last_click();
