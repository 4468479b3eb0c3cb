#pragma once

#include <cstdio>

// Lines hold at most 127 characters, line end included.
constexpr int CFG_LINE_SIZE = 128;
constexpr int CFG_KEY_SIZE = 32;
constexpr int CFG_VALUE_SIZE = 96;

// Reads the next key=value line of a flat file. key must hold CFG_KEY_SIZE bytes and value
// CFG_VALUE_SIZE. Returns -1 at the end of the file, 1 for a line to skip, 0 when both
// were filled.
int cfg_read(std::FILE* file, char* key, char* value);
