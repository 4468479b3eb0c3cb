/*
 * Creates and deletes GL array buffers, uploads float data into one and tells the currently bound
 * vertex array which attribute slots read it. vbo_fill_new binds the buffer, uploads the data,
 * describes the chosen layout and then unbinds GL_ARRAY_BUFFER. Each attribute pointer keeps the
 * buffer that was bound when it was set, so the vertex array must be bound before the call.
 */
#include "resources/vbo.h"

#include "core/io.h"

#include <GL/glew.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr GLuint ATTRIBUTE_POSITION = 0;
constexpr GLuint ATTRIBUTE_NORMAL = 1;
constexpr GLuint ATTRIBUTE_TEXCOORD = 2;
// A glyph vertex is 5 floats, so vertices start 20 bytes apart, and u, v begin 3 floats (12 bytes)
// into each vertex.
constexpr GLsizei GLYPH_STRIDE = VBO_GLYPH_VERTEX_FLOATS * sizeof(float);
constexpr std::uintptr_t GLYPH_TEXCOORD_OFFSET = VBO_GLYPH_TEXCOORD_FLOAT * sizeof(float);

// Tightly packed floats from the start of the bound buffer.
void attribute_packed(GLuint index, GLint size) {
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, 0, nullptr);
}

} // namespace

void vbo_describe_glyphs() {
    glEnableVertexAttribArray(ATTRIBUTE_POSITION);
    glVertexAttribPointer(ATTRIBUTE_POSITION, 3, GL_FLOAT, GL_FALSE, GLYPH_STRIDE, nullptr);
    glEnableVertexAttribArray(ATTRIBUTE_TEXCOORD);
    glVertexAttribPointer(ATTRIBUTE_TEXCOORD, 2, GL_FLOAT, GL_FALSE, GLYPH_STRIDE,
                          reinterpret_cast<const void*>(GLYPH_TEXCOORD_OFFSET));
}

void vbo_delete(uint32_t name) {
    if (name != 0) {
        glDeleteBuffers(1, &name);
    }
}

int vbo_create(uint32_t* out) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    *out = name;
    return 0;
}

int vbo_fill_new(uint32_t buffer, const float* data, unsigned float_count, unsigned usage,
                 unsigned layout) {
    io_out("filling vbo %u of %d vertices of type %d\n", buffer, static_cast<int>(float_count),
           static_cast<int>(layout));
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(float_count) * sizeof(float), data,
                 usage);
    switch (layout) {
    case VBO_LAYOUT_POSITIONS:
        attribute_packed(ATTRIBUTE_POSITION, 3);
        break;
    case VBO_LAYOUT_NORMALS:
        attribute_packed(ATTRIBUTE_NORMAL, 3);
        break;
    case VBO_LAYOUT_TEXCOORDS:
        attribute_packed(ATTRIBUTE_TEXCOORD, 2);
        break;
    case VBO_LAYOUT_GLYPHS:
        vbo_describe_glyphs();
        break;
    // An unknown layout still uploads the data but enables no attribute.
    default:
        break;
    }
    // Unbinding does not detach anything, because each attribute already recorded this buffer.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return 0;
}
