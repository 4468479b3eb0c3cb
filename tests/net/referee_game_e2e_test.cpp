// Two real games on `travik-server` where assets/ lies, so that the server referees: both
// spawn on the same spot looking the same way; the victim walks ahead, and the shooter fires
// straight ahead at its back. Every rocket blows up at the victim's box: 49 for it (the blast
// pushes it on, still ahead), so the third one kills. A raw watcher sees where they are.
// And a game alone: its own rockets and `kill` still kill it by its own rules.

#include "net/health_look.h"
#include "net/net_world.h"
#include "net/watcher.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::health_changed;
using net_test::health_pixels;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a screenshot shows of the scoreboard: its dark backdrop below the rows, and the pixels
// of its text in each team's colour (team 0's red, team 1's blue).
struct board_look {
    bool backdrop;
    int red;
    int blue;
};

board_look scoreboard_look(e2e_game* game, const std::string& name) {
    e2e_image image;
    EXPECT_TRUE(e2e_screenshot(game, &image, e2e_shot_path(name)));
    std::cout << "screenshot: " << e2e_shot_path(name) << "\n";
    board_look look{};
    const e2e_pixel below_rows = e2e_pixel_at(image, 640, 600);
    look.backdrop = below_rows.r < 45 && below_rows.g < 45 && below_rows.b < 50;
    for (int y = 50; y < 300; ++y) {
        for (int x = 340; x < 940; ++x) {
            const e2e_pixel p = e2e_pixel_at(image, x, y);
            look.red += p.r > 200 && p.g < 80 && p.b < 110 ? 1 : 0;
            look.blue += p.r < 150 && p.g > 180 && p.b > 200 ? 1 : 0;
        }
    }
    return look;
}

