#pragma once

#include <string_view>

constexpr int KEYBOARD_LINE_SIZE = 128;

void keyboard_down(unsigned char key, int x, int y);
void keyboard_up(unsigned char key, int x, int y);
void keyboard_special(int key, int x, int y);
// The per-frame poll of held keys.
void keyboard_process();
// Text slot that echoes the line being typed (-1: none).
void keyboard_set_output(int id);
// True while key is held (tests and the HUD).
bool keyboard_is_held(unsigned char key);
// The chat or command line typed so far, without the prompt (empty when no line is open).
std::string_view keyboard_get_line();
