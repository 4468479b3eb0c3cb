#pragma once

#include <cstddef>
#include <cstdio>

// Lines hold at most 127 characters, line end included.
constexpr std::size_t CONF_LINE_SIZE = 128;
constexpr int CONF_FIELD_SIZE = 64;

// Rewinds and reads up to the line whose first word is marker; 0 when found, else 1.
int conf_goto_marker(std::FILE* file, const char* marker);
// Type of the next block header: 1 skybox, 4 button; 0 at the end, on a marker line or on
// an unknown line (reported).
int conf_get_type(std::FILE* file);
// Reads the key=value lines of the current block into the pointers paired with the tokens
// of the descriptor ("key=letter ...", letters 2, 3, a, s). 0 at the closing '}', 1 at a
// marker line or the end of the file.
int conf_get(std::FILE* file, const char* descriptor, ...);
// Stores the code of an anchor word ("top_left" 0 ... "bottom_right" 8); other words leave
// code unchanged.
void get_anchor(int* code, const char* word);
