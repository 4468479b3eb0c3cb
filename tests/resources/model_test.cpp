/*
 * Tests model loading from the semicolon-separated models index and from OBJ files. model_read
 * fills a model from its index row and OBJ without GL. model_load_new reads the same way and then
 * uploads positions, normals and texture coordinates into three buffers of the bound vertex array.
 * ModelFiles writes a small asset tree for each test, and ModelTest adds the GL requirement on top
 * of it. The load helper keeps the bind, load, unbind order. The rows cover a textured model, the
 * fallback error row, a missing OBJ, one too large to load and one with an over-long text column.
 */
#include "resources/model.h"
#include "resources/vao.h"

#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/gl_context.h"
#include "support/owned.h"
#include "support/vec3_assert.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The column order that every index row below follows.
constexpr const char* INDEX_HEADER = "prop_name;id;obj_path;spare;shprogram;color;texture\n";
// The fallback row, loaded when a name is not found.
constexpr const char* ERROR_ROW = "error;0;assets/models/error.obj;-;SHP_ERROR;255 0 255; \n";
constexpr const char* TRIANGLE = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvn 0 0 1\n"
                                 "f 1/1/1 2/2/1 3/1/1\n";
// Two faces of three references to one vertex at (5, 5, 5): 6 vertices, so 18 position floats.
constexpr const char* ERROR_MODEL = "v 5 5 5\nvt 0 0\nvn 0 1 0\nf 1/1/1 1/1/1 1/1/1\n"
                                    "f 1/1/1 1/1/1 1/1/1\n";

// Owns the model, released through model_unload, together with what the load printed.
struct loaded_model {
    fixture::owned<model, model_unload> m;
    std::string out;
    std::string err;
};

// The loader's calling order: the vertex array is bound while the buffers are filled.
loaded_model load(const char* name) {
    loaded_model r;
    fixture::captured_output output;
    model* allocated = nullptr;
    // model_allocate stores the model through its argument and returns it; the owner takes the
    // returned pointer.
    r.m.reset(model_allocate(&allocated));
    vao_create(&r.m->vao);
    vao_bind(r.m->vao);
    EXPECT_EQ(model_load_new(name, r.m.get()), 0);
    vao_unbind();
    output.finish();
    r.out = output.out;
    r.err = output.err;
    return r;
}

GLint buffer_size(GLuint buffer) {
    GLint size = -1;
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &size);
    // Unbinding leaves no array buffer bound for the calls that follow.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return size;
}

std::vector<float> buffer_floats(GLuint buffer, std::size_t count) {
    std::vector<float> data(count);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glGetBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(float)),
                       data.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return data;
}

// The models index and OBJ files of the tests, in a directory of their own.
struct ModelFiles : testing::Test {
    fixture::dir dir;
    void SetUp() override {
        dir.write("assets/models/triangle.obj", TRIANGLE);
        dir.write("assets/models/error.obj", ERROR_MODEL);
        dir.write(
            "assets/models/huge.obj", "v 1 1 1\nvt 0 0\nvn 0 0 1\n" + [] {
                std::string f;
                for (int i = 0; i < 8000; ++i) {
                    f += "f 1/1/1 1/1/1 1/1/1\n";
                }
                return f;
            }());
        // CRATE has a spare text and the colour 255 128 0; NO_TEXTURE's texture column is " none"
        // with a leading space; LONG's spare column has 200 characters.
        dir.write("assets/models_index.csv",
                  std::string(INDEX_HEADER) + ERROR_ROW +
                      "CRATE;7;assets/models/triangle.obj;spare text;SHP_BASIC;255 128 0;"
                      "TEX_CRATE\n"
                      "NO_TEXTURE;8;assets/models/triangle.obj;-;SHP_BASIC;0 0 0; none\n"
                      "NO_FILE;9;assets/models/missing.obj;-;SHP_BASIC;10 20 30;TEX_CRATE\n"
                      "HUGE;10;assets/models/huge.obj;-;SHP_BASIC;1 2 3;TEX_CRATE\n"
                      "LONG;11;assets/models/triangle.obj;" +
                      std::string(200, 's') + ";SHP_BASIC;1 2 3;TEX_CRATE\n");
    }
};

struct ModelTest : ModelFiles {
    void SetUp() override {
        // GL is checked before any file is written.
        REQUIRE_GL();
        ModelFiles::SetUp();
    }
};

