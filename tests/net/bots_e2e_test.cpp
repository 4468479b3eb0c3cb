// travik-server with three bots, where assets/ lies: a raw client that speaks only the game's
// bundles receives the bots' states and rockets as any player's, and a real game that joins
// sees them join and move and is shot at by them.

#include "net/health_look.h"
#include "net/net_world.h"
#include "net/watcher.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

constexpr quat FACING{0.0f, 0.0f, 0.0f, 1.0f};
constexpr int BOTS = 3;

// How far each sender's states moved, from the first one seen.
struct travel {
    std::map<int, vec3> first;
    std::map<int, float> farthest;

    void take(const std::vector<net_test::watcher::state>& states) {
        for (const net_test::watcher::state& s : states) {
            if (first.count(s.sender) == 0) {
                first[s.sender] = s.position;
            }
            farthest[s.sender] =
                std::max(farthest[s.sender], vec3_distance(first[s.sender], s.position));
        }
    }
};

TEST(BotsE2e, ARawClientAndARealGameMeetTheServersBotsAsPlayers) {
    const int port = net_test::free_port();
    e2e_game server;
    ASSERT_TRUE(e2e_start_service(
        &server, e2e_server_binary(),
        {"-s", std::to_string(port), "--bots", std::to_string(BOTS), "--bot-skill", "5"},
        e2e_source_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&server, "referee: map MAP_REL", seconds(10))) << server.err;
    ASSERT_TRUE(e2e_wait_stdout(&server, "[bot] Cleo joined as player 3", seconds(5)))
        << server.out;

    // The raw client: pid 4, out of everybody's sight beyond the walls, sending a state now and
    // then so that it is no silent stranger.
    net_test::watcher watcher;
    ASSERT_TRUE(net_test::raw_connect(&watcher.peer, port));
    ASSERT_TRUE(watcher.wait_identity(seconds(5)));
    EXPECT_EQ(watcher.pid, BOTS + 1);
    const wire::bytes away = wire::player(watcher.pid, vec3{500.0f, 2.5f, 500.0f}, FACING);
    travel moved;
    const auto watch = [&](milliseconds how_long) {
        const auto end = steady_clock::now() + how_long;
        auto next_state = steady_clock::now();
        while (steady_clock::now() < end) {
            if (steady_clock::now() >= next_state) {
                EXPECT_TRUE(net_test::raw_send(&watcher.peer, away));
                next_state += seconds(1);
            }
            moved.take(watcher.poll());
            std::this_thread::sleep_for(milliseconds(5));
        }
    };
    watch(seconds(6));
    int rockets = 0;
    for (int pid = 1; pid <= BOTS; ++pid) {
        SCOPED_TRACE("bot " + std::to_string(pid));
        EXPECT_GT(wire::count_bundles(watcher.peer.got, pid, PROT_PLAYER), 100) << "a state a tick";
        EXPECT_GT(moved.farthest[pid], 10.0f) << "it moves";
        rockets += wire::count_bundles(watcher.peer.got, pid, PROT_ROCKET);
    }
    EXPECT_GT(rockets, 0) << "they fight: " << server.out;

    // The real game: pid 5, team 0, where bot 2 (team 1) and the raw client are its enemies.
    e2e_game game;
    ASSERT_TRUE(e2e_start(&game, {"-c", "127.0.0.1", std::to_string(port)}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
    ASSERT_TRUE(e2e_wait_stdout(&game, "your player pid is: 5 and team is: 0", seconds(30)))
        << game.out;
    for (int pid = 1; pid <= BOTS; ++pid) {
        EXPECT_TRUE(e2e_wait_stdout(&game, "player " + std::to_string(pid) + " joined", seconds(5)))
            << game.out;
    }
    EXPECT_TRUE(e2e_wait_stdout(&game, "the server referees", seconds(5))) << game.out;
    std::this_thread::sleep_for(seconds(2));
    const std::vector<int> full = net_test::health_pixels(&game, "bots-game-full");
    ASSERT_FALSE(full.empty()) << "no health number on the HUD";
    // Standing still at the spawn in the middle of the yard, it is shot at before long.
    bool hurt = false;
    for (int i = 0; i < 12 && !hurt; ++i) {
        watch(seconds(2));
        hurt = net_test::health_pixels(&game, "bots-game-" + std::to_string(i)) != full ||
               game.out.find("killed player 5") != std::string::npos;
        e2e_pump(&game, milliseconds(1));
    }
    EXPECT_TRUE(hurt) << "no bot hurt the game in 24 s\nserver:\n"
                      << server.out << "\ngame:\n"
                      << game.out;
    e2e_stop(&game);
    EXPECT_EQ(server.err.find("refused"), std::string::npos) << server.err;
    e2e_stop(&server);
}

} // namespace
