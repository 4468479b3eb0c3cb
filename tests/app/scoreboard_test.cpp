// The scoreboard as a player sees it: the game a client of a refereeing server, the match's
// bundles as the server sends them, Tab held, and the board's lines read back from the HUD's
// texts through the font's glyph order.

#include "app/game.h"
#include "input/keyboard.h"
#include "net/clt.h"
#include "net/cltgate.h"
#include "net/fake_server.h"
#include "net/net_world.h"
#include "render/render_assets.h"
#include "render/scoreboard.h"
#include "render/stats.h"
#include "support/gl_context.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace render_test;

constexpr unsigned char KEY_TAB = '\t';

class ScoreboardTest : public testing::Test {
  protected:
    asset_tree tree;

    void SetUp() override {
        REQUIRE_GL();
        init_render_state();
        net_test::reset_world();
        keyboard_reset();
        captured_output quiet(fixture::capture_chat::no);
        ASSERT_EQ(text_initialize(), 0);
        ui_stats_load();
        scoreboard_load();
        clt_set_role(CLT_ROLE_CLIENT);
    }
    void TearDown() override {
        keyboard_reset();
        scoreboard_set_visible(false);
        cltgate_close();
        io_set_chat_sink(nullptr);
        net_test::reset_world();
    }

    // The client of a fake server, as pid 2 in team 0 against bob (pid 1, team 1).
    void join(net_test::fake_server* s) {
        s->start(net_test::greeting::send,
                 wire::cat({wire::identity(2, 0), wire::info(1, 1), wire::info(2, 0)}));
        captured_output quiet(fixture::capture_chat::no);
        ASSERT_EQ(clt_connect("127.0.0.1", s->port_text().c_str()), 0);
        s->finish();
    }
    // Frames of the client until done() or about two seconds.
    template <class F> static void frames_until(F done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            clt_listen();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // The board's lines as the HUD shows them, up to the first empty one.
    static std::vector<std::string> shown() {
        std::vector<std::string> lines;
        for (int i = 0; i < SCOREBOARD_LINES; ++i) {
            const std::string s = text_string(scoreboard_slot(i));
            if (s.empty()) {
                break;
            }
            lines.push_back(s);
        }
        return lines;
    }
};

TEST_F(ScoreboardTest, HoldingTabShowsEveryRowAndTheEndShowsTheResult) {
    net_test::fake_server s;
    ASSERT_NO_FATAL_FAILURE(join(&s));
    ASSERT_TRUE(net_test::raw_send(
        &s.conn,
        wire::cat({wire::referee(), wire::player_name(1, "bob"), wire::match_state(3, 1, 125, 5),
                   wire::score(1, 1, 3, 48), wire::score(2, 3, 1, 9)})));
    frames_until([] { return board_get().rows[2].frags == 3; });
    captured_output quiet(fixture::capture_chat::no);

    game_draw_scoreboard();
    EXPECT_TRUE(shown().empty()) << "the board shows without Tab";
    EXPECT_EQ(scoreboard_panel(), nullptr);

    keyboard_down(KEY_TAB, 0, 0);
    game_draw_scoreboard();
    const std::vector<std::string> lines = shown();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].rfind("time left 2:0", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("frag limit 5"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1], "team 0: 3");
    EXPECT_EQ(lines[2], "team 1: 1");
    EXPECT_EQ(lines[4], "> player 2                 3      1     9 ms");
    EXPECT_EQ(lines[5], "  bob                      1      3    48 ms");
    // Rows in their team's colour: team 0's red, team 1's blue.
    const vec3 own = text_at(scoreboard_slot(4)).color;
    const vec3 bob = text_at(scoreboard_slot(5)).color;
    EXPECT_GT(own.x, 0.9f);
    EXPECT_LT(own.y, 0.1f);
    EXPECT_LT(bob.x, 0.5f);
    EXPECT_GT(bob.z, 0.9f);
    ASSERT_NE(scoreboard_panel(), nullptr);
    EXPECT_EQ(scoreboard_panel()->count, 1) << "the backdrop of assets/ui.txt";

    keyboard_up(KEY_TAB, 0, 0);
    game_draw_scoreboard();
    EXPECT_TRUE(shown().empty()) << "Tab let go, the board stays";

    // The end of the match shows the board and the result without Tab.
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::match_over(0, 5, 1)));
    frames_until([] { return clt_match_paused(); });
    game_draw_scoreboard();
    const std::vector<std::string> result = shown();
    ASSERT_EQ(result.size(), 7u);
    EXPECT_EQ(result[6], "team 0 wins, 5 to 1: next match in 10 s");
    // The kill feed's and the match's lines stay in the HUD's message lines.
    EXPECT_EQ(text_string(hud_get_chat_slot(0)), "match over: team 0 5, team 1 1, team 0 wins");
}

} // namespace
