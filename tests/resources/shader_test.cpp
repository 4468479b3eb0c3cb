/*
 * Tests for loading shaders and shader programs against a real GL context. `ShaderTest` copies the
 * fixture shaders into a working directory and writes the semicolon-separated program index that
 * `shprogram_search` reads to compile, link and return a program record by name. The uniform tests
 * follow a fixed order: `camera_initialize`, then `shprogram_initialize` with the camera's matrix
 * pointers, then search, then `shprogram_set_uniforms`, and finally, for props,
 * `renderer_update_matrices`. The camera and prop list are shared across tests, so `TearDown`
 * resets both, and each loaded record is released through `shprogram_unload` by its owning
 * wrapper.
 */
#include "resources/shader.h"
#include "resources/shprogram.h"

#include "math/mat4.h"
#include "physics/camera.h"
#include "render/renderer.h"
#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/gl_context.h"
#include "support/owned.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// A relative path, resolved in the fixture's working directory.
constexpr const char* INDEX = "assets/shprograms_index.csv";

// A working directory with the test shaders and a shader-program index naming them.
struct ShaderTest : testing::Test {
    fixture::dir dir;
    void SetUp() override {
        // Every step after this issues GL calls and needs a current context.
        REQUIRE_GL();
        for (const char* name : {"plain.vert", "plain.frag", "glyph.vert", "glyph.frag",
                                 "broken.vert", "clashing.frag"}) {
            ASSERT_NO_FATAL_FAILURE(dir.copy_fixture(std::string("resources/") + name,
                                                     std::string("assets/shaders/") + name));
        }
        // Header row, then name;id;vertex path;fragment path. none.vert is never copied, and
        // clashing.frag is paired with plain.vert so that linking fails.
        dir.write(INDEX, "shprogram_name;id;vertex_path;fragment_path\n"
                         "SHP_PLAIN;3;assets/shaders/plain.vert;assets/shaders/plain.frag\n"
                         "SHP_GLYPH;4;assets/shaders/glyph.vert;assets/shaders/glyph.frag\n"
                         "SHP_BROKEN;5;assets/shaders/broken.vert;assets/shaders/plain.frag\n"
                         "SHP_UNLINKED;6;assets/shaders/plain.vert;assets/shaders/"
                         "clashing.frag\n"
                         "SHP_NOFILE;7;assets/shaders/none.vert;assets/shaders/plain.frag\n");
        // Empties the GL error queue so that later `glGetError` checks see only errors raised by
        // the test body.
        while (glGetError() != GL_NO_ERROR) {
        }
    }
    // Some tests move the camera and fill the prop list.
    void TearDown() override {
        proplist_initialize();
        camera_initialize();
    }
};

// The search result; `p` calls `shprogram_unload` on the record when it goes out of scope.
struct load_output {
    fixture::owned<shprogram, shprogram_unload> p;
    int rc = 0;
    std::string out;
    std::string err;
};

load_output search(const char* name) {
    load_output r;
    fixture::captured_output output;
    shprogram* found = nullptr;
    r.rc = shprogram_search(name, &found);
    // Ownership is taken even when the search fails, in which case `found` stays null.
    r.p.reset(found);
    output.finish();
    r.out = output.out;
    r.err = output.err;
    return r;
}

GLint link_status(GLuint program) {
    // -1 is outside GL_TRUE and GL_FALSE, so a query that wrote nothing stands out.
    GLint status = -1;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
}

