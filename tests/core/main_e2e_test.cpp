// The real program under the test run's X display.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The game and its X server stop with the fixture, whether the test passes or not.
struct GameTest : testing::Test {
    e2e_game game;

    // A failed ASSERT here returns only from start, so each test wraps the call in
    // ASSERT_NO_FATAL_FAILURE to stop itself too.
    void start(const std::vector<std::string>& args, const std::string& dir = e2e_source_dir()) {
        ASSERT_TRUE(e2e_start(&game, args, dir));
        ASSERT_TRUE(e2e_find_window(&game, seconds(20))) << game.err;
    }
};

TEST_F(GameTest, StartsUpInOrderInATravikWindow) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(20)))
        << game.out << game.err;
    const char* in_order[] = {
        "Op_testmethod.\n\n",         "This is a test 3.334000\n",
        "Initializing matrices...\n", "Initializing the renderer...\n",
        "---loading MAP_REL---\n",    "finished reading map: ",
    };
    size_t at = 0;
    for (const char* line : in_order) {
        size_t found = game.out.find(line, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n"
                                            << game.out;
        // Searching on from just past the last match requires the lines in this order, each after
        // the previous one's start.
        at = found + 1;
    }
    // Any "Error" on stderr fails the start-up.
    EXPECT_EQ(game.err.find("Error"), std::string::npos) << game.err;
    int width = 0;
    int height = 0;
    ASSERT_TRUE(e2e_window_size(&game, &width, &height));
    EXPECT_EQ(width, 1280);
    EXPECT_EQ(height, 720);
}

TEST_F(GameTest, ClosingTheWindowPrintsTheFrameCount) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(20)));
    // Let some frames run (the first ones wait for the GL driver to compile the shaders).
    std::this_thread::sleep_for(seconds(3));
    ASSERT_TRUE(e2e_close_window(&game, seconds(10))) << game.out;
    std::smatch match;
    // Without multiline mode, $ matches only at the end of the output, so the frame count must be
    // the last thing printed; on failure the last 200 characters are shown.
    ASSERT_TRUE(std::regex_search(game.out, match, std::regex("Total frames: ([0-9]+)$")))
        << game.out.substr(game.out.size() > 200 ? game.out.size() - 200 : 0);
    EXPECT_GT(std::stoi(match[1]), 2);
    EXPECT_EQ(game.exit_status, 0);
}

TEST_F(GameTest, NameFollowedByEditorFlagAlsoEntersTheEditor) {
    // -e must be taken as the editor flag, not as the value that -n expects.
    ASSERT_NO_FATAL_FAILURE(start({"-n", "-e"}));
    // The editor loads its handles once the options are read.
    EXPECT_TRUE(e2e_wait_stdout(&game, "MEDIT_Z_ROTATE", seconds(20))) << game.out << game.err;
    EXPECT_EQ(game.err.find("Error: the option"), std::string::npos) << game.err;
}

TEST(GameOptions, MissingArgumentsAreReportedAndTheGameRuns) {
    struct {
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {{"-c"}, "Error: the option -c needs"},
        {{"-n"}, "Error: the option -n needs"},
    };
    for (const auto& c : cases) {
        // Each case starts a game of its own, outside any fixture.
        e2e_game game;
        ASSERT_TRUE(e2e_start(&game, c.args, e2e_source_dir()));
        EXPECT_TRUE(e2e_wait_stderr(&game, c.message, seconds(20))) << game.err;
        EXPECT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(20))) << game.out;
        std::this_thread::sleep_for(milliseconds(300));
        // After a short wait the game's state is read once more, so that an exit right after the
        // error would show as ended.
        e2e_pump(&game, milliseconds(0));
        EXPECT_FALSE(game.ended) << c.message;
    }
}

} // namespace
