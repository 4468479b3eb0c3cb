/*
 * Tests the command-line option pass, op_process_var, as the game's main would run it. Each test
 * builds an argv from strings, captures what the pass prints on standard output, standard error
 * and in the chat, then checks the globals it leaves behind: the role flags, the client's name and
 * pid, the match limits and the server listener's port. SetUp puts the flags and the name back to
 * a known baseline, and loops call it again between cases. TearDown also resets the editor's
 * handles and closes any listener a server option opened, so that no port stays bound into the
 * next test.
 */
#include "app/op.h"
#include "app/states.h"
#include "editor/edit.h"
#include "net/clt.h"
#include "net/net_world.h"
#include "net/srvgate.h"
#include "physics/camera.h"
#include "resources/shprogram.h"
#include "support/capture.h"
#include "support/gl_context.h"
#include "world/prop.h"
#include "world/proplist.h"

#include "net/match.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// SetUp's values are the baseline the expectations compare against: no role, no editing, and the
// name "player".
struct OptionsTest : testing::Test {
    void SetUp() override {
        extern_is_server = 0;
        extern_is_client = 0;
        extern_is_editing = 0;
        clt_set_name("player");
    }
    // Reuses SetUp to clear the flags, then undoes what options leave behind; without
    // srvgate_close a "-s" case would keep its port bound for the following tests.
    void TearDown() override {
        SetUp();
        medit_reset();   // the editor flag loads the handles
        srvgate_close(); // a server option listens
    }

    // Runs the option pass over words and returns what it wrote on standard error.
    static std::string run(std::vector<std::string> words) {
        // argv points into the buffers of words, which is taken by value so those buffers live for
        // the whole call.
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        // A null entry after the last word, as main's argv has; argc leaves it out, so
        // {"travik","-n","zed"} gives argc 3 with 4 pointers.
        argv.push_back(nullptr);
        // Capture starts before the call and finishes after it, so only what the option pass
        // printed is returned.
        fixture::captured_output output;
        op_process_var(static_cast<int>(words.size()), argv.data());
        output.finish();
        return output.err;
    }
};

TEST_F(OptionsTest, NameOptionSetsThePlayersName) {
    EXPECT_EQ(run({"travik", "-n", "zed"}), "");
    EXPECT_STREQ(clt_get_name(), "zed");
}

// 26 letters go in and the first 20 are kept.
TEST_F(OptionsTest, NamesAreCutToTwentyCharacters) {
    run({"travik", "-n", "abcdefghijklmnopqrstuvwxyz"});
    EXPECT_STREQ(clt_get_name(), "abcdefghijklmnopqrst");
}

// Each case ends the line right after an option that needs a value.
TEST_F(OptionsTest, OptionsWithMissingArgumentsAreReportedAndIgnored) {
    struct {
        std::vector<std::string> words;
        const char* option;
    } const cases[] = {
        {{"travik", "-n"}, "-n"},
        {{"travik", "-c"}, "-c"},
    };
    for (const auto& c : cases) {
        // Resets between cases so a flag or name set by one case cannot satisfy the next.
        SetUp();
        std::string err = run(c.words);
        // rfind at position 0 checks that standard error starts with "Error: ".
        EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.option), std::string::npos) << err;
        EXPECT_EQ(extern_is_server, 0);
        EXPECT_EQ(extern_is_client, 0);
        // The name is still SetUp's "player": the bare option changed nothing.
        EXPECT_STREQ(clt_get_name(), "player");
    }
}

// "-s" or "-c HOST" at the end of the line take the default port, 7777: the server serves
// there (or says why it cannot: something else may hold it), the client tries it.
TEST_F(OptionsTest, APortLeftOutAtTheEndOfTheLineIsTheDefault) {
    {
        // Built by hand rather than through run because standard output is checked as well as
        // standard error.
        std::vector<std::string> words = {"travik", "-s"};
        std::vector<char*> argv = {words[0].data(), words[1].data(), nullptr};
        fixture::captured_output output;
        op_process_var(2, argv.data());
        output.finish();
        const std::string said = output.out + output.err;
        EXPECT_NE(said.find("7777"), std::string::npos) << said;
        EXPECT_EQ(said.find("needs"), std::string::npos) << said;
        // The server role is expected only when the listener really holds 7777; if another process
        // has that port the flag must stay 0, so the test passes on either machine.
        EXPECT_EQ(extern_is_server, srvgate_port() == 7777 ? 1 : 0) << said;
        // Closed before SetUp so the client case below starts with no listener.
        srvgate_close();
    }
    SetUp();
    const std::string err = run({"travik", "-c", "127.0.0.1"});
    EXPECT_EQ(err.find("needs"), std::string::npos) << err;
    EXPECT_EQ(extern_is_client, 1);
}

