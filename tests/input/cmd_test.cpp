/*
 * Tests the console. Each line runs through cmd_exec with its standard output, error output and
 * chat lines captured. The checks cover the order of the command table, the messages each command
 * prints, the limits of the line and argument buffers, and the clearing of the arguments after a
 * command. They also cover what q, kill, addbot and removebot do. Before each test the fixture
 * makes the game a local one outside editor mode, with no client role, and installs the command
 * table again.
 */
#include "input/cmd.h"

#include "app/cmd_exec.h"
#include "app/states.h"
#include "core/io.h"
#include "math/vec3.h"
#include "net/bots.h"
#include "net/clt.h"
#include "net/roster.h"
#include "net/srv.h"
#include "net/srvgate.h"
#include "physics/player.h"
#include "rules/collision_shapes.h"
#include "support/capture.h"
#include "support/vec3_assert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fixture::chat_line;
using printed_lines = fixture::printed;

// Runs one console line; what it printed, chat area included.
fixture::printed run(const std::string& line) {
    return fixture::capture([&] { cmd_exec(line.c_str()); });
}

// A console in a local game, outside editor mode.
struct CmdTest : testing::Test {
    void SetUp() override {
        // These globals are shared by all tests; the bot test sets extern_is_server and must reset
        // it itself.
        extern_is_server = 0;
        extern_is_client = 0;
        extern_is_editing = 0;
        clt_set_role(CLT_ROLE_NONE);
        cmd_initialize(cmd_exec_commands());
    }
};

// A command's index is its place in this list. The lookup is exact and case sensitive, so "Q", the
// prefix "ma", the longer "map_write2", the empty string and null all give -1.
TEST_F(CmdTest, TheTableHoldsItsCommandsInOrder) {
    const char* const names[CMD_COUNT] = {"map_write", "map",   "q",      "retry",   "version",
                                          "man",       "clear", "kill",   "servers", "connect",
                                          "set",       "bind",  "unbind", "addbot",  "removebot"};
    for (int i = 0; i < CMD_COUNT; i++) {
        EXPECT_EQ(cmd_parse(names[i]), i) << names[i];
    }
    EXPECT_EQ(cmd_parse("Q"), -1);
    EXPECT_EQ(cmd_parse("ma"), -1);
    EXPECT_EQ(cmd_parse("map_write2"), -1);
    EXPECT_EQ(cmd_parse(""), -1);
    EXPECT_EQ(cmd_parse(nullptr), -1);
}

TEST_F(CmdTest, LinesGiveTheirMessages) {
    // Arguments hold at most 63 characters: a 63-character argument reaches the handler, and a
    // 64-character one gives the usage line instead.
    const std::string a63(63, 'a');
    const std::string a64(64, 'a');
    const std::string y63(63, 'y');
    const std::string y64(64, 'y');
    struct line_case {
        std::string line;
        std::string out;
        std::string err;
    } const cases[] = {
        {"\n", "", "Error: no commands given\n"},
        {"", "", "Error: no commands given\n"},
        {"    \n", "", "Error: no commands given\n"},
        {"Q\n", "", "Error: command not recognized: Q\n"},
        {"  bogus extra words\n", "", "Error: command not recognized: bogus\n"},
        {"version\n", "travik version 3\n", ""},
        // Words after a command without arguments are ignored.
        {"version please\n", "travik version 3\n", ""},
        {"man man\n", "Prints the following command's manual.\nman <command>\n", ""},
        {"man q\n", "Quits the game.\n", ""},
        {"man    map\n", "Passes the following string to the map loader.\nmap <command>\n", ""},
        {"man map_write\n",
         "Writes the current map to it's file, saving any changes done to it.\tThe game must be "
         "launched in edit mode.\n",
         ""},
        {"man kill\n", "Kills yourself.\n", ""},
        {"man nothing\n", "", "Error: no commands exist under the name nothing\n"},
        {"man\n", "", "usage: man <command>\n"},
        {"man \n", "", "usage: man <command>\n"},
        {"man", "", "usage: man <command>\n"},
        {"map\n", "", "usage: map <command>\n"},
        {"map \n", "", "usage: map <command>\n"},
        // The map argument reaches the map reader whole, up to 63 characters.
        {"map x\n", "", "Error: could not parse data around line 0: x\n"},
        {"map " + y63 + "\n", "", "Error: could not parse data around line 0: " + y63 + "\n"},
        {"map " + y64 + "\n", "", "usage: map <command>\n"},
        {"man " + a63 + "\n", "", "Error: no commands exist under the name " + a63 + "\n"},
        {"man " + a64 + "\n", "", "usage: man <command>\n"},
        {"man " + std::string(120, 'b') + "\n", "", "usage: man <command>\n"},
        {"map_write\n", "", "You need to be in edit mode (-e) to do that.\n"},
        {"retry\n", "", "You must be a client to use this command.\n"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        fixture::printed o = run(c.line);
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, c.err);
    }
}