bool starts_with(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(ShaderTest, CompilesASourceFile) {
    fixture::captured_output output;
    const uint32_t shader = shader_gl_load("assets/shaders/plain.vert", GL_VERTEX_SHADER);
    output.finish();
    const std::string out = output.out;
    ASSERT_NE(shader, 0u);
    EXPECT_EQ(glIsShader(shader), GL_TRUE);
    GLint type = 0;
    glGetShaderiv(shader, GL_SHADER_TYPE, &type);
    EXPECT_EQ(type, GL_VERTEX_SHADER);
    // The success message names the new handle and the source path.
    EXPECT_EQ(out, "successfully compiled shader, handle: " + std::to_string(shader) +
                       ", path: assets/shaders/plain.vert\n");
}

TEST_F(ShaderTest, CompileErrorPrintsTheLogAndDeletesTheShader) {
    fixture::captured_output output;
    const uint32_t shader = shader_gl_load("assets/shaders/broken.vert", GL_VERTEX_SHADER);
    output.finish();
    const std::string out = output.out;
    const std::string err = output.err;
    EXPECT_NE(shader, 0u); // the name is handed back even though it is deleted
    EXPECT_EQ(glIsShader(shader), GL_FALSE);
    EXPECT_EQ(err, "error: failed to compile shader, handle: " + std::to_string(shader) +
                       ", path: assets/shaders/broken.vert\n");
    ASSERT_TRUE(starts_with(out, "OpenGL log:\n")) << out;
    // The log is cut to 511 characters; the format adds the heading and a line end.
    EXPECT_GT(out.size(), std::string("OpenGL log:\n\n").size());
    EXPECT_LE(out.size(), std::string("OpenGL log:\n\n").size() + 511);
}

TEST_F(ShaderTest, MissingSourceFileGivesNoShader) {
    fixture::captured_output output;
    EXPECT_EQ(shader_gl_load("assets/shaders/none.vert", GL_VERTEX_SHADER), 0u);
    output.finish();
    // The expected message has no trailing line feed.
    EXPECT_EQ(output.err, "Error: could not open the shader file: No such file or directory");
}

TEST_F(ShaderTest, SearchBuildsAndLinksTheProgramOfTheRow) {
    const load_output r = search("SHP_PLAIN");
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.p.get(), nullptr);
    EXPECT_STREQ(r.p->name.data(), "SHP_PLAIN");
    EXPECT_EQ(r.p->id, 3u);
    EXPECT_STREQ(r.p->vertex_path.data(), "assets/shaders/plain.vert");
    EXPECT_STREQ(r.p->fragment_path.data(), "assets/shaders/plain.frag");
    // A fresh search leaves exactly one user on the record.
    EXPECT_EQ(r.p->users, 1);
    EXPECT_EQ(link_status(r.p->program), GL_TRUE);
    EXPECT_TRUE(starts_with(r.out, "searching for information on the shader program "
                                   "SHP_PLAIN...\n"));
    EXPECT_NE(
        r.out.find("successfully linked program, handle: " + std::to_string(r.p->program) + "\n"),
        std::string::npos);
    EXPECT_EQ(r.err, "");
    // The shaders are detached once linked.
    GLint attached = -1;
    glGetProgramiv(r.p->program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0);
}

TEST_F(ShaderTest, UnknownProgramReleasesTheRecord) {
    const load_output r = search("SHP_NONE");
    // The failed search hands back no record, so the wrapper has nothing to unload.
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.p.get(), nullptr);
    EXPECT_NE(r.err.find("Error: could not find the shprogram.\n"), std::string::npos);
}

// A program that fails to link is reported with its log and still handed back.
TEST_F(ShaderTest, LinkFailureKeepsTheProgram) {
    const load_output r = search("SHP_UNLINKED");
    // Link failure does not change the return code; the record and its GL program survive.
    ASSERT_EQ(r.rc, 0);
    ASSERT_NE(r.p.get(), nullptr);
    EXPECT_NE(r.p->program, 0u);
    EXPECT_EQ(glIsProgram(r.p->program), GL_TRUE);
    EXPECT_EQ(link_status(r.p->program), GL_FALSE);
    EXPECT_EQ(r.err, "failed to link program, handle: " + std::to_string(r.p->program) + "\n");
    const std::size_t log = r.out.find("OpenGL log:\n");
    ASSERT_NE(log, std::string::npos);
    // The program's log is cut to 255 characters.
    const std::size_t log_end = r.out.find('\n', log + 12);
    EXPECT_LE(log_end - (log + 12), 255u);
}

