#pragma once

#include <cstddef>
#include <cstdio>

// Lines hold at most 127 characters, line end included.
constexpr std::size_t CONF_LINE_SIZE = 128;
constexpr int CONF_FIELD_SIZE = 64;

// Block types of conf_get_type: the prop type the block describes.
constexpr int CONF_BLOCK_NONE = 0;
constexpr int CONF_BLOCK_SKYBOX = 1;
constexpr int CONF_BLOCK_BUTTON = 4;

// Anchor codes, row by row from the top left: the nine points of a rectangle.
constexpr int CONF_ANCHOR_TOP_LEFT = 0;
constexpr int CONF_ANCHOR_TOP_MIDDLE = 1;
constexpr int CONF_ANCHOR_TOP_RIGHT = 2;
constexpr int CONF_ANCHOR_MIDDLE_LEFT = 3;
constexpr int CONF_ANCHOR_MIDDLE_MIDDLE = 4;
constexpr int CONF_ANCHOR_MIDDLE_RIGHT = 5;
constexpr int CONF_ANCHOR_BOTTOM_LEFT = 6;
constexpr int CONF_ANCHOR_BOTTOM_MIDDLE = 7;
constexpr int CONF_ANCHOR_BOTTOM_RIGHT = 8;
constexpr int CONF_ANCHOR_COUNT = 9;

// Rewinds and reads up to the line whose first word is marker; 0 when found, else 1.
int conf_goto_marker(std::FILE* file, const char* marker);
// Type of the next block header: CONF_BLOCK_SKYBOX or CONF_BLOCK_BUTTON; CONF_BLOCK_NONE at
// the end, on a marker line or on an unknown line (reported).
int conf_get_type(std::FILE* file);
// Reads the key=value lines of the current block into the pointers paired with the tokens
// of the descriptor ("key=letter ...", letters 2, 3, a, s). 0 at the closing '}', 1 at a
// marker line or the end of the file.
int conf_get(std::FILE* file, const char* descriptor, ...);
// Stores the CONF_ANCHOR_ code of an anchor word ("top_left" ... "bottom_right"); other words
// leave code unchanged.
void conf_get_anchor(int* code, const char* word);
