#include "resources/model.h"

#include "core/file.h"
#include "core/io.h"
#include "data/csv.h"
#include "math/vec3.h"
#include "resources/vbo.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- constants ----------------------------------------------------------------------------

constexpr const char* MODELS_INDEX_PATH = "assets/models_index.csv";
constexpr const char* MODELS_INDEX_KEY = "prop_name";
constexpr const char* DEFAULT_MODEL_NAME = "error";
// name;id;obj path;spare;program;r g b;texture, each text column cut to 127 characters.
constexpr const char* MODEL_ROW_FORMAT =
    "%127[^;];%*u;%127[^;];%127[^;];%127[^;];%f %f %f;%127[^\n]";

// A line is handled in pieces of at most this many characters, as a 128-byte line buffer
// hands them out: a longer line becomes several pieces, each taken as a line of its own.
constexpr std::size_t OBJ_PIECE_MAX = 127;
// Entries of each working table: positions, texture coordinates, normals, face corners.
constexpr std::size_t OBJ_TABLE_SIZE = MODEL_MAX_VERTICES;
constexpr int OBJ_CORNERS_PER_FACE = 3;
// Integers of a face line beyond this are out of every table anyway; the value saturates.
constexpr int OBJ_INDEX_SATURATION = 1000000000;

constexpr float BBOX_MARGIN = 0.1f;
constexpr int BBOX_TRIANGLES = 12;
// Corners of each triangle of the box surface: min x, max x, min y, max y, min z, max z.
constexpr std::array<std::array<int, 3>, BBOX_TRIANGLES> BBOX_TRIANGLE_CORNERS{{
    {0, 2, 4},
    {4, 2, 6},
    {1, 5, 3},
    {3, 5, 7},
    {0, 1, 2},
    {2, 1, 3},
    {4, 6, 5},
    {5, 6, 7},
    {0, 4, 1},
    {1, 4, 5},
    {2, 3, 6},
    {6, 3, 7},
}};
static_assert(BBOX_TRIANGLES * 3 * 3 == BBOX_FLOAT_COUNT);

// ---- records ------------------------------------------------------------------------------

using obj_vec3 = std::array<float, 3>;
using obj_vec2 = std::array<float, 2>;
// Position, texture coordinate and normal index of one face corner, 1-based as written.
using obj_corner = std::array<int, 3>;

// The reader's working tables, filled while the text is read and expanded afterwards.
struct obj_tables {
    std::vector<obj_vec3> positions;
    std::vector<obj_vec2> texcoords;
    std::vector<obj_vec3> normals;
    std::vector<obj_corner> corners;
};

// One piece of a line: [p, end). A zero byte ends the text a scan can see, as it would
// end a C string.
struct obj_cursor {
    const char* p;
    const char* end;
};

// ---- OBJ scanning -------------------------------------------------------------------------
// The scanners follow the conversions of "%*s", "%f" and "%d": leading white space is
// skipped, the longest matching text is taken, and a failed conversion stops the line.

bool is_scan_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

void skip_space(obj_cursor* c) {
    while (c->p < c->end && is_scan_space(*c->p)) {
        ++c->p;
    }
}

// "%*s": at least one character that is neither white space nor the end of the text.
bool scan_word(obj_cursor* c) {
    skip_space(c);
    const char* start = c->p;
    while (c->p < c->end && *c->p != '\0' && !is_scan_space(*c->p)) {
        ++c->p;
    }
    return c->p != start;
}

// The exact conversion for what the quick path does not settle (infinities, NaNs,
// hexadecimal forms, long mantissas, large exponents, incomplete exponents): the library's
// own "%f" on a terminated copy of the rest of the piece.
bool scan_float_slow(obj_cursor* c, float* out) {
    std::array<char, OBJ_PIECE_MAX + 1> text{};
    const std::size_t length =
        std::min(static_cast<std::size_t>(c->end - c->p), static_cast<std::size_t>(OBJ_PIECE_MAX));
    std::memcpy(text.data(), c->p, length);
    float value = 0.0f;
    int used = 0;
    if (std::sscanf(text.data(), "%f%n", &value, &used) != 1) {
        return false;
    }
    c->p += used;
    *out = value;
    return true;
}