// A shader that does not compile, or whose file is missing, still leaves a program that is
// linked as it is and handed back.
TEST_F(ShaderTest, ProgramWithAMissingStageIsStillBuilt) {
    struct {
        const char* name;
        const char* error;
    } const cases[] = {
        {"SHP_BROKEN", "error: failed to compile shader, handle: "},
        {"SHP_NOFILE", "Error: could not open the shader file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const load_output r = search(c.name);
        ASSERT_EQ(r.rc, 0);
        ASSERT_NE(r.p.get(), nullptr);
        EXPECT_EQ(glIsProgram(r.p->program), GL_TRUE);
        EXPECT_TRUE(starts_with(r.err, c.error)) << r.err;
        // Either link outcome is accepted; the test only requires a program object to exist.
        EXPECT_TRUE(r.out.find("successfully linked program") != std::string::npos ||
                    r.err.find("failed to link program") != std::string::npos);
    }
    // Drains errors the incomplete builds may have queued.
    while (glGetError() != GL_NO_ERROR) {
    }
}

// Reads back a 4×4 float uniform as 16 values in GL's order.
std::array<float, 16> uniform_matrix(GLuint program, GLint location) {
    std::array<float, 16> m{};
    glGetUniformfv(program, location, m.data());
    return m;
}

TEST_F(ShaderTest, SetUniformsFindsLocationsAndUploadsTheSetUpValues) {
    camera_initialize();
    fixture::captured_output init_output;
    // Must run before `shprogram_set_uniforms`, which uploads the matrices whose pointers are
    // handed over here.
    shprogram_initialize(camera_get_projection_matrix_pointer(), camera_get_view_matrix_pointer());
    init_output.finish();
    EXPECT_EQ(init_output.out, "Initializing matrices...\n");

    const load_output plain = search("SHP_PLAIN");
    const load_output glyph = search("SHP_GLYPH");
    ASSERT_EQ(plain.rc, 0);
    ASSERT_EQ(glyph.rc, 0);
    fixture::captured_output plain_output;
    shprogram_set_uniforms(plain.p.get());
    plain_output.finish();
    const std::string out = plain_output.out;
    shprogram* p = plain.p.get();
    GLint active = 0;
    glGetProgramiv(p->program, GL_ACTIVE_UNIFORMS, &active);
    // The printed uniform count matches GL's own count of active uniforms.
    EXPECT_EQ(out, "uniforms count: " + std::to_string(active) + "\n");

    EXPECT_EQ(p->model_matrix_location, glGetUniformLocation(p->program, "model_matrix"));
    EXPECT_GE(p->model_matrix_location, 0);
    EXPECT_GE(p->view_matrix_location, 0);
    EXPECT_GE(p->mv_matrix_location, 0);
    EXPECT_GE(p->object_color_location, 0);
    // A uniform absent from a program gets location -1 rather than an error.
    EXPECT_EQ(p->offset_location, -1); // the model shaders have no offset

    EXPECT_EQ(uniform_matrix(p->program, p->model_matrix_location), mat4_identity().e);
    const mat4* view = camera_get_view_matrix_pointer();
    EXPECT_EQ(uniform_matrix(p->program, p->view_matrix_location), view->e);
    // With the model matrix at identity, the model-view upload equals the view.
    EXPECT_EQ(uniform_matrix(p->program, p->mv_matrix_location), view->e);
    EXPECT_EQ(uniform_matrix(p->program, glGetUniformLocation(p->program, "projection_matrix")),
              camera_get_projection_matrix_pointer()->e);
    std::array<float, 3> light{};
    glGetUniformfv(p->program, glGetUniformLocation(p->program, "light_position"), light.data());
    // Expected values taken as they stand for the light position uniform.
    EXPECT_EQ(light, (std::array<float, 3>{100.0f, 200.5f, 50.9f}));
    GLint unit = -1;
    glGetUniformiv(p->program, glGetUniformLocation(p->program, "object_texture"), &unit);
    EXPECT_EQ(unit, 0);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // `shprogram_set_uniforms` leaves no program bound afterwards.
    EXPECT_EQ(current, 0);

    {
        fixture::captured_output quiet;
        // The quiet capture swallows the output of this second call.
        shprogram_set_uniforms(glyph.p.get());
    }
    EXPECT_GE(glyph.p->offset_location, 0);
    EXPECT_EQ(glyph.p->model_matrix_location, -1);
    // Neither upload, including the one with absent locations, raised a GL error.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Every prop of the list with a program gets the view as it stands; props without one are
// passed over.
TEST_F(ShaderTest, UpdateMatricesUploadsTheViewToEveryPropProgram) {
    camera_initialize();
    {
        fixture::captured_output quiet;
        shprogram_initialize(camera_get_projection_matrix_pointer(),
                             camera_get_view_matrix_pointer());
    }
    const load_output plain = search("SHP_PLAIN");
    ASSERT_EQ(plain.rc, 0);
    {
        fixture::captured_output quiet;
        shprogram_set_uniforms(plain.p.get());
    }
    proplist_initialize();
    prop* with_program = nullptr;
    prop* without_program = nullptr;
    // One prop has no program, to show that such props are skipped rather than dereferenced.
    prop_allocate(&without_program);
    prop_allocate(&with_program);
    with_program->shprogram = plain.p.get();
    without_program->shprogram = nullptr;
    ASSERT_GE(proplist_add(without_program), 0);
    ASSERT_GE(proplist_add(with_program), 0);

    camera_set_position(vec3{4.0f, 5.0f, -6.0f});
    // The view must be rebuilt after moving the camera; `renderer_update_matrices` only uploads
    // what the view holds.
    camera_update_view_matrix();
    renderer_update_matrices();
    const mat4* view = camera_get_view_matrix_pointer();
    // The translation column holds the negated camera x, showing that the moved view was rebuilt.
    EXPECT_NEAR(view->e[12], -4.0f, 1e-4); // the view the programs hold is the rebuilt one
    EXPECT_EQ(uniform_matrix(plain.p->program, plain.p->view_matrix_location), view->e);
    EXPECT_EQ(uniform_matrix(plain.p->program, plain.p->mv_matrix_location), view->e);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    // The update also leaves no program bound.
    EXPECT_EQ(current, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

} // namespace
