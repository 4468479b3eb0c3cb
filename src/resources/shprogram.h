#pragma once

#include <array>
#include <cstdint>

// A linked vertex and fragment shader named in the shader-program index.
struct shprogram {
    std::array<char, 128> name;
    std::array<char, 128> vertex_path;
    std::array<char, 128> fragment_path;
    uint32_t id;
    int32_t users; // distinct prop names using it
    uint32_t program;
    int32_t model_matrix_location;
    int32_t view_matrix_location;
    int32_t mv_matrix_location;
    int32_t object_color_location;
    int32_t offset_location;
};

struct mat4;

// Creates the shared model matrix and keeps the addresses of the camera's projection and
// view, which every program receives; once at start-up.
void shprogram_initialize(const mat4* projection, const mat4* view);
// Builds the program named name into *out; 0, or -1 when the index has no such row (then
// *out is null).
int shprogram_search(const char* name, shprogram** out);
// Compiles and links the two shaders of p; returns the GL program name.
uint32_t shprogram_load(shprogram* p);
// Looks up the uniform locations of p and uploads the set-up values.
void shprogram_set_uniforms(shprogram* p);
// Uploads the view as it stands now, and the model-view, to p; leaves p in use.
void shprogram_update_matrices(const shprogram* p);
int shprogram_unload(shprogram* p);
// Deletes the GL program of p and frees p (null is ignored).
void shprogram_delete(shprogram* p);