constexpr std::array<double, 23> POWERS_OF_TEN{1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr uint64_t EXACT_DOUBLE_INTEGER = uint64_t{1} << 53;
constexpr int MAX_QUICK_DIGITS = 19;
// The double bits below a float's last bit; a double with exactly the top one of them set
// lies halfway between two floats, where rounding twice could go the wrong way.
constexpr uint64_t DOUBLE_EXTRA_BITS = (uint64_t{1} << 29) - 1;
constexpr uint64_t DOUBLE_HALFWAY = uint64_t{1} << 28;

// "%f" for plain decimals ([sign] digits [. digits] [e [sign] digits]), with the same
// correctly rounded float: a mantissa of at most 2^53 scaled by an exact power of ten up to
// 10^22 is one correctly rounded double operation, and that double rounds to the right
// float unless it sits exactly halfway between two floats. Anything else goes the slow way.
bool scan_float(obj_cursor* c, float* out) {
    skip_space(c);
    const char* s = c->p;
    const char* end = c->end;
    bool negative = false;
    if (s < end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    uint64_t mantissa = 0;
    int significant = 0;
    int exponent = 0;
    bool any_digit = false;
    while (s < end && is_digit(*s)) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
        significant += mantissa != 0 ? 1 : 0;
        any_digit = true;
        ++s;
        if (significant > MAX_QUICK_DIGITS) {
            return scan_float_slow(c, out);
        }
    }
    if (s < end && *s == '.') {
        ++s;
        while (s < end && is_digit(*s)) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*s - '0');
            significant += mantissa != 0 ? 1 : 0;
            any_digit = true;
            --exponent;
            ++s;
            if (significant > MAX_QUICK_DIGITS) {
                return scan_float_slow(c, out);
            }
        }
    }
    if (!any_digit) {
        return scan_float_slow(c, out);
    }
    if (s < end && (*s == 'e' || *s == 'E')) {
        ++s;
        bool exponent_negative = false;
        if (s < end && (*s == '+' || *s == '-')) {
            exponent_negative = *s == '-';
            ++s;
        }
        if (s >= end || !is_digit(*s)) {
            return scan_float_slow(c, out);
        }
        int written = 0;
        while (s < end && is_digit(*s)) {
            written = std::min(written * 10 + (*s - '0'), 100000);
            ++s;
        }
        exponent += exponent_negative ? -written : written;
    }
    // A letter, point or sign right after the number could change what "%f" takes.
    if (s < end && (std::isalnum(static_cast<unsigned char>(*s)) != 0 || *s == '.' || *s == '+' ||
                    *s == '-' || *s == '_')) {
        return scan_float_slow(c, out);
    }
    float value = 0.0f;
    if (mantissa != 0) {
        if (mantissa > EXACT_DOUBLE_INTEGER || exponent < -22 || exponent > 22) {
            return scan_float_slow(c, out);
        }
        const double scaled = exponent < 0
                                  ? static_cast<double>(mantissa) / POWERS_OF_TEN[-exponent]
                                  : static_cast<double>(mantissa) * POWERS_OF_TEN[exponent];
        uint64_t bits = 0;
        std::memcpy(&bits, &scaled, sizeof bits);
        if ((bits & DOUBLE_EXTRA_BITS) == DOUBLE_HALFWAY) {
            return scan_float_slow(c, out);
        }
        value = static_cast<float>(scaled);
    }
    *out = negative ? -value : value;
    c->p = s;
    return true;
}

// "%d" in base 10; values too large for any table saturate instead of overflowing.
bool scan_int(obj_cursor* c, int* out) {
    skip_space(c);
    const char* s = c->p;
    bool negative = false;
    if (s < c->end && (*s == '+' || *s == '-')) {
        negative = *s == '-';
        ++s;
    }
    if (s >= c->end || !is_digit(*s)) {
        return false;
    }
    int64_t value = 0;
    while (s < c->end && is_digit(*s)) {
        value = std::min<int64_t>(value * 10 + (*s - '0'), OBJ_INDEX_SATURATION);
        ++s;
    }
    *out = static_cast<int>(negative ? -value : value);
    c->p = s;
    return true;
}

// "%*s %f %f ...": the values that convert, in order; the others stay 0.
template <std::size_t N> std::array<float, N> scan_floats(obj_cursor c) {
    std::array<float, N> values{};
    if (!scan_word(&c)) {
        return values;
    }
    for (float& v : values) {
        if (!scan_float(&c, &v)) {
            break;
        }
    }
    return values;
}

