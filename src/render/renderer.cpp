#include "render/renderer.h"

#include "core/io.h"
#include "core/tick.h"
#include "math/mat4.h"
#include "math/vec3.h"
#include "physics/proj.h"
#include "render/button.h"
#include "render/scale.h"
#include "render/scoreboard.h"
#include "render/text.h"
#include "render/ui.h"
#include "resources/fbo.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "resources/vbo.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <GL/glew.h>

#include <GL/freeglut.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// ---- constants -------------------------------------------------------------------------

constexpr vec3 CLEAR_COLOR_RGB = {130.0f, 228.0f, 232.0f};
constexpr float NO_COLOR = -1.0f;
constexpr int GLYPH_VERTICES = VBO_GLYPH_VERTICES;
constexpr int VERTEX_FLOATS = VBO_GLYPH_VERTEX_FLOATS;
constexpr int GLYPH_FLOATS = VBO_GLYPH_FLOATS;

// ---- module state ----------------------------------------------------------------------

struct renderer_state {
    prop_table* props_list;
    proj_table* proj_list;
    text_table* text_list;
    panel* active_panel;
    bool shortcuts; // lay down the props' depth before shading them
    render_scale scale;
    fbo target;       // where the scene is drawn when the scale is under 1
    int window_width; // 0 until the window tells its size
    int window_height;
    int layout_width; // the window size the HUD and the UI are laid out for
    int layout_height;
};

renderer_state RENDERER = [] {
    renderer_state r{};
    r.layout_width = RENDERER_LAYOUT_WIDTH;
    r.layout_height = RENDERER_LAYOUT_HEIGHT;
    return r;
}();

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

std::array<const prop*, PROPLIST_CAPACITY> VISIBLE_PROPS = {};

// The props to draw this frame in slot order.
int list_props() {
    int count = 0;
    const prop_table& props = *RENDERER.props_list;
    for (std::size_t slot = 0; slot < props.size(); ++slot) {
        prop* p = props[slot];
        if (p != nullptr && p->visible && drawable(p)) {
            VISIBLE_PROPS[static_cast<std::size_t>(count++)] = p;
        }
    }
    return count;
}

void bind_geometry(const prop* p) {
    glBindVertexArray(p->model->vao);
    glUseProgram(p->shprogram->program);
    mat4 model_matrix;
    mat4_multiply(&p->transform, &p->rotation, &model_matrix);
    upload_model_matrix(p->shprogram, &model_matrix);
}