using ModelReadTest = ModelFiles;

// Reading needs no GL context: what the upload would fill stays empty, and what is read is
// what model_load_new reads (its own tests, below, check the same rows through the upload).
TEST_F(ModelReadTest, ReadsTheRowAndTheObjFileWithoutGl) {
    // NOT_THERE still returns 0 because the error row is loaded in its place; NO_FILE and HUGE
    // return -1 with no vertices.
    struct {
        const char* name;
        int result;
        const char* row; // the row the model was read from
        std::vector<float> positions;
        const char* error;
    } const cases[] = {
        {"CRATE", 0, "CRATE", {0, 0, 0, 1, 0, 0, 0, 1, 0}, ""},
        {"NOT_THERE",
         0,
         "error",
         {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5},
         "Error: no match was found\n"
         "Error: could not find the model \"NOT_THERE\", loading default model\n"},
        {"NO_FILE",
         -1,
         "NO_FILE",
         {},
         "Error: the model's obj file could not be found or loaded: No such file or "
         "directory\n"},
        {"HUGE",
         -1,
         "HUGE",
         {},
         "Error: the model contains too many vertices and couldn't be loaded entirely\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        model* allocated = nullptr;
        fixture::owned<model, model_unload> m(model_allocate(&allocated));
        fixture::captured_output output;
        EXPECT_EQ(model_read(c.name, m.get()), c.result);
        output.finish();
        EXPECT_STREQ(m->name.data(), c.row);
        EXPECT_EQ(m->vertices.positions, c.positions);
        // Every vertex has 3 position, 3 normal and 2 texture floats, so 9 positions give 6
        // texture floats and 18 give 12.
        EXPECT_EQ(m->float_counts.positions, c.positions.size());
        EXPECT_EQ(m->float_counts.normals, c.positions.size());
        EXPECT_EQ(m->float_counts.texcoords, c.positions.size() / 3 * 2);
        EXPECT_EQ(output.err, c.error);
        EXPECT_EQ(output.out.find("filling vbo"), std::string::npos) << output.out;
        // A sum of zero means no buffer or vertex array was created.
        EXPECT_EQ(m->vbos.positions + m->vbos.normals + m->vbos.texcoords + m->vao, 0u);
    }
}

TEST_F(ModelTest, AllocatedModelIsEmpty) {
    model* m = nullptr;
    EXPECT_EQ(model_allocate(&m), m);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->name.data(), "");
    EXPECT_STREQ(m->texture_name.data(), "");
    EXPECT_EQ(m->float_counts.positions + m->float_counts.normals + m->float_counts.texcoords, 0u);
    EXPECT_EQ(m->vbos.positions + m->vbos.normals + m->vbos.texcoords, 0u);
    EXPECT_EQ(model_unload(m), 0);
}

TEST_F(ModelTest, LoadsTheIndexRowAndUploadsThreeBuffers) {
    const loaded_model r = load("CRATE");
    const model* m = r.m.get();
    EXPECT_STREQ(m->name.data(), "CRATE");
    EXPECT_STREQ(m->obj_path.data(), "assets/models/triangle.obj");
    EXPECT_STREQ(m->spare.data(), "spare text");
    EXPECT_STREQ(m->shprogram_name.data(), "SHP_BASIC");
    EXPECT_STREQ(m->texture_name.data(), "TEX_CRATE");
    // Colour columns run from 0 to 255 and are divided by 255, so 128 becomes 128/255.
    EXPECT_VEC3_FLOAT_EQ(m->color, vec3{1.0f, 128.0f / 255.0f, 0.0f});
    EXPECT_EQ(m->float_counts.positions, 9u);
    EXPECT_EQ(m->float_counts.normals, 9u);
    EXPECT_EQ(m->float_counts.texcoords, 6u);
    // Each buffer fill names its buffer id, its float count and its attribute type, 0, 1 or 2.
    EXPECT_EQ(r.out, "\nsearching for information on model CRATE...\n"
                     "loading the obj file...\n"
                     "float count: 3\n"
                     "filling vbo " +
                         std::to_string(m->vbos.positions) +
                         " of 9 vertices of type 0\n"
                         "filling vbo " +
                         std::to_string(m->vbos.normals) +
                         " of 9 vertices of type 1\n"
                         "filling vbo " +
                         std::to_string(m->vbos.texcoords) + " of 6 vertices of type 2\n");
    EXPECT_EQ(r.err, "");

    EXPECT_EQ(buffer_floats(m->vbos.positions, 9), m->vertices.positions);
    EXPECT_EQ(buffer_floats(m->vbos.normals, 9), m->vertices.normals);
    EXPECT_EQ(buffer_floats(m->vbos.texcoords, 6), m->vertices.texcoords);
    // The vertex array keeps the three attribute bindings.
    glBindVertexArray(m->vao);
    const GLuint buffers[] = {m->vbos.positions, m->vbos.normals, m->vbos.texcoords};
    const GLint sizes[] = {3, 3, 2};
    for (GLuint attribute = 0; attribute < 3; ++attribute) {
        SCOPED_TRACE(attribute);
        GLint enabled = 0;
        GLint bound = 0;
        GLint size = 0;
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &bound);
        glGetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        EXPECT_EQ(enabled, GL_TRUE);
        EXPECT_EQ(static_cast<GLuint>(bound), buffers[attribute]);
        EXPECT_EQ(size, sizes[attribute]);
    }
    glBindVertexArray(0);
}

