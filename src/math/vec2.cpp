/*
 * Parses two floats into dst, leaving dst unchanged unless both convert.
 */
#include "math/vec2.h"

#include <cstdio>

void vec2_from_string(vec2* dst, const char* text) {
    float x = 0.0f;
    float y = 0.0f;
    if (std::sscanf(text, "%f %f", &x, &y) == 2) {
        dst->x = x;
        dst->y = y;
    }
}
