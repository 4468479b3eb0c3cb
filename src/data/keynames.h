#pragma once

// Keys and mouse buttons by the names X gives them ("w", "space", "Escape", "colon", "F11",
// as xdotool writes them), and the codes the game's input knows them by: a character's byte
// (letters in lower case, so that a shifted letter is the same key), the window toolkit's
// special keys from KEYNAMES_SPECIAL, mouse buttons from KEYNAMES_MOUSE ("mouse1" the left).

#include <string_view>

constexpr int KEYNAMES_SPECIAL = 256;
constexpr int KEYNAMES_MOUSE = 400;
constexpr int KEYNAMES_MOUSE_BUTTONS = 5;
constexpr int KEYNAMES_CODE_COUNT = 512;

// The code of a key's name, or -1 for a name no key has.
int keynames_code(std::string_view name);
// The name of a code, or null for a code no key has.
const char* keynames_name(int code);
// The code of a character the window reports (a shifted letter is its lower case), of one of
// its special keys (its number for them), of a mouse button (0 the left); -1 for none.
int keynames_of_char(unsigned char c);
int keynames_of_special(int key);
int keynames_of_button(int button);