TEST_F(CmdTest, ErrorsAndManualsReachTheChatAreaInTheirColours) {
    // Each captured chat line keeps its text together with its colour value, and an error and a
    // manual line carry different values.
    EXPECT_EQ(run("Q\n").chat, (std::vector<chat_line>{{"Error: command not recognized: Q\n", 3}}));
    EXPECT_EQ(run("man q\n").chat, (std::vector<chat_line>{{"Quits the game.\n", 1}}));
}

TEST_F(CmdTest, LinesLongerThanTheWorkBufferAreCut) {
    // 127 characters are kept: the name of 127 letters is reported whole (the printer keeps
    // the first 126 characters of the message), a 200-letter one is cut and never overruns.
    std::string word(200, 'z');
    fixture::printed o = run(word + "\n");
    // The prefix "Error: command not recognized: " is 31 characters, so the 126 characters the
    // printer keeps hold 95 of the z's.
    std::string expected = "Error: command not recognized: " + word;
    EXPECT_EQ(o.err, expected.substr(0, 126));

    // "man", spaces, and a word that is the 127th character, then the 128th.
    o = run("man" + std::string(123, ' ') + "q\n");
    EXPECT_EQ(o.out, "Quits the game.\n");
    o = run("man" + std::string(124, ' ') + "q\n");
    EXPECT_EQ(o.err, "usage: man <command>\n");
}

TEST_F(CmdTest, ArgumentsAreHandedToTheHandlerAndReleasedAfter) {
    // A refused argument leaves the buffers empty, and so does a finished command.
    run("man " + std::string(70, 'c') + "\n");
    EXPECT_STREQ(cmd_get_arg(0), "");
    run("man q\n");
    EXPECT_STREQ(cmd_get_arg(0), "");
    EXPECT_STREQ(cmd_get_arg(1), "");
    // Only indices 0 and 1 exist; any other index gives null rather than a buffer.
    EXPECT_EQ(cmd_get_arg(-1), nullptr);
    EXPECT_EQ(cmd_get_arg(2), nullptr);
}

TEST_F(CmdTest, ParseArgsCountsConversions) {
    const cmd* map = cmd_get(cmd_parse("map"));
    const cmd* man = cmd_get(cmd_parse("man"));
    ASSERT_NE(map, nullptr);
    ASSERT_NE(man, nullptr);
    struct args_case {
        const cmd* command;
        std::string text;
        int result;
        std::string arg;
    } const cases[] = {
        {map, "  prop CRATE pos 1 2 3\n", 0, "  prop CRATE pos 1 2 3"},
        {map, "\n", -1, ""},
        {map, "", -1, ""},
        {man, "   kill now\n", 0, "kill"},
        {man, "   \n", -1, ""},
        {man, std::string(63, 'k'), 0, std::string(63, 'k')},
        {man, std::string(64, 'k'), -1, ""},
    };
    for (const args_case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears the buffers, so the argument read below comes from cmd_parse_args alone.
        run("man q\n"); // a finished command leaves the buffers empty
        EXPECT_EQ(cmd_parse_args(c.text.c_str(), c.command), c.result);
        EXPECT_EQ(std::string(cmd_get_arg(0)), c.arg);
    }
}