// A game client of the server on port, as the pid it should get.
void join(e2e_game* game, int port, int pid) {
    ASSERT_TRUE(e2e_start(game, {"-c", "127.0.0.1", std::to_string(port)}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(game, seconds(30))) << game->err;
    ASSERT_TRUE(e2e_wait_stdout(game, "your player pid is: " + std::to_string(pid), seconds(30)))
        << game->out;
}

// travik-server where assets/ lies (so that it referees), with the options given, and on it two
// real games, the shooter (pid 1, team 0) and the victim (pid 2, team 1), and a raw watcher
// (pid 3); both games told that the server referees and landed on the spawn spot.
struct duel {
    int port = net_test::free_port();
    e2e_game server;
    e2e_game shooter;
    e2e_game victim;
    net_test::raw_peer watcher;
};

void start_duel(duel* d, const std::vector<std::string>& options) {
    std::vector<std::string> args = {"-s", std::to_string(d->port)};
    args.insert(args.end(), options.begin(), options.end());
    ASSERT_TRUE(e2e_start_service(&d->server, e2e_server_binary(), args, e2e_source_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&d->server, "server created", seconds(10))) << d->server.err;
    ASSERT_TRUE(e2e_wait_stdout(&d->server, "referee: map MAP_REL", seconds(5))) << d->server.out;
    ASSERT_NO_FATAL_FAILURE(join(&d->shooter, d->port, 1));
    ASSERT_NO_FATAL_FAILURE(join(&d->victim, d->port, 2));
    ASSERT_TRUE(net_test::raw_connect(&d->watcher, d->port));
    for (e2e_game* g : {&d->shooter, &d->victim}) {
        EXPECT_TRUE(e2e_wait_stdout(g, "the server referees", seconds(5))) << g->out;
    }
    std::this_thread::sleep_for(seconds(2));
}

TEST(RefereeGameE2e, OneGameKillsTheOtherAndBothShowTheServersWord) {
    duel d;
    ASSERT_NO_FATAL_FAILURE(start_duel(&d, {}));
    e2e_game& server = d.server;
    e2e_game& shooter = d.shooter;
    e2e_game& victim = d.victim;
    net_test::raw_peer& watcher = d.watcher;
    const std::vector<int> full = health_pixels(&victim, "victim-full");
    ASSERT_FALSE(full.empty()) << "no health number on the HUD";
    EXPECT_EQ(health_pixels(&shooter, "shooter-full"), full);

    ASSERT_TRUE(e2e_key_down(&victim, "w"));
    std::this_thread::sleep_for(milliseconds(800));
    ASSERT_TRUE(e2e_key_up(&victim, "w"));
    std::this_thread::sleep_for(milliseconds(500));
    e2e_click(&shooter, 1);
    const std::vector<int> hit = health_changed(&victim, full, "victim-51");
    EXPECT_NE(hit, full) << "the victim's game does not show the server's health";
    std::this_thread::sleep_for(milliseconds(600));
    e2e_click(&shooter, 1);
    EXPECT_NE(health_changed(&victim, hit, "victim-2"), hit);
    std::this_thread::sleep_for(milliseconds(600));
    e2e_click(&shooter, 1);
    ASSERT_TRUE(e2e_wait_stdout(&server, "player 1 killed player 2", seconds(5)))
        << server.out << server.err << "\nshooter:\n"
        << shooter.out << "\nvictim:\n"
        << victim.out;
    for (e2e_game* g : {&shooter, &victim}) {
        EXPECT_TRUE(e2e_wait_stdout(g, "player 1 killed player 2", seconds(5))) << g->out;
    }
    // The victim comes back at the respawn point, whole: the watcher sees it high above the
    // spawn spot.
    bool seen_at_respawn = false;
    const auto end = std::chrono::steady_clock::now() + seconds(3);
    while (!seen_at_respawn && std::chrono::steady_clock::now() < end) {
        net_test::raw_read(&watcher);
        const wire::bytes& got = watcher.got;
        for (std::size_t w = 0; w + 11 <= got.size() / 4; ++w) {
            if (net_test::word_at(got, w) == 0xF000 && net_test::word_at(got, w + 1) == 2 &&
                net_test::word_at(got, w + 2) == 10) {
                seen_at_respawn = seen_at_respawn || net_test::float_at(got, w + 4) > 40.0f;
            }
        }
        std::this_thread::sleep_for(milliseconds(50));
    }
    EXPECT_TRUE(seen_at_respawn) << "no state of the victim near (0, 50, 0) after its death";
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(health_pixels(&victim, "victim-respawned"), full)
        << "the victim did not come back with 100";
    EXPECT_EQ(health_pixels(&shooter, "shooter-whole"), full) << "the shooter stood far away";
    EXPECT_EQ(server.err.find("(player "), std::string::npos) << server.err;
}

// A match to one frag: Tab shows both teams' rows; the kill is in both games' kill feeds, ends
// the match, and both show the board and the result without Tab; the shooter's clicks fire
// nothing until the next match, which both games announce ten seconds later.
TEST(RefereeGameE2e, AMatchToOneFragEndsWithTheKillAndBothGamesShowIt) {
    duel d;
    ASSERT_NO_FATAL_FAILURE(start_duel(&d, {"--frag-limit", "1"}));
    e2e_game& server = d.server;
    e2e_game& shooter = d.shooter;
    e2e_game& victim = d.victim;
    net_test::raw_peer& watcher = d.watcher;
    const board_look plain = scoreboard_look(&victim, "match-no-tab");
    EXPECT_FALSE(plain.backdrop) << "a board without Tab";
    ASSERT_TRUE(e2e_key_down(&victim, "Tab"));
    std::this_thread::sleep_for(milliseconds(500));
    const board_look held = scoreboard_look(&victim, "match-tab");
    ASSERT_TRUE(e2e_key_up(&victim, "Tab"));
    EXPECT_TRUE(held.backdrop) << "no board while Tab is held";
    EXPECT_GT(held.red, 50) << "no line in team 0's colour";
    EXPECT_GT(held.blue, 50) << "no line in team 1's colour";

    ASSERT_TRUE(e2e_key_down(&victim, "w"));
    std::this_thread::sleep_for(milliseconds(800));
    ASSERT_TRUE(e2e_key_up(&victim, "w"));
    std::this_thread::sleep_for(milliseconds(500));
    for (int shot = 0; shot < 3; ++shot) {
        e2e_click(&shooter, 1);
        std::this_thread::sleep_for(milliseconds(700));
    }
    ASSERT_TRUE(e2e_wait_stdout(&server, "match over: team 0 1, team 1 0, team 0 wins", seconds(5)))
        << server.out;
    for (e2e_game* g : {&shooter, &victim}) {
        EXPECT_TRUE(e2e_wait_stdout(g, "player 1 killed player 2", seconds(5))) << g->out;
        EXPECT_TRUE(e2e_wait_stdout(g, "match over: team 0 1, team 1 0, team 0 wins", seconds(5)))
            << g->out;
    }
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_TRUE(scoreboard_look(&shooter, "match-over-shooter").backdrop);
    EXPECT_TRUE(scoreboard_look(&victim, "match-over-victim").backdrop);
    // In the pause the shooter's clicks fire nothing.
    net_test::raw_read(&watcher);
    const int rockets = wire::count_bundles(watcher.got, 1, PROT_ROCKET);
    EXPECT_EQ(rockets, 3);
    e2e_click(&shooter, 1);
    std::this_thread::sleep_for(milliseconds(700));
    e2e_click(&shooter, 1);
    std::this_thread::sleep_for(milliseconds(300));
    net_test::raw_read(&watcher);
    EXPECT_EQ(wire::count_bundles(watcher.got, 1, PROT_ROCKET), rockets) << "fired in the pause";
    for (e2e_game* g : {&shooter, &victim}) {
        EXPECT_TRUE(e2e_wait_stdout(g, "a new match begins.", seconds(12))) << g->out;
    }
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_FALSE(scoreboard_look(&victim, "match-next").backdrop) << "the board stayed";
    EXPECT_EQ(server.err.find("(player "), std::string::npos) << server.err;
}

TEST(RefereeGameE2e, AloneTheGameStillDiesByItsOwnRocketsAndByKill) {
    e2e_game game;
    ASSERT_TRUE(e2e_start(&game, {}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
    ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;
    std::this_thread::sleep_for(seconds(2));
    const std::vector<int> full = health_pixels(&game, "alone-full");
    ASSERT_FALSE(full.empty());
    ASSERT_TRUE(e2e_look_down(&game));
    // Ten rockets at its feet, each fired once it stands again after the rocket jump of the
    // last: 10 each, so the tenth kills, and it is back with 100.
    std::vector<int> before_last;
    for (int i = 0; i < 10; ++i) {
        if (i == 9) {
            before_last = health_pixels(&game, "alone-10");
        }
        e2e_click(&game, 1);
        std::this_thread::sleep_for(milliseconds(1900));
    }
    EXPECT_NE(before_last, full) << "its own rockets cost it nothing";
    EXPECT_EQ(health_pixels(&game, "alone-respawned"), full);
    e2e_click(&game, 1);
    EXPECT_NE(health_changed(&game, full, "alone-90"), full);
    ASSERT_TRUE(e2e_type(&game, ":kill"));
    ASSERT_TRUE(e2e_key(&game, "Return"));
    std::this_thread::sleep_for(milliseconds(500));
    EXPECT_EQ(health_pixels(&game, "alone-killed"), full) << "kill did not bring back 100";
}

} // namespace
