/*
 * Finds a model's row in the models index by prop name, falling back to the "error" row. It copies
 * the row's name, paths, program, colour and texture into the model, then loads the OBJ vertices
 * named there. model_position_floats gives how many position floats can be read as whole
 * positions.
 */
#include "resources/model.h"

#include "core/io.h"
#include "data/csv.h"
#include "math/vec3.h"
#include "resources/obj.h"

#include <algorithm>
#include <cstdio>

namespace {

// ---- constants ----------------------------------------------------------------------------

constexpr const char* MODELS_INDEX_PATH = "assets/models_index.csv";
constexpr const char* MODELS_INDEX_KEY = "prop_name";
constexpr const char* DEFAULT_MODEL_NAME = "error";
// name;id;obj path;spare;program;r g b;texture, each text column cut to 127 characters.
constexpr const char* MODEL_ROW_FORMAT =
    "%127[^;];%*u;%127[^;];%127[^;];%127[^;];%f %f %f;%127[^\n]";

// ---- private helpers ----------------------------------------------------------------------

void model_read_row(const char* row, model* m) {
    // Black unless the row supplies all three numbers.
    vec3 color{0.0f, 0.0f, 0.0f};
    // sscanf stops at the first field that fails to match; the fields after it keep what the
    // value-initialised model held.
    std::sscanf(row, MODEL_ROW_FORMAT, m->name.data(), m->obj_path.data(), m->spare.data(),
                m->shprogram_name.data(), &color.x, &color.y, &color.z, m->texture_name.data());
    m->color = vec3_rgb_clamp(color);
}

} // namespace

// ---- public functions ---------------------------------------------------------------------

model* model_allocate(model** out) {
    model* m = new model{};
    *out = m;
    return m;
}

int model_read(const char* name, model* m) {
    io_out_whole("\nsearching for information on model %s...\n", name);
    const char* row = csv_parse(MODELS_INDEX_PATH, MODELS_INDEX_KEY, name);
    if (row == nullptr) {
        prnte("Error: could not find the model \"%s\", loading default model\n", name);
        row = csv_parse(MODELS_INDEX_PATH, MODELS_INDEX_KEY, DEFAULT_MODEL_NAME);
    }
    // Without even a default row the fields stay empty and the model ends up with no vertices.
    if (row != nullptr) {
        model_read_row(row, m);
    }
    // Counts are reset so that obj_load starts from zero.
    m->float_counts = attribute_triple{0, 0, 0};
    return obj_load(m->obj_path.data(), &m->vertices, &m->float_counts);
}

int model_unload(model* m) {
    delete m;
    return 0;
}

std::size_t model_position_floats(const model* m) {
    const std::size_t count =
        std::min<std::size_t>(m->float_counts.positions, m->vertices.positions.size());
    // The smaller of the stored count and the array's size, trimmed to whole positions: 10 floats
    // give 9, three positions.
    return count - count % 3;
}
