#include "resources/model.h"

#include "resources/vbo.h"

#include <GL/glew.h>

// The GPU half of the model module: the buffers the renderer draws a model from. Reading the
// model itself (model.cpp) needs no GL.

namespace {

void model_upload(model* m) {
    vbo_create(&m->vbos.positions);
    vbo_fill_new(m->vbos.positions, m->vertices.positions.data(), m->float_counts.positions,
                 GL_STATIC_DRAW, VBO_LAYOUT_POSITIONS);
    vbo_create(&m->vbos.normals);
    vbo_fill_new(m->vbos.normals, m->vertices.normals.data(), m->float_counts.normals,
                 GL_STATIC_DRAW, VBO_LAYOUT_NORMALS);
    vbo_create(&m->vbos.texcoords);
    vbo_fill_new(m->vbos.texcoords, m->vertices.texcoords.data(), m->float_counts.texcoords,
                 GL_STATIC_DRAW, VBO_LAYOUT_TEXCOORDS);
}

} // namespace

int model_load_new(const char* name, model* m) {
    // A model that could not be read still gets its three (empty) buffers, so that drawing it
    // draws nothing rather than failing.
    model_read(name, m);
    model_upload(m);
    return 0;
}
