/*
 * Builds GL shader programs from rows of the shader-program index and feeds them the matrices all
 * of them share. shprogram_search reads a row into a new record and calls shprogram_load, which
 * compiles both shaders and links them; shprogram_set_uniforms then looks up the uniform locations
 * and uploads the matrices, light and texture unit, and shprogram_update_matrices re-derives the
 * model-view whenever the view has moved. One module state holds the model matrix and pointers to
 * the camera's view and projection, which shprogram_initialize sets once at start-up.
 */
#include "resources/shprogram.h"

#include "core/io.h"
#include "data/csv.h"
#include "math/mat4.h"
#include "resources/shader.h"

#include <GL/glew.h>

#include <array>
#include <cstdio>

namespace {

// ---- constants ----------------------------------------------------------------------------

constexpr const char* SHPROGRAMS_INDEX_PATH = "assets/shprograms_index.csv";
constexpr const char* SHPROGRAMS_INDEX_KEY = "shprogram_name";
// name;id;vertex shader path;fragment shader path (to the line end), texts cut to 127.
constexpr const char* SHPROGRAM_ROW_FORMAT = "%127[^;];%u;%127[^;];%127[^\n]";
// The linker's log is cut to what this buffer holds (255 characters).
constexpr GLsizei PROGRAM_LOG_SIZE = 256;
// Fixed light position uploaded to every program by shprogram_set_uniforms; it never changes
// afterwards.
constexpr float LIGHT_X = 100.0f;
constexpr float LIGHT_Y = 200.5f;
constexpr float LIGHT_Z = 50.9f;
// The unit the "object_texture" sampler reads, the same GL_TEXTURE0 that texture_load_dds makes
// active before binding.
constexpr GLint TEXTURE_UNIT = 0;

constexpr mat4 IDENTITY{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f,
                         0.0f, 0.0f, 0.0f, 1.0f}};

// ---- module state -------------------------------------------------------------------------

// The matrices every program receives. Until shprogram_initialize is handed the camera's
// matrices, view and projection read the identity.
struct shprogram_state {
    mat4 model_matrix = IDENTITY;
    mat4 mv_matrix = IDENTITY;
    mat4 fallback = IDENTITY;
    // Borrowed pointers, not owned: the caller of shprogram_initialize must keep both matrices
    // alive for as long as programs are updated.
    const mat4* view_matrix = &fallback;
    const mat4* projection_matrix = &fallback;
    GLint uniform_projection_matrix = -1;
    GLint uniform_light_position = -1;
};

// A single instance, so the projection and light locations it stores are overwritten by each
// shprogram_set_uniforms call and hold those of the last program set up.
shprogram_state SHPROGRAM;

void upload_matrix(GLint location, const mat4* m) {
    glUniformMatrix4fv(location, 1, GL_FALSE, m->e.data());
}

} // namespace

void shprogram_initialize(const mat4* projection, const mat4* view) {
    io_out("Initializing matrices...\n");
    SHPROGRAM.model_matrix = mat4_identity();
    SHPROGRAM.mv_matrix = mat4_identity();
    SHPROGRAM.projection_matrix = projection;
    SHPROGRAM.view_matrix = view;
    // With the model matrix at identity, the model-view starts equal to the view.
    mat4_multiply(SHPROGRAM.view_matrix, &SHPROGRAM.model_matrix, &SHPROGRAM.mv_matrix);
}

int shprogram_search(const char* name, shprogram** out) {
    io_out_whole("searching for information on the shader program %s...\n", name);
    // The record exists before the index lookup so that *out is always written; on a missing row
    // it is freed again and *out set to null.
    shprogram* p = new shprogram{};
    p->users = 1;
    *out = p;
    const char* row = csv_parse(SHPROGRAMS_INDEX_PATH, SHPROGRAMS_INDEX_KEY, name);
    if (row == nullptr) {
        io_err("Error: could not find the shprogram.\n");
        shprogram_unload(p);
        *out = nullptr;
        return -1;
    }
    unsigned id = 0;
    // Fields the row does not supply keep the zeroes of new shprogram{}; each text is cut to 127
    // characters by the format.
    std::sscanf(row, SHPROGRAM_ROW_FORMAT, p->name.data(), &id, p->vertex_path.data(),
                p->fragment_path.data());
    p->id = id;
    p->program = shprogram_load(p);
    return 0;
}

uint32_t shprogram_load(shprogram* p) {
    const GLuint program = glCreateProgram();
    const GLuint vertex = shader_gl_load(p->vertex_path.data(), GL_VERTEX_SHADER);
    const GLuint fragment = shader_gl_load(p->fragment_path.data(), GL_FRAGMENT_SHADER);
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
        io_out("successfully linked program, handle: %d\n", static_cast<int>(program));
    } else {
        io_err("failed to link program, handle: %d\n", static_cast<int>(program));
        std::array<GLchar, PROGRAM_LOG_SIZE> log{};
        glGetProgramInfoLog(program, PROGRAM_LOG_SIZE, nullptr, log.data());
        io_out_whole("OpenGL log:\n%s\n", log.data());
    }
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    return program;
}

void shprogram_set_uniforms(shprogram* p) {
    // glUniform calls act on the program in use, so p is bound first; a name the shaders lack
    // gives location -1, which GL ignores on upload.
    glUseProgram(p->program);
    p->model_matrix_location = glGetUniformLocation(p->program, "model_matrix");
    upload_matrix(p->model_matrix_location, &SHPROGRAM.model_matrix);
    p->view_matrix_location = glGetUniformLocation(p->program, "view_matrix");
    upload_matrix(p->view_matrix_location, SHPROGRAM.view_matrix);
    p->mv_matrix_location = glGetUniformLocation(p->program, "mv_matrix");
    upload_matrix(p->mv_matrix_location, &SHPROGRAM.mv_matrix);
    SHPROGRAM.uniform_projection_matrix = glGetUniformLocation(p->program, "projection_matrix");
    upload_matrix(SHPROGRAM.uniform_projection_matrix, SHPROGRAM.projection_matrix);
    p->object_color_location = glGetUniformLocation(p->program, "object_color");
    p->offset_location = glGetUniformLocation(p->program, "offset");
    SHPROGRAM.uniform_light_position = glGetUniformLocation(p->program, "light_position");
    glUniform3f(SHPROGRAM.uniform_light_position, LIGHT_X, LIGHT_Y, LIGHT_Z);
    glUniform1i(glGetUniformLocation(p->program, "object_texture"), TEXTURE_UNIT);
    glUseProgram(0);
    GLint uniforms = 0;
    glGetProgramiv(p->program, GL_ACTIVE_UNIFORMS, &uniforms);
    io_out("uniforms count: %d\n", uniforms);
}

void shprogram_update_matrices(const shprogram* p) {
    glUseProgram(p->program);
    // The view pointer reads the camera's matrix as it is now, so the model-view is recomputed
    // before upload rather than reused.
    mat4_multiply(SHPROGRAM.view_matrix, &SHPROGRAM.model_matrix, &SHPROGRAM.mv_matrix);
    upload_matrix(p->mv_matrix_location, &SHPROGRAM.mv_matrix);
    upload_matrix(p->view_matrix_location, SHPROGRAM.view_matrix);
}

int shprogram_unload(shprogram* p) {
    // Frees only the record; the GL program stays alive unless shprogram_delete is used.
    delete p;
    return 0;
}

void shprogram_delete(shprogram* p) {
    if (p == nullptr) {
        return;
    }
    if (p->program != 0) {
        glDeleteProgram(p->program);
    }
    shprogram_unload(p);
}