// Each case puts the limits before or after "-s 0". The time limit is given in minutes and kept in
// milliseconds: "--time-limit 1" gives 60000.
TEST_F(OptionsTest, TheMatchLimitsHoldWhereverTheyStandAndBadOnesAreSaid) {
    struct {
        std::vector<std::string> words;
        match_limits expected;
        const char* error; // "" when none
    } const cases[] = {
        {{"travik", "-s", "0", "--frag-limit", "5"}, {5, MATCH_DEFAULT_LIMITS.time_limit_ms}, ""},
        {{"travik", "--time-limit", "0", "-s", "0"}, {MATCH_DEFAULT_FRAG_LIMIT, 0}, ""},
        {{"travik", "-s", "0", "--time-limit", "1", "--frag-limit", "0"}, {0, 60000}, ""},
        {{"travik", "-s", "0", "--frag-limit", "1001"},
         MATCH_DEFAULT_LIMITS,
         "Error: the option --frag-limit needs a whole number from 0 to 1000\n"},
        {{"travik", "-s", "0", "--time-limit"},
         MATCH_DEFAULT_LIMITS,
         "Error: the option --time-limit needs a whole number from 0 to 1000\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words.back());
        SetUp();
        const std::string err = run(c.words);
        EXPECT_NE(err.find(c.error), std::string::npos) << err;
        // An empty expected error is found in any text at position 0, so the check above passes
        // trivially; this branch instead demands that no "Error" appears at all.
        if (c.error[0] == '\0') {
            EXPECT_EQ(err.find("Error"), std::string::npos) << err;
        }
        EXPECT_EQ(match_get_limits().frag_limit, c.expected.frag_limit);
        EXPECT_EQ(match_get_limits().time_limit_ms, c.expected.time_limit_ms);
        // Closes the listener that "-s 0" opened before the next case; the fixture's own TearDown
        // still runs after the test.
        TearDown();
    }
}

// The port is chosen free so that, in the second run, the server role can bind it.
TEST_F(OptionsTest, TheFirstRoleOnTheLineWins) {
    // The server's port must be free for it to take its role.
    const std::string port = std::to_string(net_test::free_port());
    // "-c" comes first, so the "-s" after it must not make this a server.
    run({"travik", "-c", "localhost", "5000", "-s", port});
    EXPECT_EQ(extern_is_client, 1);
    EXPECT_EQ(extern_is_server, 0);
    SetUp();
    run({"travik", "-s", port, "-c", "localhost", "5000"});
    EXPECT_EQ(extern_is_server, 1);
    EXPECT_EQ(extern_is_client, 0);
}

// held_port keeps the port bound for the whole test, so the server option's bind fails.
TEST_F(OptionsTest, AServerThatCannotStartTakesNoRoleAndTheChatSaysWhy) {
    net_test::held_port taken;
    ASSERT_GT(taken.port, 0);
    std::vector<std::string> words = {"travik", "-s", taken.text()};
    // Built by hand because standard output and the chat are checked as well as standard error.
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    fixture::captured_output output;
    op_process_var(static_cast<int>(words.size()), argv.data());
    output.finish();
    EXPECT_EQ(extern_is_server, 0) << "the game would act as a server with no listener";
    EXPECT_EQ(srvgate_port(), -1);
    const std::string why = "Error: couldn't bind the socket: Address already in use\n";
    const std::string alone = "Error: not serving on port " + taken.text() + ", playing alone\n";
    // The three error lines must appear together and in this order: the bind failure, the failed
    // server, then the fallback to playing alone.
    EXPECT_NE(output.err.find(why + "Error: could not create a server on port " + taken.text() +
                              "\n" + alone),
              std::string::npos)
        << output.err;
    EXPECT_EQ(output.out.find("server created"), std::string::npos) << output.out;
    // The player reads the reason and the outcome in the chat area.
    const auto shown = [&](const std::string& line) {
        // A chat line matches only with the same text and the error kind.
        return std::find(output.chat.begin(), output.chat.end(),
                         fixture::chat_line{line, CHAT_KIND_ERROR}) != output.chat.end();
    };
    EXPECT_TRUE(shown(why));
    EXPECT_TRUE(shown(alone));
}

TEST_F(OptionsTest, ConnectingRenamesThePlayerUnlessANameFollows) {
    // Nobody listens there: with no pid yet the name is plain "player".
    run({"travik", "-n", "zed", "-c", "localhost", "5000"});
    // A pid of -1 shows that no connection was made; connecting still replaced the name given
    // before "-c".
    EXPECT_EQ(clt_get_pid(), -1);
    EXPECT_STREQ(clt_get_name(), "player");
    SetUp();
    // A name after "-c" is applied after the rename and is kept.
    run({"travik", "-c", "localhost", "5000", "-n", "zed"});
    EXPECT_STREQ(clt_get_name(), "zed");
}

TEST_F(OptionsTest, ANameOptionFollowedByTheEditorFlagDoesBoth) {
    // The editor flag loads its handles through the shader programs and prop list.
    // shprogram_initialize takes pointers to the camera's matrices, so the camera is initialized
    // first.
    REQUIRE_GL();
    camera_initialize();
    shprogram_initialize(camera_get_projection_matrix_pointer(), camera_get_view_matrix_pointer());
    proplist_initialize();
    // The word after "-n" becomes the name even though it looks like an option, and the
    // expectations below require that it still acts as the editor flag.
    run({"travik", "-n", "-e"});
    EXPECT_STREQ(clt_get_name(), "-e");
    EXPECT_EQ(extern_is_editing, 1);
    // The editor's handles were loaded from the shipped assets.
    ASSERT_NE(medit_get_control(2), nullptr);
    // Control 2 must carry the name found in the shipped assets.
    EXPECT_STREQ(medit_get_control(2)->name.data(), "MEDIT_X_TRANSLATE");
}

TEST_F(OptionsTest, VersionLine) {
    fixture::captured_output output;
    op_version();
    output.finish();
    EXPECT_EQ(output.out, "travik version 3\n");
}

} // namespace
