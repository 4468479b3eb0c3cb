/*
 * Checks map_write on a world built from a fixture map plus props of types a map does not hold. In
 * edit mode the save writes only player, skybox and map props, in slot order, to travik/maps under
 * XDG_DATA_HOME, and map2_load then reads that file. A failed save (edit mode off, a blocked
 * temporary path, no map loaded) returns -1 and leaves no saved map, no .tmp.old and the pack's
 * map unchanged. SetUp points XDG_DATA_HOME at a fresh temporary directory and TearDown restores
 * it; both reset the prop list so slots start at 0.
 */
#include "world/write.h"

#include "support/vec3_assert.h"
#include "world/loader.h"
#include "world/map2.h"
#include "world/prop.h"
#include "world/proplist.h"
#include "world/world_assets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using world_test::asset_tree;
using world_test::captured_output;
using world_test::props_in_list;
using world_test::read_file;
using world_test::write_file;

constexpr const char* MAP_FILE = "assets/maps/test.map";
// Four of these lines take slots 0 to 3, as build_world's first new prop lands in slot 4; the
// light and the comment are not among the saved lines, and the comma-separated BOX position is
// saved as 4.500000 0.000000 -2.000000.
constexpr const char* MAP_SOURCE = "player ENT_PLAYER pos 1 2 3;\n"
                                   "skybox ENV_SKYBOX pos 0 -4 0;\n"
                                   "// a comment that is not kept\n"
                                   "prop BOX pos 4.5, 0, -2;\n"
                                   "light SUN pos 9 9 9;\n"
                                   "prop CRATE pos 1 1 1 rot 0 90 0;\n";

// The keyword carries its own trailing space and the rotation is always zeros: line("prop ",
// "BOX", "7.000000", "7.000000", "7.000000") gives "prop BOX pos 7.000000 7.000000 7.000000 rot
// 0.000000 0.000000 0.000000;" and a line feed.
std::string line(const char* keyword, const char* name, const char* x, const char* y,
                 const char* z) {
    return std::string(keyword) + name + " pos " + x + " " + y + " " + z +
           " rot 0.000000 0.000000 0.000000;\n";
}

class MapWriteTest : public ::testing::Test {
  protected:
    // Saved maps go to the user's data folder: one of the test's own.
    void SetUp() override {
        proplist_initialize();
        // mkdtemp fills in the X characters of the array in place, so data takes a copy of the
        // created directory's name.
        char pattern[] = "/tmp/travik-data-XXXXXX";
        data = mkdtemp(pattern);
        // Whether the variable existed is kept apart from its value so TearDown can unset it
        // instead of leaving it set empty; old_data copies the value before setenv replaces it.
        had_data = std::getenv("XDG_DATA_HOME") != nullptr;
        old_data = had_data ? std::getenv("XDG_DATA_HOME") : "";
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        saved = data + "/travik/maps/test.map";
    }
    void TearDown() override {
        proplist_initialize();
        if (had_data) {
            setenv("XDG_DATA_HOME", old_data.c_str(), 1);
        } else {
            unsetenv("XDG_DATA_HOME");
        }
        fs::remove_all(data);
    }
    // Loads the test map, then props that a map does not hold (a projectile definition, a
    // remote player, an editor control) and one more map prop after them.
    void build_world() {
        write_file(MAP_FILE, MAP_SOURCE);
        ASSERT_EQ(map2_load("MAP_TEST"), 0);
        // Each call returns the slot the prop took, so these take 4 to 7 and later tests name
        // slots by these numbers; the BOX in slot 7 is a map prop after the non-map ones, so the
        // save must still reach it.
        ASSERT_EQ(loader_load_asset_new("ENT_DEF_PROJ", vec3{0, 0, 0}, PROP_TYPE_PROJ_DEF), 4);
        ASSERT_EQ(loader_load_asset_new("ENT_OPLAYER", vec3{3, 3, 3}, PROP_TYPE_OPLAYER), 5);
        ASSERT_EQ(loader_load_asset_new("ROCK", vec3{0, 0, 0}, PROP_TYPE_PLAIN), 6);
        ASSERT_EQ(loader_load_asset_new("BOX", vec3{7, 7, 7}, PROP_TYPE_MAP_PROP), 7);
        // Turns the CRATE in slot 3 one radian about the y axis; the expected lines still give
        // every prop zero rotation.
        prop_rotate(proplist_get_by_index(3), quat_from_axis_angle(1.0f, vec3{0, 1, 0}));
    }
    void expect_no_leftovers() {
        EXPECT_FALSE(fs::exists(saved + ".tmp"));
        EXPECT_FALSE(fs::exists(saved + ".tmp.old"));
        EXPECT_EQ(read_file(MAP_FILE), MAP_SOURCE) << "the pack's map was written";
    }
    asset_tree assets;
    std::string data;
    bool had_data = false;
    std::string old_data;
    std::string saved; // where the test map is saved
};

