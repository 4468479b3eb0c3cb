#include "app/op.h"
#include "app/states.h"
#include "editor/edit.h"
#include "net/clt.h"
#include "physics/camera.h"
#include "resources/shprogram.h"
#include "support/capture.h"
#include "support/gl_context.h"
#include "world/prop.h"
#include "world/proplist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct OptionsTest : testing::Test {
    void SetUp() override {
        extern_is_server = 0;
        extern_is_client = 0;
        extern_is_editing = 0;
        clt_set_name("player");
    }
    void TearDown() override {
        SetUp();
        medit_reset(); // the editor flag loads the handles
    }

    // Runs the option pass over words and returns what it wrote on standard error.
    static std::string run(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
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

TEST_F(OptionsTest, NamesAreCutToTwentyCharacters) {
    run({"travik", "-n", "abcdefghijklmnopqrstuvwxyz"});
    EXPECT_STREQ(clt_get_name(), "abcdefghijklmnopqrst");
}

TEST_F(OptionsTest, OptionsWithMissingArgumentsAreReportedAndIgnored) {
    struct {
        std::vector<std::string> words;
        const char* option;
    } const cases[] = {
        {{"travik", "-n"}, "-n"},
        {{"travik", "-s"}, "-s"},
        {{"travik", "-c"}, "-c"},
        {{"travik", "-c", "localhost"}, "-c"},
    };
    for (const auto& c : cases) {
        SetUp();
        std::string err = run(c.words);
        EXPECT_EQ(err.rfind("Error: ", 0), 0u) << err;
        EXPECT_NE(err.find(c.option), std::string::npos) << err;
        EXPECT_EQ(extern_is_server, 0);
        EXPECT_EQ(extern_is_client, 0);
        EXPECT_STREQ(clt_get_name(), "player");
    }
}

TEST_F(OptionsTest, TheFirstRoleOnTheLineWins) {
    run({"travik", "-c", "localhost", "5000", "-s", "5001"});
    EXPECT_EQ(extern_is_client, 1);
    EXPECT_EQ(extern_is_server, 0);
    SetUp();
    run({"travik", "-s", "5001", "-c", "localhost", "5000"});
    EXPECT_EQ(extern_is_server, 1);
    EXPECT_EQ(extern_is_client, 0);
}

TEST_F(OptionsTest, ConnectingRenamesThePlayerUnlessANameFollows) {
    // Nobody listens there: with no pid yet the name is plain "player".
    run({"travik", "-n", "zed", "-c", "localhost", "5000"});
    EXPECT_EQ(clt_get_pid(), -1);
    EXPECT_STREQ(clt_get_name(), "player");
    SetUp();
    run({"travik", "-c", "localhost", "5000", "-n", "zed"});
    EXPECT_STREQ(clt_get_name(), "zed");
}

TEST_F(OptionsTest, ANameOptionFollowedByTheEditorFlagDoesBoth) {
    REQUIRE_GL();
    camera_initialize();
    shprogram_initialize(camera_get_projection_matrix_pointer(), camera_get_view_matrix_pointer());
    proplist_initialize();
    run({"travik", "-n", "-e"});
    EXPECT_STREQ(clt_get_name(), "-e");
    EXPECT_EQ(extern_is_editing, 1);
    // The editor's handles were loaded from the shipped assets.
    ASSERT_NE(medit_get_control(2), nullptr);
    EXPECT_STREQ(medit_get_control(2)->name.data(), "MEDIT_X_TRANSLATE");
}

TEST_F(OptionsTest, VersionLine) {
    fixture::captured_output output;
    op_version();
    output.finish();
    EXPECT_EQ(output.out, "travik version 3\n");
}

} // namespace
