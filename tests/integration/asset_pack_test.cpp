// Every asset the shipped pack names loads in a real GL context.

#include "data/csv.h"
#include "resources/model.h"
#include "resources/shprogram.h"
#include "resources/texture.h"
#include "resources/vao.h"
#include "support/capture.h"
#include "support/gl_context.h"
#include "support/owned.h"

#include <GL/glew.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The key column (first field) of every row of an index file.
std::vector<std::string> index_keys(const std::string& path) {
    // Collects the first field of each row, skipping the header line and blank lines; a row with
    // no ';' gives its whole line as the key.
    std::vector<std::string> keys;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    std::getline(in, line); // header
    while (std::getline(in, line)) {
        if (!line.empty()) {
            keys.push_back(line.substr(0, line.find(';')));
        }
    }
    return keys;
}

GLint link_status(GLuint program) {
    // Starts at 0, so a query that leaves it unset reads as not linked.
    GLint status = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    return status;
}

TEST(AssetPack, EveryShaderProgramCompilesAndLinks) {
    REQUIRE_GL();
    std::vector<std::string> names = index_keys("assets/shprograms_index.csv");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        // Stderr is captured around the search so that compile or link messages appear in the
        // failure text and can be required to be empty.
        fixture::captured_output output;
        shprogram* p = nullptr;
        int found = shprogram_search(name.c_str(), &p);
        output.finish();
        std::string err = output.err;
        // A result of 0 means the program was found and built.
        ASSERT_EQ(found, 0) << name;
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(link_status(p->program), GL_TRUE) << name << "\n" << err;
        EXPECT_EQ(err, "") << name;
    }
}

TEST(AssetPack, EveryTextureUploads) {
    REQUIRE_GL();
    std::vector<std::string> names = index_keys("assets/textures_index.csv");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        texture* t = nullptr;
        texture_allocate(&t);
        // Releases the texture through texture_deallocate at the end of each pass, including when
        // an ASSERT below leaves the loop early.
        const fixture::owned<texture, texture_deallocate> release(t);
        ASSERT_EQ(texture_search(name.c_str(), t), 0) << name;
        ASSERT_EQ(texture_load(t), 0) << name;
        EXPECT_NE(t->handle, 0u) << name;
        // Catches a GL error left pending by the upload, which texture_load's return value alone
        // would not show.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << name;
    }
}

TEST(AssetPack, EveryModelLoadsWithinLimitsAndNamesKnownProgramsAndTextures) {
    REQUIRE_GL();
    std::vector<std::string> names = index_keys("assets/models_index.csv");
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        model* m = nullptr;
        model_allocate(&m);
        // The model's VAO is created and bound before the load and unbound after it, with stderr
        // captured in between.
        vao_create(&m->vao);
        vao_bind(m->vao);
        fixture::captured_output output;
        model_load_new(name.c_str(), m);
        output.finish();
        std::string err = output.err;
        vao_unbind();
        EXPECT_EQ(err, "") << name;
        EXPECT_STREQ(m->name.data(), name.c_str());
        EXPECT_GT(m->float_counts.positions, 0u) << name;
        // Nine floats make one triangle (three corners of x, y, z), so for example 2 triangles
        // give 18 floats; any remainder means a broken face.
        EXPECT_EQ(m->float_counts.positions % 9, 0u) << name;
        // Dividing by 3 gives the number of corners, which must fit within OBJ_MAX_FACE_CORNERS.
        EXPECT_LE(m->float_counts.positions / 3, static_cast<uint32_t>(OBJ_MAX_FACE_CORNERS))
            << name;
        EXPECT_NE(
            csv_parse("assets/shprograms_index.csv", "shprogram_name", m->shprogram_name.data()),
            nullptr)
            << name << " names a missing program";
        // A texture name starting with a space means the model has no texture, so no lookup is
        // made.
        if (m->texture_name[0] != ' ') {
            EXPECT_NE(
                csv_parse("assets/textures_index.csv", "texture_name", m->texture_name.data()),
                nullptr)
                << name << " names a missing texture";
        }
        // Each model is unloaded before the next one is loaded.
        model_unload(m);
    }
}

// Needs no GL context, since it only looks up names in the index files.
TEST(AssetPack, NamesTheSystemLoadsByItselfArePresent) {
    // Model names the program loads on its own rather than through a map, so each must have a row
    // in the models index.
    const char* models[] = {"error",
                            "ENT_DEF_PROJ",
                            "ENT_DEF_EXPLOSION",
                            "ENT_OPLAYER",
                            "ENT_PLAYER",
                            "ENV_SKYBOX",
                            "UI_BUTTON",
                            "MEDIT_VIEW_TRANSLATE",
                            "MEDIT_VIEW_ROTATE",
                            "MEDIT_X_TRANSLATE",
                            "MEDIT_X_ROTATE",
                            "MEDIT_Y_TRANSLATE",
                            "MEDIT_Y_ROTATE",
                            "MEDIT_Z_TRANSLATE",
                            "MEDIT_Z_ROTATE"};
    for (const char* name : models) {
        EXPECT_NE(csv_parse("assets/models_index.csv", "prop_name", name), nullptr) << name;
    }
    EXPECT_NE(csv_parse("assets/maps_index.csv", "name", "MAP_REL"), nullptr);
    EXPECT_NE(csv_parse("assets/fonts_index.csv", "font_name", "FONT_DEF"), nullptr);
    EXPECT_NE(csv_parse("assets/textures_index.csv", "texture_name", "TEX_DEF_TEXT"), nullptr);
    EXPECT_NE(csv_parse("assets/shprograms_index.csv", "shprogram_name", "SHP_TEXT"), nullptr);
}

} // namespace