// "%*s %d/%d/%d %d/%d/%d %d/%d/%d": indices that do not convert stay 0, which no table
// accepts, so such a face is left out when the faces are expanded.
std::array<obj_corner, OBJ_CORNERS_PER_FACE> scan_face(obj_cursor c) {
    std::array<obj_corner, OBJ_CORNERS_PER_FACE> face{};
    if (!scan_word(&c)) {
        return face;
    }
    for (std::size_t k = 0; k < 9; ++k) {
        if (k % 3 != 0) {
            if (c.p >= c.end || *c.p != '/') {
                break;
            }
            ++c.p;
        }
        if (!scan_int(&c, &face[k / 3][k % 3])) {
            break;
        }
    }
    return face;
}

template <typename T> void table_append(std::vector<T>* table, const T& entry) {
    // A file with more entries than the table holds keeps the first ones.
    if (table->size() < OBJ_TABLE_SIZE) {
        table->push_back(entry);
    }
}

void obj_read_piece(obj_cursor piece, obj_tables* t) {
    const std::size_t length = static_cast<std::size_t>(piece.end - piece.p);
    if (length < 2) {
        return;
    }
    const char first = piece.p[0];
    const char second = piece.p[1];
    if (first == 'v' && second == ' ') {
        table_append(&t->positions, scan_floats<3>(piece));
    } else if (first == 'v' && second == 't') {
        table_append(&t->texcoords, scan_floats<2>(piece));
    } else if (first == 'v' && second == 'n') {
        table_append(&t->normals, scan_floats<3>(piece));
    } else if (first == 'f' && second == ' ') {
        for (const obj_corner& corner : scan_face(piece)) {
            t->corners.push_back(corner);
        }
    }
}

bool index_in(int index, std::size_t count) {
    return index >= 1 && static_cast<std::size_t>(index) <= count;
}

bool corner_valid(const obj_corner& corner, const obj_tables& t) {
    return index_in(corner[0], t.positions.size()) && index_in(corner[1], t.texcoords.size()) &&
           index_in(corner[2], t.normals.size());
}

// Writes the corners of every face whose nine indices all name table entries.
void obj_expand(const obj_tables& t, model_vertices* v, attribute_triple* c) {
    std::size_t valid = 0;
    const std::size_t faces = t.corners.size() / OBJ_CORNERS_PER_FACE;
    std::vector<unsigned char> keep(faces, 0);
    for (std::size_t f = 0; f < faces; ++f) {
        const obj_corner* corners = &t.corners[f * OBJ_CORNERS_PER_FACE];
        keep[f] = corner_valid(corners[0], t) && corner_valid(corners[1], t) &&
                  corner_valid(corners[2], t);
        valid += keep[f] * OBJ_CORNERS_PER_FACE;
    }
    v->positions.resize(valid * 3);
    v->normals.resize(valid * 3);
    v->texcoords.resize(valid * 2);
    float* positions = v->positions.data();
    float* normals = v->normals.data();
    float* texcoords = v->texcoords.data();
    for (std::size_t f = 0; f < faces; ++f) {
        if (keep[f] == 0) {
            continue;
        }
        for (std::size_t k = 0; k < OBJ_CORNERS_PER_FACE; ++k) {
            const obj_corner& corner = t.corners[f * OBJ_CORNERS_PER_FACE + k];
            const obj_vec3& p = t.positions[static_cast<std::size_t>(corner[0] - 1)];
            const obj_vec2& uv = t.texcoords[static_cast<std::size_t>(corner[1] - 1)];
            const obj_vec3& n = t.normals[static_cast<std::size_t>(corner[2] - 1)];
            std::memcpy(positions, p.data(), sizeof p);
            std::memcpy(normals, n.data(), sizeof n);
            std::memcpy(texcoords, uv.data(), sizeof uv);
            positions += 3;
            normals += 3;
            texcoords += 2;
        }
    }
    c->positions = static_cast<uint32_t>(v->positions.size());
    c->normals = static_cast<uint32_t>(v->normals.size());
    c->texcoords = static_cast<uint32_t>(v->texcoords.size());
}

