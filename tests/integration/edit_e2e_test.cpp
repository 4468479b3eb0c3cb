// Editing in the real program: start-up with -e and saving the shipped map.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<std::string> lines_of(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// Statements of the shipped map: player, 21 props, skybox.
constexpr std::size_t MAP_REL_PROPS = 23;

struct EditorGame : testing::Test {
    e2e_game game;
    std::string dir;
    std::string saved; // where map_write puts the map: the user's data, never the pack
    std::string pack_map = std::string(e2e_source_dir()) + "/assets/maps/rel.map";
    std::vector<std::string> pack_lines;
    void SetUp() override {
        dir = e2e_temp_dir();
        ASSERT_FALSE(dir.empty());
        saved = dir + "/data/travik/maps/rel.map";
        pack_lines = lines_of(pack_map);
        ASSERT_TRUE(e2e_start(&game, {"-e"}, e2e_source_dir(), {"XDG_DATA_HOME=" + dir + "/data"}));
        ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
        ASSERT_TRUE(e2e_wait_stdout(&game, "MEDIT_Z_ROTATE", seconds(30))) << game.err;
    }
    void TearDown() override {
        e2e_stop(&game);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(lines_of(pack_map), pack_lines) << "a save wrote into the pack";
    }

    // Saves with the console's map_write and returns the saved file's lines.
    std::vector<std::string> save() {
        std::size_t saves = count(game.out, saved + "\n");
        EXPECT_TRUE(e2e_type(&game, ":map_write"));
        EXPECT_TRUE(e2e_key(&game, "Return"));
        for (int i = 0; i < 100 && count(game.out, saved + "\n") == saves; i++) {
            e2e_pump(&game, milliseconds(100));
        }
        EXPECT_GT(count(game.out, saved + "\n"), saves) << game.out << game.err;
        return lines_of(saved);
    }
    static std::size_t count(const std::string& text, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + 1)) {
            n++;
        }
        return n;
    }
};

TEST_F(EditorGame, ThePlayerLandsOnTheFloorAndTheHandlesAreNeverSaved) {
    // The player starts 10 above the origin, where the handles wait; it falls through them
    // to the floor, its centre 2.5 above it. Save until it has settled.
    std::string player;
    std::vector<std::string> saved;
    for (int attempt = 0; attempt < 20; attempt++) {
        std::this_thread::sleep_for(milliseconds(500));
        saved = save();
        std::string now;
        for (const std::string& line : saved) {
            if (line.rfind("player ", 0) == 0) {
                now = line;
            }
        }
        if (!now.empty() && now == player) {
            break;
        }
        player = now;
    }
    float x = -1, y = -1, z = -1;
    ASSERT_EQ(std::sscanf(player.c_str(), "player ENT_PLAYER pos %f %f %f", &x, &y, &z), 3)
        << player;
    EXPECT_NEAR(x, 0.0f, 0.01f);
    EXPECT_NEAR(y, 2.5f, 0.05f);
    EXPECT_NEAR(z, 0.0f, 0.01f);

    // Only the map's own statements come back; no handle.
    EXPECT_EQ(saved.size(), MAP_REL_PROPS);
    for (const std::string& line : saved) {
        EXPECT_EQ(line.find("MEDIT"), std::string::npos) << line;
    }

    // Nothing is picked, so no handle stands around the eye: the sky is above the horizon.
    e2e_image image;
    ASSERT_TRUE(e2e_screenshot(&game, &image));
    e2e_pixel sky = e2e_pixel_at(image, 640, 100);
    EXPECT_GT(sky.b, sky.g);
    EXPECT_GT(sky.b, sky.r);
}

} // namespace
