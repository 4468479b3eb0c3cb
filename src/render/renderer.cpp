#include "render/renderer.h"

#include "math/mat4.h"
#include "math/vec3.h"
#include "physics/proj.h"
#include "render/button.h"
#include "render/text.h"
#include "render/ui.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <cstdint>
#include <cstdio>

namespace {

// ---- constants -------------------------------------------------------------------------

constexpr vec3 CLEAR_COLOR_RGB = {130.0f, 228.0f, 232.0f};
constexpr float NO_COLOR = -1.0f;
constexpr int GLYPH_VERTICES = 6;
constexpr int VERTEX_FLOATS = 5; // x, y, z, u, v

// ---- module state ----------------------------------------------------------------------

struct renderer_state {
    prop_table* props_list;
    proj_table* proj_list;
    text_table* text_list;
    panel* active_panel;
};

renderer_state RENDERER = {};

// ---- helpers ---------------------------------------------------------------------------

// A prop can be drawn once it has the geometry and the program to draw it with.
bool drawable(const prop* p) {
    return p != nullptr && p->model != nullptr && p->shprogram != nullptr;
}

void upload_color(const shprogram* s, vec3 c) {
    glUniform3f(s->object_color_location, c.x, c.y, c.z);
}

void upload_model_matrix(const shprogram* s, const mat4* m) {
    glUniformMatrix4fv(s->model_matrix_location, 1, GL_FALSE, m->e.data());
}

void draw_model(const model* m) {
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(m->float_counts.positions / 3u));
}

void render_props() {
    for (prop* p : *RENDERER.props_list) {
        if (p == nullptr || p->visible == 0 || !drawable(p)) {
            continue;
        }
        glBindVertexArray(p->model->vao);
        glUseProgram(p->shprogram->program);
        if (p->texture != nullptr) {
            glBindTexture(GL_TEXTURE_2D, p->texture->handle);
        }
        // Only an x of exactly -1 means "no override"; a NaN x counts as set.
        const bool overridden = p->color.x != NO_COLOR;
        upload_color(p->shprogram, overridden ? p->color : p->model->color);
        mat4 model_matrix;
        mat4_multiply(&p->transform, &p->rotation, &model_matrix);
        upload_model_matrix(p->shprogram, &model_matrix);
        draw_model(p->model);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
    }
}

// Buttons are drawn in their model's colour, placed by their transform alone.
void render_ui() {
    const panel* ui = RENDERER.active_panel;
    if (ui == nullptr) {
        return;
    }
    const int count = ui->count < PANEL_CAPACITY ? ui->count : PANEL_CAPACITY;
    for (int i = 0; i < count; ++i) {
        const button* b = ui->items[i];
        if (b == nullptr || !drawable(b->prop)) {
            continue;
        }
        const prop* p = b->prop;
        glBindVertexArray(p->model->vao);
        glUseProgram(p->shprogram->program);
        if (p->texture != nullptr) {
            glBindTexture(GL_TEXTURE_2D, p->texture->handle);
        }
        upload_color(p->shprogram, p->model->color);
        upload_model_matrix(p->shprogram, &p->transform);
        draw_model(p->model);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
}

void render_projs() {
    for (const proj* pr : *RENDERER.proj_list) {
        if (pr == nullptr || !drawable(pr->definition)) {
            continue;
        }
        const prop* def = pr->definition;
        glBindVertexArray(def->model->vao);
        glUseProgram(def->shprogram->program);
        upload_color(def->shprogram, def->model->color);
        upload_model_matrix(def->shprogram, &pr->matrix);
        draw_model(def->model);
    }
    glBindVertexArray(0);
}

// The glyphs of one text, one call each: glyph j is its quad of the shared glyph buffer with
// an offset of j advances added after the text's matrix. A glyph index outside the buffer (a
// font without glyph lines) is not drawn.
void draw_glyphs(const text& t, const shprogram* s) {
    int float_count = 0;
    text_glyph_vertices(&float_count);
    const int64_t vertex_count = float_count / VERTEX_FLOATS;
    const uint32_t length = t.length < TEXT_MAX_LENGTH ? t.length : TEXT_MAX_LENGTH;
    float offset_x = 0.0f;
    for (uint32_t j = 0; j < length; ++j) {
        const int64_t first = t.glyphs[j];
        if (first >= 0 && first + GLYPH_VERTICES <= vertex_count) {
            glUniform3f(s->offset_location, offset_x, 0.0f, 0.0f);
            glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first), GLYPH_VERTICES);
        }
        offset_x += t.advance;
    }
}

void render_text() {
    for (const text& t : *RENDERER.text_list) {
        if (t.active == 0 || t.shprogram == nullptr) {
            continue;
        }
        glBindVertexArray(t.vao);
        glUseProgram(t.shprogram->program);
        glBindTexture(GL_TEXTURE_2D, t.texture != nullptr ? t.texture->handle : 0);
        upload_color(t.shprogram, t.color);
        upload_model_matrix(t.shprogram, &t.matrix);
        draw_glyphs(t, t.shprogram);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
    }
}

} // namespace

// ---- public functions ------------------------------------------------------------------

int renderer_initialize() {
    std::fputs("Initializing the renderer...\n", stdout);
    const vec3 clear = vec3_normalize(CLEAR_COLOR_RGB);
    glClearColor(clear.x, clear.y, clear.z, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 1.0);
    RENDERER.props_list = proplist_get_pointer();
    RENDERER.proj_list = proj_get_ptr();
    RENDERER.text_list = text_get_pointer();
    return 0;
}

void renderer_draw() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (RENDERER.props_list != nullptr) {
        render_props();
    }
    RENDERER.active_panel = ui_get_active_panel();
    render_ui();
    if (RENDERER.proj_list != nullptr) {
        render_projs();
    }
    if (RENDERER.text_list != nullptr) {
        render_text();
    }
}

int renderer_render() {
    renderer_draw();
    glutSwapBuffers();
    return 0;
}
