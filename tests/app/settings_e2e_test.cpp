// The player's settings in the real game: what set and bind change lasts across a restart,
// and a key bound to an action acts while its old key no longer does.

#include "core/file.h"
#include "net/net_world.h"
#include "net/watcher.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using net_test::watcher;

struct SettingsE2eTest : testing::Test {
    std::string home = e2e_temp_dir();
    int port = net_test::free_port();

    std::vector<std::string> folders() const {
        return {"XDG_CONFIG_HOME=" + home + "/config", "XDG_DATA_HOME=" + home + "/data"};
    }
    void start(e2e_game* game) {
        ASSERT_TRUE(e2e_start(game, {"-s", std::to_string(port)}, e2e_source_dir(), folders()));
        ASSERT_TRUE(e2e_find_window(game, seconds(30))) << game->err;
        ASSERT_TRUE(e2e_wait_stdout(game, "server created on port", seconds(30))) << game->err;
    }
    // Runs a console line and waits for what it prints (an error: on the error stream).
    void run(e2e_game* game, const std::string& line, const std::string& answer,
             bool error = false) {
        ASSERT_TRUE(e2e_type(game, ":" + line));
        ASSERT_TRUE(e2e_key(game, "Return"));
        ASSERT_TRUE(error ? e2e_wait_stderr(game, answer, seconds(10))
                          : e2e_wait_stdout(game, answer, seconds(10)))
            << line << "\n"
            << game->out << game->err;
    }
    void TearDown() override { std::filesystem::remove_all(home); }
};

// Where the game's player is now, as a watcher on its server sees it.
vec3 where_now(watcher* w) {
    const auto states =
        w->follow(0, milliseconds(300), [](const watcher::state&) { return false; });
    return states.empty() ? vec3{NAN, NAN, NAN} : states.back().position;
}

float across(vec3 a, vec3 b) {
    return std::hypot(a.x - b.x, a.z - b.z);
}

// How far the player goes across the floor while key is held.
float walk(e2e_game* game, watcher* w, const std::string& key) {
    const vec3 before = where_now(w);
    EXPECT_TRUE(e2e_key_down(game, key));
    std::this_thread::sleep_for(milliseconds(700));
    EXPECT_TRUE(e2e_key_up(game, key));
    return across(before, where_now(w));
}

TEST_F(SettingsE2eTest, SetAndBindLastAcrossARestartAndAReboundKeyActs) {
    {
        e2e_game game;
        ASSERT_NO_FATAL_FAILURE(start(&game));
        ASSERT_NO_FATAL_FAILURE(run(&game, "set fov 100", "fov 100 (60 to 120)"));
        ASSERT_NO_FATAL_FAILURE(run(&game, "bind Up forward", "bound: Up forward"));
        ASSERT_NO_FATAL_FAILURE(run(&game, "unbind w", "unbound: w"));
        ASSERT_NO_FATAL_FAILURE(run(&game, "set fov 300", "fov '300' is out of range", true));
        e2e_tap(&game, "Escape");
        ASSERT_TRUE(e2e_wait_exit(&game, seconds(10)));
    }
    std::string text;
    ASSERT_TRUE(file_read_text((home + "/config/travik/config").c_str(), &text));
    EXPECT_EQ(text, "fov 100\nbind Up forward\nunbind w\n");

    e2e_game game;
    ASSERT_NO_FATAL_FAILURE(start(&game));
    ASSERT_NO_FATAL_FAILURE(run(&game, "set fov", "fov 100 (60 to 120)"));
    ASSERT_NO_FATAL_FAILURE(run(&game, "bind Up", "Up: forward"));
    ASSERT_NO_FATAL_FAILURE(run(&game, "bind w", "w: (nothing)"));
    watcher w;
    ASSERT_TRUE(net_test::raw_connect(&w.peer, port));
    ASSERT_TRUE(w.wait_identity(seconds(3)));
    // Settled on the floor first.
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_LT(walk(&game, &w, "w"), 0.01f) << "w still moves the player";
    EXPECT_GT(walk(&game, &w, "Up"), 3.0f) << "Up does not move the player forward";
}

} // namespace