// Lays down the depth of the props' front faces, all but the sky (it lies behind everything,
// so its depth would spare no shading), without touching a pixel's colour. The colour pass then
// shades a pixel only for fragments at least as near as any laid down. The picture stays as it was:
// with the depth function LEQUAL and the same program and vertices in both passes, the fragment
// that ends up in front is the last drawn of the nearest, as without this pass. Any part of the
// fragments may be laid down for that to hold, so culling back faces here is safe whatever
// a model's winding; the colour pass culls nothing.
void prepass_depth(int count) {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glEnable(GL_CULL_FACE);
    for (int i = 0; i < count; ++i) {
        const prop* p = VISIBLE_PROPS[static_cast<std::size_t>(i)];
        if (p->type != PROP_TYPE_SKYBOX) {
            bind_geometry(p);
            draw_model(p->model);
        }
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(0);
}

void render_props() {
    const int count = list_props();
    if (RENDERER.shortcuts) {
        prepass_depth(count);
    }
    for (int i = 0; i < count; ++i) {
        const prop* p = VISIBLE_PROPS[static_cast<std::size_t>(i)];
        bind_geometry(p);
        if (p->texture != nullptr) {
            glBindTexture(GL_TEXTURE_2D, p->texture->handle);
        }
        // Only an x of exactly -1 means "no override"; a NaN x counts as set.
        const bool overridden = p->color.x != NO_COLOR;
        upload_color(p->shprogram, overridden ? p->color : p->model->color);
        draw_model(p->model);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
    }
}

// The HUD and the UI are laid out for a window of the layout size. In a window of
// another size each keeps its size in pixels and its distance in pixels from its anchor; in
// one of that size its matrix is used as it is.
mat4 on_screen(const mat4& m, vec3 anchor) {
    const int width = RENDERER.window_width;
    const int height = RENDERER.window_height;
    const int layout_width = RENDERER.layout_width;
    const int layout_height = RENDERER.layout_height;
    if (width <= 0 || height <= 0 || (width == layout_width && height == layout_height)) {
        return m;
    }
    const float sx = static_cast<float>(layout_width) / static_cast<float>(width);
    const float sy = static_cast<float>(layout_height) / static_cast<float>(height);
    // Every point p goes to anchor + (p - anchor) * s: the rows of x and y are scaled and the
    // translation is moved towards the anchor.
    mat4 out = m;
    for (int column = 0; column < 3; ++column) {
        out.e[column * 4] *= sx;
        out.e[column * 4 + 1] *= sy;
    }
    out.e[12] = anchor.x + (m.e[12] - anchor.x) * sx;
    out.e[13] = anchor.y + (m.e[13] - anchor.y) * sy;
    return out;
}

// Buttons are drawn in their model's colour, placed by their transform alone.
void render_panel(const panel* ui) {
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
        const vec3 at{p->transform.e[12], p->transform.e[13], 0.0f};
        const mat4 placed = on_screen(p->transform, text_nearest_anchor(at));
        upload_model_matrix(p->shprogram, &placed);
        draw_model(p->model);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glBindVertexArray(0);
}

// Projectiles stand between where the last two ticks put them, blend of the way.
void render_projs(float blend) {
    for (const proj* pr : *RENDERER.proj_list) {
        if (pr == nullptr || !drawable(pr->definition)) {
            continue;
        }
        const prop* def = pr->definition;
        mat4 matrix = pr->matrix;
        mat4_position(&matrix, vec3_lerp(pr->previous_position, pr->position, blend));
        glBindVertexArray(def->model->vao);
        glUseProgram(def->shprogram->program);
        upload_color(def->shprogram, def->model->color);
        upload_model_matrix(def->shprogram, &matrix);
        draw_model(def->model);
    }
    glBindVertexArray(0);
}

// A text's glyphs are drawn with one call from a buffer of the text's own, in which glyph j
// is its quad of the shared glyph buffer moved right by j advances. The advance is divided by
// the text's x scale, since the matrix scales it back: on screen glyph j stands at the text's
// position plus j advances, as if each glyph were drawn alone with that offset added after
// the matrix. The buffer is rebuilt only when the characters, the advance, the width or the
// font change, which for the HUD is a few short texts a frame.
struct text_batch {
    uint32_t vao;
    uint32_t vbo;
    bool built;
    uint32_t source_vbo; // the shared glyph buffer the quads were copied from
    uint32_t length;
    float advance;
    float scale_x;
    std::array<int32_t, TEXT_MAX_LENGTH> glyphs;
};

std::array<text_batch, TEXT_SLOTS> BATCHES = {};
std::array<float, TEXT_MAX_LENGTH* GLYPH_FLOATS> BATCH_VERTICES = {};

uint32_t text_length(const text& t) {
    return t.length < TEXT_MAX_LENGTH ? t.length : static_cast<uint32_t>(TEXT_MAX_LENGTH);
}

bool batch_is_current(const text_batch& b, const text& t) {
    const uint32_t length = text_length(t);
    return b.built && b.source_vbo == t.vbo && b.length == length && b.advance == t.advance &&
           b.scale_x == t.matrix.e[0] &&
           std::equal(t.glyphs.begin(), t.glyphs.begin() + length, b.glyphs.begin());
}

void batch_create(text_batch* b) {
    glGenVertexArrays(1, &b->vao);
    glGenBuffers(1, &b->vbo);
    glBindVertexArray(b->vao);
    glBindBuffer(GL_ARRAY_BUFFER, b->vbo);
    vbo_describe_glyphs();
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void batch_build(text_batch* b, const text& t) {
    if (b->vao == 0) {
        batch_create(b);
    }
    int source_floats = 0;
    const float* source = text_glyph_vertices(&source_floats);
    const uint32_t length = text_length(t);
    const float scale_x = t.matrix.e[0];
    float offset_x = 0.0f; // summed glyph by glyph, as a per-glyph offset would be
    for (uint32_t j = 0; j < length; ++j) {
        float* out = &BATCH_VERTICES[static_cast<std::size_t>(j) * GLYPH_FLOATS];
        const int64_t first = static_cast<int64_t>(t.glyphs[j]) * VERTEX_FLOATS;
        if (first < 0 || first + GLYPH_FLOATS > source_floats) {
            // No such quad: a glyph of zero area.
            std::fill(out, out + GLYPH_FLOATS, 0.0f);
        } else {
            std::copy(source + first, source + first + GLYPH_FLOATS, out);
            const float shift = scale_x != 0.0f ? offset_x / scale_x : 0.0f;
            for (int v = 0; v < GLYPH_VERTICES; ++v) {
                out[v * VERTEX_FLOATS] += shift;
            }
        }
        offset_x += t.advance;
    }
    glBindBuffer(GL_ARRAY_BUFFER, b->vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(length * GLYPH_FLOATS * sizeof(float)),
                 BATCH_VERTICES.data(), GL_DYNAMIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    b->built = true;
    b->source_vbo = t.vbo;
    b->length = length;
    b->advance = t.advance;
    b->scale_x = scale_x;
    std::copy(t.glyphs.begin(), t.glyphs.begin() + length, b->glyphs.begin());
}

void draw_glyphs(std::size_t slot, const text& t, const shprogram* s) {
    text_batch& b = BATCHES[slot];
    if (!batch_is_current(b, t)) {
        batch_build(&b, t);
    }
    glBindVertexArray(b.vao);
    glUniform3f(s->offset_location, 0.0f, 0.0f, 0.0f);
    if (b.length > 0) {
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(b.length) * GLYPH_VERTICES);
    }
}

void render_text() {
    const text_table& texts = *RENDERER.text_list;
    for (std::size_t slot = 0; slot < texts.size(); ++slot) {
        const text& t = texts[slot];
        if (!t.active || t.shprogram == nullptr) {
            continue;
        }
        glUseProgram(t.shprogram->program);
        glBindTexture(GL_TEXTURE_2D, t.texture != nullptr ? t.texture->handle : 0);
        upload_color(t.shprogram, t.color);
        const mat4 placed = on_screen(t.matrix, t.anchor);
        upload_model_matrix(t.shprogram, &placed);
        draw_glyphs(slot, t, t.shprogram);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindVertexArray(0);
    }
}

// ---- the drawing mode ------------------------------------------------------------------

// The drawing mode and what chose it, for the renderer and for the line it prints at start-up:
// a newcomer comparing frame rates needs to know which mode ran, and why.
struct render_mode {
    bool shortcuts;
    bool set_by_env;     // TRAVIK_RENDER said plain or shortcuts
    const char* ignored; // a TRAVIK_RENDER value that says neither, or null
    const char* gl_name; // GL_RENDERER, or null
    scale_choice scale;  // how the 3D scene's scale is chosen
};

bool is_software_renderer(const char* name) {
    if (name == nullptr) {
        return false;
    }
    for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
        if (std::strstr(name, soft) != nullptr) {
            return true;
        }
    }
    return false;
}

render_mode choose_mode() {
    render_mode mode{};
    mode.gl_name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const bool software = is_software_renderer(mode.gl_name);
    mode.scale = scale_choose(std::getenv("TRAVIK_RENDER_SCALE"), software);
    const char* choice = std::getenv("TRAVIK_RENDER");
    if (choice != nullptr && std::strcmp(choice, "plain") == 0) {
        mode.set_by_env = true;
        return mode;
    }
    if (choice != nullptr && std::strcmp(choice, "shortcuts") == 0) {
        mode.shortcuts = true;
        mode.set_by_env = true;
        return mode;
    }
    if (choice != nullptr && choice[0] != '\0') {
        mode.ignored = choice;
    }
    mode.shortcuts = software;
    return mode;
}

// One line, e.g. "render mode: shortcuts (automatic: software GL); render scale: automatic
// (software GL); GL renderer: llvmpipe (LLVM 15.0.6, 256 bits)"; the measuring scripts print
// it beside their figures. Kept whole: the renderer's name can be long.
void print_mode(const render_mode& mode) {
    const char* name = mode.shortcuts ? "shortcuts" : "plain";
    const char* gl_name = mode.gl_name != nullptr ? mode.gl_name : "unknown";
    std::array<char, 128> scale{};
    scale_describe(mode.scale, scale.data(), scale.size());
    if (mode.set_by_env) {
        io_out_whole("render mode: %s (set by TRAVIK_RENDER=%s); render scale: %s; GL renderer: "
                     "%s\n",
                     name, name, scale.data(), gl_name);
        return;
    }
    const char* why = mode.shortcuts ? "automatic: software GL" : "automatic: not a software GL";
    if (mode.ignored != nullptr) {
        io_out_whole("render mode: %s (%s; TRAVIK_RENDER=%s is neither plain nor shortcuts); "
                     "render scale: %s; GL renderer: %s\n",
                     name, why, mode.ignored, scale.data(), gl_name);
        return;
    }
    io_out_whole("render mode: %s (%s); render scale: %s; GL renderer: %s\n", name, why,
                 scale.data(), gl_name);
}

// A TRAVIK_RENDER_SCALE that says nothing the game takes is an error of the one who set it.
void report_bad_scale(const scale_choice& choice) {
    if (choice.from == scale_request::bad) {
        prnte("Error: TRAVIK_RENDER_SCALE=%s is not a scale from 0.5 to 1 or auto; the scale "
              "stays %s\n",
              choice.given.data(), choice.automatic ? "automatic" : "1");
    }
}

// ---- the scene's scale -----------------------------------------------------------------

// Whether this frame draws the scene into the offscreen target, which is then made to fit
// the scale. A target GL cannot make leaves the scene in full for the rest of the run.
bool scene_scaled() {
    const float scale = RENDERER.scale.value;
    if (scale >= SCALE_FULL || RENDERER.window_width <= 0 || RENDERER.window_height <= 0) {
        return false;
    }
    const int width = scale_side(RENDERER.window_width, scale);
    const int height = scale_side(RENDERER.window_height, scale);
    if (fbo_fit(&RENDERER.target, width, height) != 0) {
        prnte("Error: no offscreen target for the scaled scene; drawing it in full\n");
        RENDERER.scale.automatic = false;
        RENDERER.scale.value = SCALE_FULL;
        return false;
    }
    return true;
}

// What the HUD, the texts and the panels draw over the scene; they sit at the near plane.
void render_overlay() {
    render_panel(RENDERER.active_panel);
    // The scoreboard covers the view, its rockets included.
    render_panel(scoreboard_panel());
    if (RENDERER.text_list != nullptr) {
        render_text();
    }
}

// The scene drawn smaller into the target and stretched over the window, then the overlay at
// the window's own size, so that texts stay sharp. The window's depth is cleared for the
// overlay, which the scene's depth would not have hidden anyway (it sits at the near plane).
void draw_scaled(float blend) {
    fbo_bind(RENDERER.target);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (RENDERER.props_list != nullptr) {
        render_props();
    }
    if (RENDERER.proj_list != nullptr) {
        render_projs(blend);
    }
    fbo_stretch_to_window(RENDERER.target, RENDERER.window_width, RENDERER.window_height);
    glClear(GL_DEPTH_BUFFER_BIT);
    RENDERER.active_panel = ui_get_active_panel();
    render_overlay();
}

} // namespace

