/*
 * Small parsers over C strings: the first space-delimited word, the n-th occurrence of a
 * character, and a bounded decimal number.
 */
#include "core/str.h"

#include <cerrno>
#include <cstdlib>

int str_get_word(char* dst, std::size_t dst_size, const char* src) {
    std::size_t n = 0;
    while (src[n] != '\0' && src[n] != ' ') {
        // This leaves room for the terminator. With dst_size 4, "abc" fits, while "abcd" returns
        // -1 with dst emptied.
        if (n + 1 >= dst_size) {
            if (dst_size > 0) {
                dst[0] = '\0';
            }
            return -1;
        }
        dst[n] = src[n];
        ++n;
    }
    if (dst_size > 0) {
        dst[n] = '\0';
    }
    return static_cast<int>(n);
}

int str_get_char_index(const char* str, char c, int n) {
    int seen = 0;
    for (int i = 0; str[i] != '\0'; ++i) {
        if (str[i] == c) {
            if (seen == n) {
                return i;
            }
            ++seen;
        }
    }
    return -1;
}

bool str_to_bounded_int(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    // Cleared first because strtol reports out-of-range values only through errno.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}