void vertices_release(model_vertices* v) {
    v->positions = std::vector<float>();
    v->normals = std::vector<float>();
    v->texcoords = std::vector<float>();
}

void model_read_row(const char* row, model* m) {
    vec3 color{0.0f, 0.0f, 0.0f};
    std::sscanf(row, MODEL_ROW_FORMAT, m->name.data(), m->obj_path.data(), m->spare.data(),
                m->shprogram_name.data(), &color.x, &color.y, &color.z, m->texture_name.data());
    m->color = vec3_rgb_clamp(color);
}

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

// ---- bounding boxes -----------------------------------------------------------------------

// Corners from the bounds by the corner numbering (bit 0 x, bit 1 z, bit 2 y), and the
// twelve triangles from those same corners.
void bbox_write(bbox* b, vec3 lo, vec3 hi) {
    for (std::size_t i = 0; i < b->corners.size(); ++i) {
        b->corners[i] = vec3{(i & 1) != 0 ? hi.x : lo.x, (i & 4) != 0 ? hi.y : lo.y,
                             (i & 2) != 0 ? hi.z : lo.z};
    }
    float* out = b->vertices.data();
    for (const auto& triangle : BBOX_TRIANGLE_CORNERS) {
        for (int corner : triangle) {
            const vec3& p = b->corners[static_cast<std::size_t>(corner)];
            out[0] = p.x;
            out[1] = p.y;
            out[2] = p.z;
            out += 3;
        }
    }
    b->vertex_float_count = BBOX_FLOAT_COUNT;
    b->color = vec3{0.0f, 0.0f, 1.0f};
}

void bbox_upload(bbox* b) {
    vbo_create(&b->vbo);
    vbo_fill_new(b->vbo, b->vertices.data(), BBOX_FLOAT_COUNT, GL_STATIC_DRAW,
                 VBO_LAYOUT_POSITIONS);
}

void axis_extend(float value, float* lo, float* hi) {
    if (value > *hi) {
        *hi = value;
    } else if (value < *lo) {
        *lo = value;
    }
}

} // namespace

// ---- models -------------------------------------------------------------------------------

model* model_allocate(model** out) {
    model* m = new model{};
    *out = m;
    return m;
}

int model_load_new(const char* name, model* m) {
    std::printf("\nsearching for information on model %s...\n", name);
    const char* row = csv_parse(MODELS_INDEX_PATH, MODELS_INDEX_KEY, name);
    if (row == nullptr) {
        prnte("Error: could not find the model \"%s\", loading default model\n", name);
        row = csv_parse(MODELS_INDEX_PATH, MODELS_INDEX_KEY, DEFAULT_MODEL_NAME);
    }
    // Without even a default row the fields stay empty and the model ends up with no vertices.
    if (row != nullptr) {
        model_read_row(row, m);
    }
    m->float_counts = attribute_triple{0, 0, 0};
    load_obj(m->obj_path.data(), &m->vertices, &m->float_counts);
    model_upload(m);
    return 0;
}

int model_unload(model* m) {
    delete m;
    return 0;
}

int load_obj(const char* path, model_vertices* v, attribute_triple* c) {
    std::fputs("loading the obj file...\n", stdout);
    v->positions.clear();
    v->normals.clear();
    v->texcoords.clear();
    std::string text;
    if (!file_read_text(path, &text)) {
        std::fputs("Error: the model's obj file could not be found or loaded\n", stderr);
        return -1;
    }
    return load_obj_text(text.data(), text.size(), v, c);
}

int load_obj_text(const char* text, std::size_t size, model_vertices* v, attribute_triple* c) {
    obj_tables t;
    // Rough line counts of a typical file; the tables grow past this if needed.
    const std::size_t guess = std::min(size / 32 + 16, OBJ_TABLE_SIZE);
    t.positions.reserve(guess);
    t.texcoords.reserve(guess);
    t.normals.reserve(guess);
    t.corners.reserve(std::min(guess * 2, OBJ_TABLE_SIZE));

    const char* p = text;
    const char* end = text + size;
    while (p < end) {
        if (t.corners.size() > static_cast<std::size_t>(MODEL_MAX_FACE_CORNERS)) {
            std::fputs("Error: the model contains too many vertices and couldn't be loaded "
                       "entirely\n",
                       stderr);
            vertices_release(v);
            *c = attribute_triple{0, 0, 0};
            return -1;
        }
        const std::size_t available =
            std::min(static_cast<std::size_t>(end - p), static_cast<std::size_t>(OBJ_PIECE_MAX));
        const void* line_end = std::memchr(p, '\n', available);
        const char* piece_end =
            line_end != nullptr ? static_cast<const char*>(line_end) + 1 : p + available;
        obj_read_piece(obj_cursor{p, piece_end}, &t);
        p = piece_end;
    }
    std::printf("float count: %d\n", static_cast<int>(t.corners.size()));
    obj_expand(t, v, c);
    return 0;
}