// ---- public functions ------------------------------------------------------------------

int renderer_initialize() {
    io_out("Initializing the renderer...\n");
    // Unit length, not divided by 255: that darker teal is the game's sky, as pixels show it.
    const vec3 clear = vec3_normalize(CLEAR_COLOR_RGB);
    glClearColor(clear.x, clear.y, clear.z, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LEQUAL);
    glDepthRange(0.0, 1.0);
    RENDERER.props_list = proplist_get_pointer();
    RENDERER.proj_list = proj_get_ptr();
    RENDERER.text_list = text_get_pointer();
    const render_mode mode = choose_mode();
    print_mode(mode);
    report_bad_scale(mode.scale);
    RENDERER.shortcuts = mode.shortcuts;
    RENDERER.scale = scale_start(mode.scale, tick_steady_us());
    return 0;
}

bool renderer_software_shortcuts() {
    return choose_mode().shortcuts;
}

void renderer_set_scale_setting(float value) {
    const char* given = std::getenv("TRAVIK_RENDER_SCALE");
    if (RENDERER.props_list == nullptr || (given != nullptr && given[0] != '\0')) {
        return;
    }
    scale_choice choice = scale_choose(nullptr, renderer_software_gl());
    if (value > 0.0f) {
        choice.automatic = false;
        choice.value = std::clamp(value, SCALE_LOWEST, SCALE_FULL);
    }
    if (choice.automatic == RENDERER.scale.automatic &&
        (choice.automatic || choice.value == RENDERER.scale.value)) {
        return;
    }
    RENDERER.scale = scale_start(choice, tick_steady_us());
    if (choice.automatic) {
        io_out("render scale: automatic (the settings' render_scale 0)\n");
    } else {
        io_out("render scale: %.2f (the settings' render_scale)\n",
               static_cast<double>(choice.value));
    }
}

