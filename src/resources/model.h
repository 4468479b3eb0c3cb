#pragma once

#include "math/vec3.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Most face corners (vertices) one model holds; 3 per triangle.
constexpr int MODEL_MAX_VERTICES = 24000;
// A file with more face corners than this before any further line is refused.
constexpr int MODEL_MAX_FACE_CORNERS = 23996;
constexpr int MODEL_TEXT_SIZE = 128;

// One value per vertex array: float counts, or GL buffer names.
struct attribute_triple {
    uint32_t positions;
    uint32_t normals;
    uint32_t texcoords;
};

// The expanded, non-interleaved vertex arrays: triangle t is vertices 3t, 3t+1, 3t+2.
struct model_vertices {
    std::vector<float> positions; // 3 floats a vertex
    std::vector<float> normals;   // 3 floats a vertex
    std::vector<float> texcoords; // 2 floats a vertex
};

// The geometry of one OBJ file with the settings of its models index row.
struct model {
    model_vertices vertices;
    std::array<char, MODEL_TEXT_SIZE> name;
    std::array<char, MODEL_TEXT_SIZE> obj_path;
    std::array<char, MODEL_TEXT_SIZE> spare;
    std::array<char, MODEL_TEXT_SIZE> shprogram_name;
    std::array<char, MODEL_TEXT_SIZE> texture_name;
    attribute_triple float_counts;
    attribute_triple vbos;
    uint32_t vao;
    vec3 color;
};

// A box around a prop, as eight corners (bit 0: max x, bit 1: max z, bit 2: max y) and as
// twelve triangles; kept in world space by the prop functions.
constexpr int BBOX_FLOAT_COUNT = 108;
struct bbox {
    std::array<float, BBOX_FLOAT_COUNT> vertices;
    uint32_t vertex_float_count;
    uint32_t vbo;
    uint32_t vao;
    vec3 color;
    std::array<vec3, 8> corners;
};

// Position floats that are both counted and stored, whole vertices only: a walk over the
// positions stops there, whatever the two disagree on.
std::size_t model_position_floats(const model* m);

// Calls f(a, b, c) with the corners of every whole triangle of the model's positions.
template <typename F> void model_for_each_triangle(const model* m, F f) {
    constexpr std::size_t TRIANGLE_FLOATS = 9;
    const std::size_t count = model_position_floats(m);
    const float* p = m->vertices.positions.data();
    for (std::size_t i = 0; i + TRIANGLE_FLOATS <= count; i += TRIANGLE_FLOATS) {
        f(vec3{p[i], p[i + 1], p[i + 2]}, vec3{p[i + 3], p[i + 4], p[i + 5]},
          vec3{p[i + 6], p[i + 7], p[i + 8]});
    }
}

// Allocates an empty model (text fields empty, counts and names 0), stores it through out.
model* model_allocate(model** out);
// Fills m from the models index row of name ("error" when missing) and its OBJ file, and
// uploads the three vertex buffers into the bound vertex array. Always 0.
int model_load_new(const char* name, model* m);
// Frees the record. Always 0.
int model_unload(model* m);
// Reads the OBJ subset of path into v, advancing the counts of c. 0, or -1 on failure.
int load_obj(const char* path, model_vertices* v, attribute_triple* c);
// Parses an OBJ text already in memory (the file reader's work without the file).
int load_obj_text(const char* text, std::size_t size, model_vertices* v, attribute_triple* c);

bbox* bbox_allocate(bbox** out);
// Frees the record (not its GPU objects).
void bbox_deallocate(bbox* b);
// Box of the model's positions, corners enlarged radially by 0.1, uploaded. Always 0.
int bbox_get(const model* m, bbox* b);
// Box of the given edge lengths centred on the origin, uploaded. Always 0.
int bbox_generate(bbox* b, float size_x, float size_y, float size_z);
// The geometry steps of bbox_get and bbox_generate, without the upload.
void bbox_build_from_model(bbox* b, const model* m);
void bbox_build_centred(bbox* b, float size_x, float size_y, float size_z);
// 1 when a, displaced by offset, overlaps b (touching counts).
int bbox_collide(const bbox* a, const bbox* b, vec3 offset);
// 1 when point lies inside b, faces included.
int bbox_point_collide(const bbox* b, vec3 point);
// Adds offset to the eight corners; the triangle list stays.
void bbox_move(bbox* b, vec3 offset);
