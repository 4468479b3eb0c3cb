#pragma once

#include <cstddef>

// Copies the first word of src (up to the first ' ' or the end) into dst and returns its
// length. At most dst_size - 1 characters are copied; returns -1 when the word is longer.
int str_get_word(char* dst, std::size_t dst_size, const char* src);
// Index of the (n+1)-th occurrence of c in str, or -1.
int str_get_char_index(const char* str, char c, int n);
// A whole number in decimal within [low, high], the whole text; false when the text is
// anything else (out is then unchanged).
bool str_to_bounded_int(const char* text, int low, int high, int* out);
