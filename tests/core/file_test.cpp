/*
 * Tests how the asset pack is found, how pack paths are rewritten, and where the user's data
 * folder is. AssetsTest gives each test a fresh temporary working directory and a cleared
 * TRAVIK_ASSETS, then restores both and searches again so that later tests see the pack as before.
 * The tests build packs with make_pack and rerun file_find_assets after each change, because
 * file_asset and file_read_text go by the last search's result.
 */
#include "core/file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// A folder of the test's own as the working directory, and TRAVIK_ASSETS as the test sets it;
// both as they were afterwards.
struct AssetsTest : testing::Test {
    fs::path home;
    fs::path was;
    bool had_variable = false;
    std::string variable;
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/travik-assets-XXXXXX";
        home = mkdtemp(pattern);
        was = fs::current_path();
        fs::current_path(home);
        had_variable = std::getenv("TRAVIK_ASSETS") != nullptr;
        // The value is copied into a string here, since unsetenv on the next line can invalidate
        // the pointer getenv returned.
        variable = had_variable ? std::getenv("TRAVIK_ASSETS") : "";
        unsetenv("TRAVIK_ASSETS");
    }
    void TearDown() override {
        fs::current_path(was);
        fs::remove_all(home);
        if (had_variable) {
            setenv("TRAVIK_ASSETS", variable.c_str(), 1);
        } else {
            unsetenv("TRAVIK_ASSETS");
        }
        std::string ignored;
        // Searching again once the directory and variable are back keeps this test's pack from
        // being the one later tests get.
        file_find_assets({"travik"}, &ignored);
    }
    // A folder that holds a pack: its maps' index and one file.
    static void make_pack(const fs::path& folder, const std::string& mark) {
        fs::create_directories(folder / "maps");
        std::ofstream(folder / "maps_index.csv") << "name;id;path\n";
        // The content of maps/which tells which pack a later read came from.
        std::ofstream(folder / "maps" / "which") << mark;
    }
    static std::string read_asset(const char* path) {
        std::string text;
        return file_read_text(path, &text) ? text : "(none)";
    }
};

TEST_F(AssetsTest, ThePackIsLookedForInTheVariableThenHereThenBesideTheProgram) {
    std::string tried;
    // Nothing anywhere (the test program's own folder holds no share/travik).
    EXPECT_FALSE(file_find_assets({"travik"}, &tried));
    // When nothing is found, the folder falls back to the relative "assets".
    EXPECT_EQ(file_assets_folder(), "assets");
    EXPECT_NE(tried.find("assets"), std::string::npos) << tried;
    // tried lists every place searched, including the folder beside the program.
    EXPECT_NE(tried.find("/../share/travik"), std::string::npos) << tried;

    make_pack(home / "assets", "here");
    ASSERT_TRUE(file_find_assets({"travik"}, &tried));
    EXPECT_EQ(read_asset("assets/maps/which"), "here");

    // The variable comes first, whatever its folder is called; one without a pack is passed
    // over.
    make_pack(home / "elsewhere" / "pack", "given");
    setenv("TRAVIK_ASSETS", (home / "elsewhere" / "pack").c_str(), 1);
    ASSERT_TRUE(file_find_assets({"travik"}, &tried));
    EXPECT_EQ(read_asset("assets/maps/which"), "given");
    EXPECT_EQ(file_asset("assets/maps/which"),
              (home / "elsewhere" / "pack").string() + "/maps/which");
    // Only paths whose first component is exactly "assets" are rewritten; "assetsx/y" shares the
    // letters but not the component.
    EXPECT_EQ(file_asset("maps/which"), "maps/which") << "only the pack's paths move";
    EXPECT_EQ(file_asset("assetsx/y"), "assetsx/y");
    setenv("TRAVIK_ASSETS", (home / "elsewhere").c_str(), 1);
    ASSERT_TRUE(file_find_assets({"travik"}, &tried));
    // The variable now names a folder without maps_index.csv, so the search falls through to
    // ./assets.
    EXPECT_EQ(read_asset("assets/maps/which"), "here");
}

TEST_F(AssetsTest, TheUsersDataFolderFollowsXdgDataHome) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string kept = old != nullptr ? old : "";
    setenv("XDG_DATA_HOME", "/some/data", 1);
    EXPECT_EQ(file_user_data_folder(), "/some/data/travik");
    setenv("XDG_DATA_HOME", "relative", 1);
    const char* home_dir = std::getenv("HOME");
    // A relative XDG_DATA_HOME is ignored in favour of HOME; this is checked only when HOME is an
    // absolute path.
    if (home_dir != nullptr && home_dir[0] == '/') {
        EXPECT_EQ(file_user_data_folder(), std::string(home_dir) + "/.local/share/travik");
    }
    if (old != nullptr) {
        setenv("XDG_DATA_HOME", kept.c_str(), 1);
    } else {
        unsetenv("XDG_DATA_HOME");
    }
}

} // namespace