TEST_F(MapWriteTest, SavesTheMapPropsInSlotOrderAndReadsThemBack) {
    REQUIRE_LOADER_GL();
    ASSERT_NO_FATAL_FAILURE(build_world());
    captured_output output;
    EXPECT_EQ(map_write(true), 0);
    output.finish();
    EXPECT_EQ(output.out, "saving... \n" + saved + "\n");

    const std::string expected =
        line("player ", "ENT_PLAYER", "1.000000", "2.000000", "3.000000") +
        line("skybox ", "ENV_SKYBOX", "0.000000", "-4.000000", "0.000000") +
        line("prop ", "BOX", "4.500000", "0.000000", "-2.000000") +
        line("prop ", "CRATE", "1.000000", "1.000000", "1.000000") +
        line("prop ", "BOX", "7.000000", "7.000000", "7.000000");
    EXPECT_EQ(read_file(saved), expected);
    expect_no_leftovers();

    // The saved map is the one read from now on.
    std::vector<std::string> names;
    std::vector<vec3> positions;
    // Records the map-type props in slot order before the list is cleared, so the reload can be
    // compared entry by entry.
    for (const prop* p : props_in_list()) {
        int t = p->type;
        if (t == PROP_TYPE_MAP_PROP || t == PROP_TYPE_PLAYER || t == PROP_TYPE_SKYBOX) {
            names.push_back(p->name.data());
            positions.push_back(p->position);
        }
    }
    proplist_initialize();
    // With the saved file present, this load must give the five saved props, including the BOX at
    // 7 7 7 that the pack's map lacks.
    ASSERT_EQ(map2_load("MAP_TEST"), 0);
    std::vector<prop*> reread = props_in_list();
    ASSERT_EQ(reread.size(), names.size());
    for (std::size_t i = 0; i < reread.size(); i++) {
        EXPECT_STREQ(reread[i]->name.data(), names[i].c_str());
        EXPECT_VEC3_FLOAT_EQ(reread[i]->position, positions[i]);
    }
}

TEST_F(MapWriteTest, AnEmptiedSlotDoesNotEndTheSave) {
    REQUIRE_LOADER_GL();
    ASSERT_NO_FATAL_FAILURE(build_world());
    // Slot 2 is the first BOX and slot 5 the remote player; the save must pass the empty slot 2
    // and still write the CRATE and the last BOX.
    loader_unload(proplist_get_by_index(2));
    loader_unload(proplist_get_by_index(5));
    EXPECT_EQ(map_write(true), 0);
    const std::string expected =
        line("player ", "ENT_PLAYER", "1.000000", "2.000000", "3.000000") +
        line("skybox ", "ENV_SKYBOX", "0.000000", "-4.000000", "0.000000") +
        line("prop ", "CRATE", "1.000000", "1.000000", "1.000000") +
        line("prop ", "BOX", "7.000000", "7.000000", "7.000000");
    EXPECT_EQ(read_file(saved), expected);
}

