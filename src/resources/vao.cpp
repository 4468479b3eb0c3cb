/*
 * Thin wrappers over GL vertex array objects: create stores the generated name in out, and the
 * int-returning calls always return 0.
 */
#include "resources/vao.h"

#include <GL/glew.h>

int vao_create(uint32_t* out) {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    *out = name;
    return 0;
}

int vao_bind(uint32_t name) {
    glBindVertexArray(name);
    return 0;
}

void vao_delete(uint32_t name) {
    if (name != 0) {
        glDeleteVertexArrays(1, &name);
    }
}

int vao_unbind() {
    glBindVertexArray(0);
    return 0;
}