// ---- bounding boxes -----------------------------------------------------------------------

std::size_t model_position_floats(const model* m) {
    const std::size_t count =
        std::min<std::size_t>(m->float_counts.positions, m->vertices.positions.size());
    return count - count % 3;
}

bbox* bbox_allocate(bbox** out) {
    bbox* b = new bbox{};
    *out = b;
    return b;
}

void bbox_deallocate(bbox* b) {
    delete b;
}

void bbox_build_from_model(bbox* b, const model* m) {
    const std::size_t count = model_position_floats(m) / 3;
    // A model without vertices gets a box of zero size at its origin.
    vec3 lo{0.0f, 0.0f, 0.0f};
    vec3 hi{0.0f, 0.0f, 0.0f};
    const float* positions = m->vertices.positions.data();
    if (count > 0) {
        lo = vec3{positions[0], positions[1], positions[2]};
        hi = lo;
    }
    for (std::size_t i = 0; i < count; ++i) {
        axis_extend(positions[3 * i], &lo.x, &hi.x);
        axis_extend(positions[3 * i + 1], &lo.y, &hi.y);
        axis_extend(positions[3 * i + 2], &lo.z, &hi.z);
    }
    bbox_write(b, lo, hi);
    // Each corner moves away from the model's origin along its own direction; a corner at
    // the origin has no direction and stays where it is.
    for (vec3& corner : b->corners) {
        const float length = vec3_length(corner);
        if (length > 0.0f) {
            vec3_set_length(&corner, length + BBOX_MARGIN);
        }
    }
}

void bbox_build_centred(bbox* b, float size_x, float size_y, float size_z) {
    const vec3 hi{size_x / 2.0f, size_y / 2.0f, size_z / 2.0f};
    const vec3 lo{-size_x / 2.0f, -size_y / 2.0f, -size_z / 2.0f};
    bbox_write(b, lo, hi);
}

int bbox_get(const model* m, bbox* b) {
    std::fputs("generating the bounding box...\n", stdout);
    bbox_build_from_model(b, m);
    bbox_upload(b);
    return 0;
}

int bbox_generate(bbox* b, float size_x, float size_y, float size_z) {
    bbox_build_centred(b, size_x, size_y, size_z);
    bbox_upload(b);
    return 0;
}

int bbox_collide(const bbox* a, const bbox* b, vec3 offset) {
    const vec3& a_min = a->corners[0];
    const vec3& b_min = b->corners[0];
    if (!(offset.x + a->corners[1].x >= b_min.x)) {
        return 0;
    }
    if (!(b->corners[1].x >= a_min.x + offset.x)) {
        return 0;
    }
    if (!(offset.y + a->corners[4].y >= b_min.y)) {
        return 0;
    }
    if (!(b->corners[4].y >= a_min.y + offset.y)) {
        return 0;
    }
    if (!(offset.z + a->corners[2].z >= b_min.z)) {
        return 0;
    }
    if (!(b->corners[2].z >= a_min.z + offset.z)) {
        return 0;
    }
    return 1;
}

int bbox_point_collide(const bbox* b, vec3 point) {
    const vec3& lo = b->corners[0];
    if (!(lo.x <= point.x && point.x <= b->corners[1].x)) {
        return 0;
    }
    if (!(lo.y <= point.y && point.y <= b->corners[4].y)) {
        return 0;
    }
    if (!(lo.z <= point.z && point.z <= b->corners[2].z)) {
        return 0;
    }
    return 1;
}

void bbox_move(bbox* b, vec3 offset) {
    for (vec3& corner : b->corners) {
        corner = vec3_add(corner, offset);
    }
}