TEST_F(CmdTest, QQuitsTheProcess) {
    // A child of its own: the window system's exit handlers cannot run in a fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Words after q do not stop it: both lines must end the process with status 0.
    EXPECT_EXIT(cmd_exec("q\n"), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(cmd_exec("q and some words\n"), testing::ExitedWithCode(0), "");
}

TEST_F(CmdTest, KillRespawnsThePlayer) {
    player_initialize();
    player_set_velocity(vec3{1, 2, 3});
    // Starting from 100, 30 damage leaves 70, which shows kill has real work to undo.
    player_damage(30);
    ASSERT_EQ(player_get_hp(), 70);
    fixture::printed o = run("kill\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(player_get_hp(), 100);
    // The respawn puts back full health, the position (0, 50, 0) and zero velocity.
    EXPECT_VEC3_FLOAT_EQ(player_get_position(), vec3{0, 50, 0});
    EXPECT_VEC3_FLOAT_EQ(player_get_velocity(), vec3{0, 0, 0});
}

// Bots come and go from the console of the game that serves; any other game says why not.
TEST_F(CmdTest, AddbotAndRemovebotRunBotsOnTheGamesOwnServer) {
    // No server exists yet and extern_is_server is 0, so the console refuses.
    const printed_lines alone = run("addbot\n");
    EXPECT_NE(alone.err.find("Error: bots play on a server"), std::string::npos) << alone.err;

    // The game's server, refereeing on a floor of its own.
    const triangle_list floor = box(vec3{-100.0f, -1.0f, -100.0f}, vec3{100.0f, 0.0f, 100.0f});
    rules_world world{};
    rules_world_add(&world, rules_solid{vec3{-100.0f, -1.0f, -100.0f}, vec3{100.0f, 0.0f, 100.0f},
                                        floor.data(), static_cast<uint32_t>(floor.size())});
    {
        fixture::captured_output quiet;
        roster_init(true);
        srv_set_hooks(srv_hooks{});
        // Server creation reports success with 0, and the test stops early on anything else.
        ASSERT_EQ(srv_create("0"), 0);
        // The middle value is the skill given to a bot when addbot has no argument, as the check
        // on the second bot shows.
        srv_set_bot_options(srv_bot_options{0, 2, 0});
        srv_set_world(&world);
    }
    // The console decides from this flag whether bots may be added.
    extern_is_server = 1;
    const printed_lines added = run("addbot 5\n");
    EXPECT_NE(added.out.find("[bot] Ada joined as player 1"), std::string::npos) << added.out;
    EXPECT_EQ(bots_skill_of(1), 5);
    run("addbot\n");
    EXPECT_EQ(bots_skill_of(2), 2) << "the options' skill";
    // 9 is outside 1 to 5, so no bot joins and the count stays at 2.
    const printed_lines bad = run("addbot 9\n");
    EXPECT_NE(bad.err.find("Error: a bot's skill is a whole number from 1 to 5"), std::string::npos)
        << bad.err;
    EXPECT_EQ(bots_count(), 2);
    run("removebot\n");
    // Bots leave in reverse order of joining.
    EXPECT_FALSE(bots_is_bot(2)) << "the bot that joined last leaves";
    run("removebot\n");
    EXPECT_EQ(bots_count(), 0);
    const printed_lines none = run("removebot\n");
    EXPECT_NE(none.err.find("Error: no bot plays"), std::string::npos) << none.err;
    {
        fixture::captured_output quiet;
        // The bot options, the world, the gate and the roster go back to their defaults, so later
        // tests find no server running.
        srv_set_bot_options(SRV_DEFAULT_BOT_OPTIONS);
        srv_set_world(nullptr);
        srvgate_close();
        roster_init(false);
    }
    // Without this reset, later tests would run the console as a serving game.
    extern_is_server = 0;
}

} // namespace
