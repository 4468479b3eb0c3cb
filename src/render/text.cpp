/*
 * Loads a font description into one shared buffer of glyph quads and keeps a fixed table of text
 * slots, each holding its string as indices into that buffer. text_initialize must run first. It
 * finds the font's path in the fonts index, reads the glyph lines through text_read_font, uploads
 * the quads, loads the image and the program, and only then sets ready, which text_new checks.
 * Every text shares the one VAO, VBO, texture and program. The per-slot functions act only on
 * active slots, through live_text.
 */
#include "render/text.h"

#include "core/file.h"
#include "core/io.h"
#include "data/cfg.h"
#include "data/csv.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "resources/vao.h"
#include "resources/vbo.h"

#include <GL/glew.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// ---- constants -------------------------------------------------------------------------

constexpr const char* FONTS_INDEX = "assets/fonts_index.csv";
constexpr const char* FONT_NAME = "FONT_DEF";
constexpr const char* FONT_TEXTURE = "TEX_DEF_TEXT";
constexpr const char* FONT_PROGRAM = "SHP_TEXT";

constexpr int VERTEX_FLOATS = VBO_GLYPH_VERTEX_FLOATS;
constexpr int GLYPH_FLOATS = VBO_GLYPH_FLOATS;
constexpr int VERT_BUF_FLOATS = 6912;
// add_glyph refuses glyphs past TEXT_MAX_GLYPHS, so this check is what keeps push_vertex, which
// has no bounds check of its own, inside vert_buf.
static_assert(TEXT_MAX_GLYPHS * GLYPH_FLOATS <= VERT_BUF_FLOATS);

// Half the size of a glyph quad before scaling: 0.005 wide, 0.01 tall.
constexpr float GLYPH_HALF_WIDTH = 0.0025f;
constexpr float GLYPH_HALF_HEIGHT = 0.005f;
// The step between glyph centres before scaling, equal to the quad's full width, so neighbouring
// glyphs touch; text_new multiplies it by scale.x.
constexpr double GLYPH_ADVANCE = 0.005;

// ---- module state ----------------------------------------------------------------------

struct text_state {
    bool ready; // the font is complete; texts can be made
    text_table strings;
    // For each byte value, the first vertex of its quad. The table is zeroed before reading, so a
    // character the font does not describe points at vertex 0, the first glyph read.
    std::array<int32_t, 256> letters;
    // 128 bytes, matching the %127 limit of the index line's path field plus its terminator.
    std::array<char, 128> filepath;
    uint32_t vao_handle;
    uint32_t vbo_handle;
    struct texture* texture;
    struct shprogram* shprogram;
    std::array<float, VERT_BUF_FLOATS> vert_buf;
    // The number of floats filled in vert_buf, which is also where push_vertex writes next.
    int float_count;
};

// The single module instance, zero-initialised: ready is false until text_initialize succeeds.
text_state TEXT = {};

// ---- helpers ---------------------------------------------------------------------------

// The slot's record when the slot names a live text, else null.
text* live_text(int slot) {
    if (slot < 0 || slot >= TEXT_SLOTS) {
        return nullptr;
    }
    text* t = &TEXT.strings[slot];
    // An inactive slot gives null, so every per-slot update of an unused slot does nothing.
    return t->active ? t : nullptr;
}

// Glyph indices of string, at most TEXT_MAX_LENGTH of them, replace the text's characters.
void text_set_string(text* t, const char* string) {
    // Reset first, so a null string leaves the text empty.
    t->length = 0;
    if (string == nullptr) {
        return;
    }
    // Longer strings are cut without notice: of 300 characters only the first 256 are kept.
    for (int i = 0; i < TEXT_MAX_LENGTH && string[i] != '\0'; ++i) {
        // The cast makes bytes above 127 index 128 to 255 of letters rather than a negative
        // position.
        t->glyphs[t->length] = TEXT.letters[static_cast<unsigned char>(string[i])];
        t->length += 1;
    }
}

// z is always 0; the text's matrix places the quad on the screen.
void push_vertex(float x, float y, float u, float v) {
    float* out = &TEXT.vert_buf[static_cast<std::size_t>(TEXT.float_count)];
    out[0] = x;
    out[1] = y;
    out[2] = 0.0f;
    out[3] = u;
    out[4] = v;
    TEXT.float_count += VERTEX_FLOATS;
}