TEST_F(ModelTest, TextureColumnKeepsItsLeadingSpace) {
    const loaded_model r = load("NO_TEXTURE");
    // The column is kept as written, leading space included.
    EXPECT_STREQ(r.m->texture_name.data(), " none");
}

TEST_F(ModelTest, UnknownNameLoadsTheErrorRow) {
    const loaded_model r = load("NOT_THERE");
    EXPECT_STREQ(r.m->name.data(), "error");
    EXPECT_STREQ(r.m->shprogram_name.data(), "SHP_ERROR");
    // The error model's 18 floats, all of them 5, stand in for the unknown name.
    EXPECT_EQ(r.m->float_counts.positions, 18u);
    EXPECT_EQ(r.m->vertices.positions[0], 5.0f);
    EXPECT_NE(r.err.find("Error: could not find the model \"NOT_THERE\", loading default "
                         "model\n"),
              std::string::npos);
}

// A model whose file is missing or too large has no vertices, and still its three buffers.
TEST_F(ModelTest, UnreadableObjGivesAnEmptyModel) {
    struct {
        const char* name;
        const char* error;
    } const cases[] = {
        {"NO_FILE", "Error: the model's obj file could not be found or loaded: No such file or "
                    "directory\n"},
        {"HUGE", "Error: the model contains too many vertices and couldn't be loaded "
                 "entirely\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const loaded_model r = load(c.name);
        EXPECT_STREQ(r.m->name.data(), c.name);
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.m->float_counts.positions, 0u);
        EXPECT_EQ(r.m->float_counts.normals, 0u);
        EXPECT_EQ(r.m->float_counts.texcoords, 0u);
        for (GLuint buffer : {r.m->vbos.positions, r.m->vbos.normals, r.m->vbos.texcoords}) {
            EXPECT_NE(buffer, 0u);
            // The buffers are still generated, but hold zero bytes.
            EXPECT_EQ(buffer_size(buffer), 0);
        }
    }
}

// A text column longer than the record's 127 characters is cut, and the row is read no
// further.
TEST_F(ModelTest, LongColumnIsCutToTheRecord) {
    const loaded_model r = load("LONG");
    // The 200 characters are cut to 127, and the columns after it stay empty, though the OBJ is
    // still loaded.
    EXPECT_EQ(std::string(r.m->spare.data()), std::string(127, 's'));
    EXPECT_STREQ(r.m->shprogram_name.data(), "");
    EXPECT_STREQ(r.m->texture_name.data(), "");
    EXPECT_EQ(r.m->float_counts.positions, 9u);
}

TEST_F(ModelTest, WithoutAnyIndexTheModelIsEmpty) {
    // An empty index lacks even the error row, so nothing is read, yet the buffers are still made.
    dir.write("assets/models_index.csv", "");
    const loaded_model r = load("CRATE");
    EXPECT_STREQ(r.m->name.data(), "");
    EXPECT_EQ(r.m->float_counts.positions, 0u);
    EXPECT_NE(r.m->vbos.positions, 0u);
    EXPECT_NE(r.err.find("Error: could not find the model \"CRATE\""), std::string::npos);
}

} // namespace
