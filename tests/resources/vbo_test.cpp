/*
 * Checks that vbo_fill_new copies ten floats into a new buffer, prints one line naming the buffer,
 * the vertex count and the layout, and sets vertex attributes 0 to 2 on the bound vertex array as
 * each layout requires. Each case creates and binds a fresh vertex array before filling, because
 * attribute state is read back from whichever array is bound. The array is then unbound, and the
 * buffer is bound directly to read back its contents and usage hint.
 */
#include "resources/vao.h"
#include "resources/vbo.h"

#include "support/capture.h"
#include "support/gl_context.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The state of one attribute as queried from the bound vertex array. The pointer query is kept as
// an integer because, with a buffer attached, it is a byte offset into that buffer.
struct attribute_state {
    GLint enabled;
    GLint size;
    GLint stride;
    std::uintptr_t offset;
    GLint buffer;
};

// Every field starts at zero, so a query that writes nothing reads as disabled with size 0.
attribute_state attribute(GLuint index) {
    attribute_state a{0, 0, 0, 0, 0};
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &a.enabled);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &a.size);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &a.stride);
    glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &a.buffer);
    void* pointer = nullptr;
    glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    // For layout 3 the third attribute reads back 12: three floats of 4 bytes come before it.
    a.offset = reinterpret_cast<std::uintptr_t>(pointer);
    return a;
}

// Each layout describes its attributes on the bound vertex array, and only those.
TEST(VertexBuffers, FillUploadsAndDescribesTheLayout) {
    REQUIRE_GL();
    struct expected_attribute {
        GLint size;
        GLint stride;
        std::uintptr_t offset;
    };
    struct {
        unsigned layout;
        // A stride of 0 means tightly packed. Layout 3 interleaves 3 + 2 floats, so its stride is
        // 5 * 4 = 20 bytes. Layout 7 enables nothing.
        expected_attribute attributes[3]; // size 0: not enabled
    } const cases[] = {
        {0, {{3, 0, 0}, {0, 0, 0}, {0, 0, 0}}}, {1, {{0, 0, 0}, {3, 0, 0}, {0, 0, 0}}},
        {2, {{0, 0, 0}, {0, 0, 0}, {2, 0, 0}}}, {3, {{3, 20, 0}, {0, 0, 0}, {2, 20, 12}}},
        {7, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    // Ten floats are 40 bytes, the size read back below.
    const std::vector<float> data{1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (const auto& c : cases) {
        SCOPED_TRACE("layout " + std::to_string(c.layout));
        uint32_t array = 0;
        uint32_t buffer = 0;
        EXPECT_EQ(vao_create(&array), 0);
        EXPECT_EQ(vao_bind(array), 0);
        EXPECT_EQ(vbo_create(&buffer), 0);
        ASSERT_NE(buffer, 0u);
        // Output is compared only after finish(), so just the fill call's line is checked.
        fixture::captured_output output;
        EXPECT_EQ(vbo_fill_new(buffer, data.data(), 10, GL_STATIC_DRAW, c.layout), 0);
        output.finish();
        EXPECT_EQ(output.out, "filling vbo " + std::to_string(buffer) + " of 10 vertices of type " +
                                  std::to_string(c.layout) + "\n");
        // The fill must leave GL_ARRAY_BUFFER unbound. The buffer still reaches the attributes
        // through their own buffer binding, which is checked below.
        GLint bound = -1;
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &bound);
        EXPECT_EQ(bound, 0);
        for (GLuint index = 0; index < 3; ++index) {
            SCOPED_TRACE("attribute " + std::to_string(index));
            const attribute_state a = attribute(index);
            const expected_attribute& e = c.attributes[index];
            // An attribute is expected to be enabled exactly when its expected size is nonzero.
            EXPECT_EQ(a.enabled, e.size != 0 ? GL_TRUE : GL_FALSE);
            if (e.size != 0) {
                EXPECT_EQ(a.size, e.size);
                EXPECT_EQ(a.stride, e.stride);
                EXPECT_EQ(a.offset, e.offset);
                EXPECT_EQ(static_cast<uint32_t>(a.buffer), buffer);
            }
        }
        EXPECT_EQ(vao_unbind(), 0);
        GLint array_bound = -1;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &array_bound);
        EXPECT_EQ(array_bound, 0);

        std::vector<float> uploaded(10);
        // The buffer is bound only to read it back, then unbound again, so the next case starts
        // with nothing bound.
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glGetBufferSubData(GL_ARRAY_BUFFER, 0, 40, uploaded.data());
        GLint usage = 0;
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_USAGE, &usage);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        EXPECT_EQ(uploaded, data);
        EXPECT_EQ(usage, GL_STATIC_DRAW);
    }
    // This runs once after all cases, so a GL error raised by any case fails the test here.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
