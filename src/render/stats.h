#pragma once

#include "core/io.h"
#include "math/vec3.h"

constexpr int HUD_CHAT_LINES = 10;

// Creates the HUD texts: frame rate, health, input line and the ten chat lines.
void ui_stats_load();
// Refreshes the frame-rate and health texts.
void ui_stats_update(int fps);
// Shows message as the newest chat line in the kind's colour; older lines scroll up.
void hud_new_chat(const char* message, int kind);
// The same in a colour of its own (0-255 scale): a kill in the killer's team colour.
void hud_new_line(const char* message, vec3 color);
void hud_clear_chat();
// Text slot of the line being typed, or -1 before the HUD exists.
int hud_get_input_slot();
// Text slot of chat line i (0 newest), or -1 before the HUD exists.
int hud_get_chat_slot(int i);
