#include "resources/obj.h"

#include "core/file.h"
#include "core/io.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---- constants ----------------------------------------------------------------------------

// Entries of each working table: positions, texture coordinates, normals, face corners.
constexpr std::size_t OBJ_TABLE_SIZE = OBJ_MAX_VERTICES;
constexpr int OBJ_CORNERS_PER_FACE = 3;
// Integers of a face line beyond this are out of every table anyway; the value saturates.
constexpr int OBJ_INDEX_SATURATION = 1000000000;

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

} // namespace

// ---- public functions ---------------------------------------------------------------------

int obj_load(const char* path, model_vertices* v, attribute_triple* c) {
    io_out("loading the obj file...\n");
    v->positions.clear();
    v->normals.clear();
    v->texcoords.clear();
    std::string text;
    if (!file_read_text(path, &text)) {
        io_err("Error: the model's obj file could not be found or loaded: %s\n",
               std::strerror(errno));
        return -1;
    }
    return obj_load_text(text.data(), text.size(), v, c);
}

int obj_load_text(const char* text, std::size_t size, model_vertices* v, attribute_triple* c) {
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
        if (t.corners.size() > static_cast<std::size_t>(OBJ_MAX_FACE_CORNERS)) {
            io_err("Error: the model contains too many vertices and couldn't be loaded "
                   "entirely\n");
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
    io_out("float count: %d\n", static_cast<int>(t.corners.size()));
    obj_expand(t, v, c);
    return 0;
}
