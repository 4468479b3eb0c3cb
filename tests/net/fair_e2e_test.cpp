// An honest game is never refused: a real client that runs, jumps, rocket-jumps, fires as fast
// as it may and stalls for a quarter of a second, against the dedicated server.

#include "net/match_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(FairPlayE2e, AnHonestGameIsNeverRefused) {
    // The raw client beside it is someone to relay to, so that every bundle goes through the
    // server's checks and budgets.
    net_test::e2e_match m;
    ASSERT_NO_FATAL_FAILURE(net_test::e2e_match_start(&m));
    e2e_game& server = m.server;
    e2e_game& client = m.client;
    net_test::raw_peer& watcher = m.other;
    std::this_thread::sleep_for(seconds(1)); // landed on the floor

    // Running and jumping with rapid fire straight ahead: a click every 100 ms for 2 s (the
    // game fires at most one rocket every 500 ms).
    ASSERT_TRUE(e2e_key_down(&client, "w"));
    for (int i = 0; i < 20; ++i) {
        if (i % 5 == 0) {
            e2e_key(&client, "space");
        }
        e2e_click(&client, 1);
        std::this_thread::sleep_for(milliseconds(100));
    }
    ASSERT_TRUE(e2e_key_up(&client, "w"));
    // Rocket jumps: looking down at the feet, jump and fire at once, a few times.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(e2e_look_down(&client));
        e2e_key(&client, "space");
        e2e_click(&client, 1);
        std::this_thread::sleep_for(milliseconds(600));
    }
    // A stall: the client stopped for 250 ms catches up its ticks, states and all, at once.
    for (int i = 0; i < 3; ++i) {
        kill(client.pid, SIGSTOP);
        std::this_thread::sleep_for(milliseconds(250));
        kill(client.pid, SIGCONT);
        e2e_click(&client, 1);
        std::this_thread::sleep_for(milliseconds(600));
    }
    std::this_thread::sleep_for(seconds(1));
    e2e_pump(&server, milliseconds(200));
    net_test::raw_read(&watcher);
    EXPECT_GT(watcher.got.size(), 1000u) << "the client's bundles were not relayed";
    // Any refusal names the player: "Error: 127.0.0.1 (player 1) ...".
    EXPECT_EQ(server.err.find("(player 1)"), std::string::npos) << server.err;
    EXPECT_EQ(server.out.find("(player 1)"), std::string::npos) << server.out;
    EXPECT_TRUE(server.out.find("new player's pid: 1") != std::string::npos) << server.out;
}

} // namespace