TEST_F(MapWriteTest, NothingIsWrittenOutsideEditMode) {
    REQUIRE_LOADER_GL();
    ASSERT_NO_FATAL_FAILURE(build_world());
    captured_output output;
    EXPECT_EQ(map_write(false), -1);
    output.finish();
    EXPECT_EQ(output.err, "You need to be in edit mode (-e) to do that.\n");
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(read_file(MAP_FILE), MAP_SOURCE);
    expect_no_leftovers();
}

struct failure_case {
    const char* title;
    // Puts something at the temporary path that makes the save fail; false to skip.
    bool (*block)(const fs::path& temporary);
    std::string message;
    // Whether the save removes what stands at the temporary path (only a file it made).
    bool removes_temporary;
};

// Opening a directory for writing fails with "Is a directory"; the case expects the directory to
// remain afterwards.
bool block_with_directory(const fs::path& temporary) {
    fs::create_directory(temporary);
    return true;
}

// Every write to /dev/full fails for lack of space, so the file is opened but never filled.
bool block_with_full_device(const fs::path& temporary) {
    std::error_code error;
    // Without /dev/full the case cannot be prepared; the loop then records a failure and moves on.
    if (!fs::exists("/dev/full", error)) {
        return false;
    }
    // Through the link the save's open succeeds and its write then fails, and the case expects the
    // link to be removed.
    fs::create_symlink("/dev/full", temporary, error);
    return !error;
}

TEST_F(MapWriteTest, AFailedSaveLeavesTheMapUntouched) {
    REQUIRE_LOADER_GL();
    ASSERT_NO_FATAL_FAILURE(build_world());
    const fs::path temporary = saved + ".tmp";
    fs::create_directories(temporary.parent_path());
    const failure_case cases[] = {
        {"the temporary file cannot be opened", block_with_directory,
         "Error: could not open the desired file: " + saved + ".tmp: Is a directory\n", false},
        {"the temporary file cannot be written", block_with_full_device,
         "Error: could not write the map file: " + saved + ".tmp: No space left on device\n", true},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.title);
        if (!c.block(temporary)) {
            ADD_FAILURE() << "could not prepare the failure";
            continue;
        }
        captured_output output;
        EXPECT_EQ(map_write(true), -1);
        output.finish();
        // Searched for rather than compared, as standard error may hold more text around it.
        EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;
        EXPECT_EQ(output.out.find(saved + "\n"), std::string::npos);
        EXPECT_FALSE(fs::exists(saved)) << "a failed save left a map";
        EXPECT_EQ(read_file(MAP_FILE), MAP_SOURCE);
        EXPECT_FALSE(fs::exists(saved + ".tmp.old"));
        // symlink_status looks at the path itself, so a link counts as present whatever its
        // target.
        EXPECT_EQ(!fs::exists(fs::symlink_status(temporary)), c.removes_temporary);
        std::error_code ignored;
        fs::remove(temporary, ignored);
    }
    // With the way clear again the save goes through.
    EXPECT_EQ(map_write(true), 0);
    EXPECT_NE(read_file(saved), MAP_SOURCE);
    expect_no_leftovers();
}

// Runs in a fresh process (threadsafe style re-runs this test alone), where no map has been
// loaded yet.
TEST(MapWriteDeathTest, ASaveBeforeAnyMapIsRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    asset_tree assets;
    // The child exits 0 only if map_write returned -1, left no .tmp and kept the map path empty;
    // std::_Exit skips flushing streams, hence the fflush first.
    EXPECT_EXIT(
        {
            int result = map_write(true);
            bool clean = !fs::exists(".tmp") && map_get_path()[0] == '\0';
            std::fflush(nullptr);
            std::_Exit(result == -1 && clean ? 0 : 1);
        },
        testing::ExitedWithCode(0), "Error: no map has been loaded");
}

} // namespace
