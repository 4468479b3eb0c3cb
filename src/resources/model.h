#pragma once

// Reading a model needs no GL (model.cpp, in the GL-free library travik_resources_geom); only
// the upload of model_load_new does (model_gpu.cpp, in travik_resources).

#include "math/vec3.h"
#include "resources/obj.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int MODEL_TEXT_SIZE = 128;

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
// Fills m from the models index row of name ("error" when missing, reported) and its OBJ file;
// needs no GL. 0, or -1 when the OBJ file could not be read (reported; m then has no vertices).
int model_read(const char* name, model* m);
// model_read, then uploads the three vertex buffers into the bound vertex array (GL). Always 0.
int model_load_new(const char* name, model* m);
// Frees the record. Always 0.
int model_unload(model* m);
