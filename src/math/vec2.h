#pragma once

// Two single-precision floats: screen positions and sizes.
struct vec2 {
    float x;
    float y;
};

// Reads "%f %f" from text; dst is written only when both numbers convert.
void vec2_from_string(vec2* dst, const char* text);