// Appends the quad of one glyph line; the value holds the (u, v) pairs of the top-left,
// top-right, bottom-left and bottom-right corners. false, and nothing changes, once the
// table holds TEXT_MAX_GLYPHS glyphs.
bool add_glyph(const char* key, const char* value) {
    // The check runs before anything is written. With 230 glyphs allowed, the 230th still fits and
    // the 231st gives false.
    if (TEXT.float_count + GLYPH_FLOATS > TEXT_MAX_GLYPHS * GLYPH_FLOATS) {
        return false;
    }
    // Missing numbers read as 0 rather than as whatever the stack held.
    float tl_u = 0, tl_v = 0, tr_u = 0, tr_v = 0, bl_u = 0, bl_v = 0, br_u = 0, br_v = 0;
    // The return value is not checked: a line with fewer numbers keeps 0 for the rest.
    std::sscanf(value, "%f %f %f %f %f %f %f %f", &tl_u, &tl_v, &tr_u, &tr_v, &bl_u, &bl_v, &br_u,
                &br_v);
    // Only the key's first character counts. This stores the number of vertices already pushed, so
    // the third glyph, after two six-vertex quads, gets 12. A repeated character takes the new
    // quad, and the old one keeps its room in the buffer.
    TEXT.letters[static_cast<unsigned char>(key[0])] = TEXT.float_count / VERTEX_FLOATS;
    // Two triangles from the same corners: bottom-right, top-left, bottom-left, then bottom-right,
    // top-right, top-left, around a quad centred on the origin.
    push_vertex(GLYPH_HALF_WIDTH, -GLYPH_HALF_HEIGHT, br_u, br_v);
    push_vertex(-GLYPH_HALF_WIDTH, GLYPH_HALF_HEIGHT, tl_u, tl_v);
    push_vertex(-GLYPH_HALF_WIDTH, -GLYPH_HALF_HEIGHT, bl_u, bl_v);
    push_vertex(GLYPH_HALF_WIDTH, -GLYPH_HALF_HEIGHT, br_u, br_v);
    push_vertex(GLYPH_HALF_WIDTH, GLYPH_HALF_HEIGHT, tr_u, tr_v);
    push_vertex(-GLYPH_HALF_WIDTH, GLYPH_HALF_HEIGHT, tl_u, tl_v);
    return true;
}

} // namespace

int text_read_font(const char* path) {
    // Both are cleared so that a second read replaces the glyphs rather than appending to them.
    TEXT.letters = {};
    TEXT.float_count = 0;
    file_ptr file = file_open_asset(path, "r");
    if (!file) {
        io_err_whole("Error: could not open the font description %s: %s\n", path,
                     std::strerror(errno));
        return -1;
    }
    std::array<char, CFG_KEY_SIZE> key{};
    std::array<char, CFG_VALUE_SIZE> value{};
    int ignored = 0;
    for (;;) {
        int r = cfg_read(file.get(), key.data(), value.data());
        // -1 ends the file; any other non-zero result skips that line, and only 0 makes a glyph.
        if (r == -1) {
            break;
        }
        if (r != 0) {
            continue;
        }
        if (!add_glyph(key.data(), value.data())) {
            ignored += 1;
        }
    }
    // Surplus glyphs are reported but the read still succeeds; the glyphs read first stay usable.
    if (ignored > 0) {
        io_err("Error: the font describes more than %d glyphs, %d ignored\n", TEXT_MAX_GLYPHS,
               ignored);
    }
    return 0;
}

namespace {

void load_font_image() {
    // The texture record is allocated even when the search fails, so texts always have one to
    // bind.
    texture_allocate(&TEXT.texture);
    // A missing or broken image leaves handle 0: texts are drawn without a texture.
    if (texture_search(FONT_TEXTURE, TEXT.texture) == 0) {
        texture_load(TEXT.texture);
    }
    texture_bind(TEXT.texture);
    texture_smooth(false);
    texture_unbind();
}

} // namespace

// ---- public functions ------------------------------------------------------------------

