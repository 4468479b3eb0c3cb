#include "resources/bbox.h"

#include "core/io.h"
#include "resources/vbo.h"

#include <GL/glew.h>

// The GPU half of the box module: the buffer of a box's triangles. Building the box (bbox.cpp)
// needs no GL.

namespace {

void bbox_upload(bbox* b) {
    vbo_create(&b->vbo);
    vbo_fill_new(b->vbo, b->vertices.data(), BBOX_FLOAT_COUNT, GL_STATIC_DRAW,
                 VBO_LAYOUT_POSITIONS);
}

} // namespace

int bbox_get(const model* m, bbox* b) {
    io_out("generating the bounding box...\n");
    bbox_build_from_model(b, m);
    bbox_upload(b);
    return 0;
}

int bbox_generate(bbox* b, float size_x, float size_y, float size_z) {
    bbox_build_centred(b, size_x, size_y, size_z);
    bbox_upload(b);
    return 0;
}
