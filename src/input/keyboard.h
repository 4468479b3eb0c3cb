#pragma once

#include <string_view>

struct player_cmd;

constexpr int KEYBOARD_LINE_SIZE = 128;

void keyboard_down(unsigned char key, int x, int y);
void keyboard_up(unsigned char key, int x, int y);
// The window's special keys (F1, the arrows, Shift...) by its numbers for them.
void keyboard_special(int key, int x, int y);
void keyboard_special_up(int key, int x, int y);
// A mouse button (0 the left) went down or up: its binding acts in play, as a key's does.
void keyboard_button(int button, bool down);
// The keys' part of one tick's command: movement (for a view yaw in degrees), jump, sink and
// the mode toggles, from the keys held now and those pressed since the last tick, so a key
// pressed and released between two ticks still counts once. True when Escape was pressed in
// play since the last tick: the game quits.
bool keyboard_fill_command(player_cmd* cmd, float yaw_degrees);
// Where the keyboard asks for key auto-repeat on (a line opened) or off (it closed).
void keyboard_set_repeat_sink(void (*sink)(bool on));
// A chat line, or the command line, is open.
bool keyboard_is_typing();
bool keyboard_is_cmd();
// Closes any open line and forgets held and pressed keys (tests, a new game).
void keyboard_reset();
// Text slot that echoes the line being typed (-1: none).
void keyboard_set_output(int id);
// Tab is held in play: the scoreboard shows.
bool keyboard_scores_held();
// True while key is held (tests and the HUD).
bool keyboard_is_held(unsigned char key);
// The chat or command line typed so far, without the prompt (empty when no line is open).
std::string_view keyboard_get_line();