int text_initialize() {
    // A second call starts over with an empty table (tests rebuild the font).
    TEXT.ready = false;
    TEXT.strings = {};
    TEXT.letters = {};
    TEXT.filepath = {};
    TEXT.float_count = 0;
    TEXT.texture = nullptr;
    TEXT.shprogram = nullptr;

    // The VAO stays bound through vbo_fill_new so that the glyph layout is recorded in it; each
    // failure path unbinds it.
    vao_create(&TEXT.vao_handle);
    vao_bind(TEXT.vao_handle);

    const char* row = csv_parse(FONTS_INDEX, "font_name", FONT_NAME);
    // Skips the name and the numeric id, keeps the third field (at most 127 characters) as the
    // path, and needs a further field after it; anything but one conversion is a failure.
    if (row == nullptr ||
        std::sscanf(row, "%*[^;];%*u;%127[^;];%*[^\n]", TEXT.filepath.data()) != 1) {
        // No line end, unlike its neighbours: readers of standard error match it byte for byte.
        io_err("Error: could not find the font \"%s\"", FONT_NAME);
        vao_unbind();
        return -1;
    }
    if (text_read_font(TEXT.filepath.data()) != 0) {
        vao_unbind();
        return -1;
    }

    vbo_create(&TEXT.vbo_handle);
    // Only the filled part of vert_buf is uploaded.
    vbo_fill_new(TEXT.vbo_handle, TEXT.vert_buf.data(), static_cast<unsigned>(TEXT.float_count),
                 GL_STATIC_DRAW, VBO_LAYOUT_GLYPHS);
    load_font_image();

    // A null program also counts as failure, and the pointer is cleared so that no text takes it.
    if (shprogram_search(FONT_PROGRAM, &TEXT.shprogram) != 0 || TEXT.shprogram == nullptr) {
        TEXT.shprogram = nullptr;
        vao_unbind();
        return -1;
    }
    shprogram_set_uniforms(TEXT.shprogram);

    vao_unbind();
    // Set last, so any earlier failure leaves text_new returning -1.
    TEXT.ready = true;
    return 0;
}

int text_new(vec3 position, vec3 color, vec3 scale, const char* string) {
    if (!TEXT.ready) {
        return -1;
    }
    // Takes the lowest inactive slot.
    for (int slot = 0; slot < TEXT_SLOTS; ++slot) {
        text* t = &TEXT.strings[slot];
        if (t->active) {
            continue;
        }
        t->active = true;
        t->color = vec3_rgb_clamp(color);
        t->position = position;
        t->length = 0;
        t->vao = TEXT.vao_handle;
        t->vbo = TEXT.vbo_handle;
        t->shprogram = TEXT.shprogram;
        t->texture = TEXT.texture;
        t->matrix = mat4_identity();
        // Scaled first, then positioned, so the scale does not change the position.
        mat4_scale(&t->matrix, scale);
        mat4_position(&t->matrix, position);
        // With scale.x 2 the step is 0.01.
        t->advance = static_cast<float>(GLYPH_ADVANCE * static_cast<double>(scale.x));
        t->anchor = text_nearest_anchor(position);
        text_set_string(t, string);
        return slot;
    }
    return -1;
}

vec3 text_nearest_anchor(vec3 at) {
    constexpr float third = 1.0f / 3.0f;
    // Beyond a third of the way to an edge the value snaps to that edge: (0.5, -0.2) gives (1, 0),
    // and exactly 1/3 gives 0.
    auto nearest = [](float v) { return v < -third ? -1.0f : v > third ? 1.0f : 0.0f; };
    return vec3{nearest(at.x), nearest(at.y), 0.0f};
}

void text_set_anchor(int slot, vec3 anchor) {
    // Unlike the other per-slot setters, this one does not require the slot to be active.
    if (slot >= 0 && slot < TEXT_SLOTS) {
        TEXT.strings[static_cast<std::size_t>(slot)].anchor = anchor;
    }
}

text_table* text_get_pointer() {
    return &TEXT.strings;
}

const float* text_glyph_vertices(int* float_count) {
    *float_count = TEXT.float_count;
    return TEXT.vert_buf.data();
}

void text_update(int slot, const char* string) {
    if (text* t = live_text(slot)) {
        text_set_string(t, string);
    }
}

void text_append_char(int slot, char c) {
    text* t = live_text(slot);
    // A full text ignores further characters.
    if (t == nullptr || t->length >= TEXT_MAX_LENGTH) {
        return;
    }
    t->glyphs[t->length] = TEXT.letters[static_cast<unsigned char>(c)];
    t->length += 1;
}

void text_remove_chars(int slot, int count) {
    text* t = live_text(slot);
    if (t == nullptr || count <= 0) {
        return;
    }
    // Removing more than the text holds empties it.
    t->length = static_cast<uint32_t>(count) >= t->length ? 0 : t->length - count;
}

void text_empty(int slot) {
    if (text* t = live_text(slot)) {
        t->length = 0;
    }
}

void text_reset_pos(int slot, vec3 position) {
    if (text* t = live_text(slot)) {
        t->position = position;
        // Sets the matrix's position outright, whereas text_move adds the offset to both the
        // position and the matrix.
        mat4_position(&t->matrix, position);
    }
}

void text_move(int slot, vec3 offset) {
    if (text* t = live_text(slot)) {
        t->position = vec3_add(t->position, offset);
        mat4_translate(&t->matrix, offset);
    }
}

void text_color(int slot, vec3 color) {
    if (text* t = live_text(slot)) {
        t->color = vec3_rgb_clamp(color);
    }
}