bool renderer_software_gl() {
    return is_software_renderer(reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
}

void renderer_update_matrices() {
    const prop_table* props = proplist_get_pointer();
    if (props != nullptr) {
        for (const prop* p : *props) {
            // A prop whose program could not be built has none and gets no upload.
            if (p != nullptr && p->shprogram != nullptr) {
                shprogram_update_matrices(p->shprogram);
            }
        }
    }
    glUseProgram(0);
}

void renderer_set_window_size(int width, int height) {
    RENDERER.window_width = width;
    RENDERER.window_height = height;
}

void renderer_draw(float blend) {
    if (scene_scaled()) {
        draw_scaled(blend);
        return;
    }
    // At full scale the scene and the overlay are drawn straight into the window, as always.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (RENDERER.props_list != nullptr) {
        render_props();
    }
    RENDERER.active_panel = ui_get_active_panel();
    render_panel(RENDERER.active_panel);
    if (RENDERER.proj_list != nullptr) {
        render_projs(blend);
    }
    // The scoreboard covers the view, its rockets included.
    render_panel(scoreboard_panel());
    if (RENDERER.text_list != nullptr) {
        render_text();
    }
}

void renderer_set_layout_size(int width, int height) {
    RENDERER.layout_width = width;
    RENDERER.layout_height = height;
}

int renderer_render(float blend) {
    renderer_draw(blend);
    glutSwapBuffers();
    return 0;
}

void renderer_frame_drawn(int64_t start_us, int64_t end_us) {
    const float before = RENDERER.scale.value;
    const auto draw_us = static_cast<int32_t>(std::clamp<int64_t>(end_us - start_us, 0, INT32_MAX));
    if (!scale_frame(&RENDERER.scale, end_us, draw_us)) {
        return;
    }
    io_out("render scale: %.2f (was %.2f, where drawing took %.1f ms a frame)\n",
           static_cast<double>(RENDERER.scale.value), static_cast<double>(before),
           RENDERER.scale.window_draw_median_us / 1000.0);
    // Back in full, the scene goes straight into the window: the target's memory goes.
    if (RENDERER.scale.value >= SCALE_FULL) {
        fbo_release(&RENDERER.target);
    }
}

const render_scale* renderer_scale() {
    return &RENDERER.scale;
}
