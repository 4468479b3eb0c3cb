#pragma once

#include <cstdint>

// Vertex layouts of vbo_fill_new.
constexpr unsigned VBO_LAYOUT_POSITIONS = 0; // attribute 0, 3 floats
constexpr unsigned VBO_LAYOUT_NORMALS = 1;   // attribute 1, 3 floats
constexpr unsigned VBO_LAYOUT_TEXCOORDS = 2; // attribute 2, 2 floats
constexpr unsigned VBO_LAYOUT_GLYPHS = 3;    // attributes 0 and 2 interleaved, stride 20

// The glyph layout: each vertex is x, y, z then u, v; a glyph is two triangles.
constexpr int VBO_GLYPH_VERTEX_FLOATS = 5;
constexpr int VBO_GLYPH_TEXCOORD_FLOAT = 3; // where u, v start within a vertex
constexpr int VBO_GLYPH_VERTICES = 6;
constexpr int VBO_GLYPH_FLOATS = VBO_GLYPH_VERTICES * VBO_GLYPH_VERTEX_FLOATS;

int vbo_create(uint32_t* out);
// Deletes the buffer of a component freed before it was ever drawn; 0 is ignored.
void vbo_delete(uint32_t name);
// Describes the glyph layout of the bound buffer on the bound vertex array.
void vbo_describe_glyphs();
// Uploads float_count floats and describes the layout's attributes on the bound vertex array.
int vbo_fill_new(uint32_t buffer, const float* data, unsigned float_count, unsigned usage,
                 unsigned layout);
