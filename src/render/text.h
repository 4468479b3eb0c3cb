#pragma once

#include "math/mat4.h"
#include "math/vec3.h"

#include <array>
#include <cstdint>

struct shprogram;
struct texture;

constexpr int TEXT_SLOTS = 64;
constexpr int TEXT_MAX_LENGTH = 256;
constexpr int TEXT_MAX_GLYPHS = 230;

// One on-screen string: glyph indices into the shared quad buffer.
struct text {
    bool active;
    vec3 position; // centre of the first glyph, screen coordinates
    vec3 color;    // 0 to 1
    std::array<int32_t, TEXT_MAX_LENGTH> glyphs;
    uint32_t length;
    float advance;
    uint32_t vao;
    uint32_t vbo;
    struct shprogram* shprogram;
    struct texture* texture;
    mat4 matrix;
    // The point of the screen (a corner, an edge's middle or the centre, -1 to 1) the text keeps
    // its distance from in pixels, whatever the window's size.
    vec3 anchor;
};

using text_table = std::array<text, TEXT_SLOTS>;

// Builds the glyph buffer, loads the font image and the text program. 0, or -1.
int text_initialize();
// Reads the glyph lines of the font description at path into the glyph table, which it
// empties first; part of text_initialize. 0, or -1 when the file cannot be opened.
int text_read_font(const char* path);
// A new text (colour on a 0-255 scale); its slot, or -1 when all are taken.
int text_new(vec3 position, vec3 color, vec3 scale, const char* string);
text_table* text_get_pointer();
// The glyph quads as uploaded to the shared buffer (x, y, z, u, v per vertex, 6 vertices a
// glyph); stores their float count through float_count.
const float* text_glyph_vertices(int* float_count);
void text_update(int slot, const char* string);
void text_append_char(int slot, char c);
void text_remove_chars(int slot, int count);
void text_empty(int slot);
void text_reset_pos(int slot, vec3 position);
void text_move(int slot, vec3 offset);
// Colour on a 0-255 scale.
void text_color(int slot, vec3 color);
// The screen point the text keeps its place from (see text::anchor); a new text takes the
// nearest of the nine to where it starts.
void text_set_anchor(int slot, vec3 anchor);
// The nearest of the screen's nine anchor points to a point on it.
vec3 text_nearest_anchor(vec3 at);
