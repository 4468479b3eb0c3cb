// The install: `cmake --install` of this build into a prefix of the test's own puts the
// programs, the asset pack, the desktop entry and the icon in place; the installed game and
// server find their packs from any working directory; the packages' dependencies hold no GL,
// X or sound library for the server.

#include "net/net_world.h"
#include "net/netlink.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

struct InstallTest : testing::Test {
    std::string root = e2e_temp_dir();
    std::string prefix = root + "/prefix";
    std::string build = fs::path(e2e_binary()).parent_path().string();
    std::string elsewhere = root + "/elsewhere"; // a working directory with nothing in it

    void SetUp() override {
        fs::create_directories(elsewhere);
        const net_test::command_result r = net_test::run_command(
            "cmake --install " + net_test::quoted(build) + " --prefix " + net_test::quoted(prefix));
        ASSERT_EQ(r.status, 0) << r.out;
    }
    void TearDown() override { fs::remove_all(root); }
};

TEST_F(InstallTest, TheInstalledProgramsFindTheirPacksFromAnyFolder) {
    for (const char* file :
         {"bin/travik", "bin/travik-server", "share/travik/maps_index.csv", "share/travik/shaders",
          "share/travik/sounds/fire.wav", "share/applications/travik.desktop",
          "share/icons/hicolor/scalable/apps/travik.svg", "share/travik-server/maps/rel.map",
          "share/travik-server/models_index.csv"}) {
        EXPECT_TRUE(fs::exists(prefix + "/" + file)) << file;
    }
    EXPECT_FALSE(fs::exists(prefix + "/share/travik-server/textures"))
        << "the server draws nothing";

    e2e_game server;
    const int port = net_test::free_port();
    ASSERT_TRUE(e2e_start_service(&server, prefix + "/bin/travik-server",
                                  {"-s", std::to_string(port)}, elsewhere));
    EXPECT_TRUE(e2e_wait_stdout(&server, "referee: map MAP_REL", seconds(20)))
        << server.out << server.err;
    e2e_stop(&server);

    // The game draws its arena: the pack's shaders, textures and map all came.
    e2e_game game;
    ASSERT_TRUE(e2e_start_game_binary(&game, prefix + "/bin/travik", {}, elsewhere));
    ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
    EXPECT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30)))
        << game.out << game.err;
    e2e_pump(&game, std::chrono::milliseconds(500));
    EXPECT_EQ(game.err.find("Error"), std::string::npos) << game.err;
    // The first frames come a little after the map.
    e2e_image image;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(e2e_screenshot(&game, &image, e2e_shot_path("installed_game")));
        if (e2e_pixel_at(image, image.width / 2, 20).b > 0) {
            break;
        }
        e2e_pump(&game, std::chrono::milliseconds(500));
    }
    // The sky's blue at the top, the floor's grey at the bottom: a pack's picture, not the
    // error texture's.
    const e2e_pixel sky = e2e_pixel_at(image, image.width / 2, 20);
    // Off the grout lines: the middle of a tile.
    const e2e_pixel floor = e2e_pixel_at(image, image.width / 2 - 80, image.height - 120);
    EXPECT_GT(sky.b, sky.r + 40) << sky.r << " " << sky.g << " " << sky.b;
    EXPECT_NEAR(floor.r, floor.b, 20) << floor.r << " " << floor.g << " " << floor.b;
    EXPECT_GT(floor.r, 90);
}

// The Debian packages of the game and the server: the server's depends on no GL, X or sound
// library, and carries the map it referees on.
TEST_F(InstallTest, ThePackagesDependOnWhatTheirProgramsLink) {
    const std::string out = root + "/packages";
    const net_test::command_result made =
        net_test::run_command("cpack -G DEB -B " + net_test::quoted(out) + " --config " +
                              net_test::quoted(build + "/CPackConfig.cmake"));
    ASSERT_EQ(made.status, 0) << made.out;
    const net_test::command_result server =
        net_test::run_command("dpkg-deb -f " + out + "/travik-server_*.deb Depends; dpkg-deb -c " +
                              out + "/travik-server_*.deb");
    ASSERT_EQ(server.status, 0) << server.out;
    for (const char* library : {"libgl", "libglx", "libopengl", "libglew", "libglut", "libx11",
                                "libopenal", "libsndfile"}) {
        EXPECT_EQ(server.out.find(library), std::string::npos) << library << "\n" << server.out;
    }
    EXPECT_NE(server.out.find("libc6"), std::string::npos) << server.out;
    EXPECT_NE(server.out.find("./usr/share/travik-server/maps/rel.map"), std::string::npos);
    EXPECT_NE(server.out.find("./usr/bin/travik-server"), std::string::npos);
    const net_test::command_result game =
        net_test::run_command("dpkg-deb -f " + out + "/travik_*.deb Depends");
    ASSERT_EQ(game.status, 0) << game.out;
    for (const char* library : {"libglut", "libglew", "libopenal", "libsndfile"}) {
        EXPECT_NE(game.out.find(library), std::string::npos) << library << "\n" << game.out;
    }
}

} // namespace
