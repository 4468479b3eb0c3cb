#pragma once

#include <cstddef>

// A line, its line end included, holds at most 511 characters.
constexpr std::size_t CSV_LINE_SIZE = 512;
// The key field holds at most 127 characters.
constexpr std::size_t CSV_KEY_MAX = 127;

// Finds the first row of the semicolon-separated index at path whose field in the named
// column equals value (a single extra trailing character, such as a carriage return, is
// tolerated). Returns the whole line as read, line end included, in a shared buffer that the
// next lookup overwrites; null after a message on standard error.
const char* csv_parse(const char* path, const char* column, const char* value);
