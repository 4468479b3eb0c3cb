// A player placed by a console command fires at once: `:kill` or `:retry`, Enter and a click
// in one go, with a real game client on each kind of server. The rocket starts at the new
// place; no server refuses it, and the other players get every one.

#include "net/net_world.h"
#include "net/server_kind.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using net_test::kind_name;
using net_test::server_kind;

class PlacedRocketE2eTest : public testing::TestWithParam<server_kind> {
  protected:
    // The server, the game client as pid 1, and a raw client (pid 2) that the rockets reach.
    void start() {
        const std::string port_text = std::to_string(port);
        if (GetParam() == server_kind::dedicated) {
            ASSERT_TRUE(
                e2e_start_service(&server, e2e_server_binary(), {"-s", port_text}, e2e_temp_dir()));
        } else {
            ASSERT_TRUE(e2e_start(&server, {"-s", port_text}, e2e_source_dir()));
        }
        ASSERT_TRUE(e2e_wait_stdout(&server, "server created", seconds(30))) << server.err;
        ASSERT_TRUE(e2e_start(&client, {"-c", "127.0.0.1", port_text}, e2e_source_dir()));
        ASSERT_TRUE(e2e_find_window(&client, seconds(30))) << client.err;
        ASSERT_TRUE(e2e_wait_stdout(&client, "your player pid is: 1", seconds(30))) << client.err;
        ASSERT_TRUE(net_test::raw_connect(&watcher, port));
        ASSERT_TRUE(e2e_wait_stdout(&server, "new player's pid: 2", seconds(5))) << server.out;
    }

    int rockets_seen() {
        net_test::raw_read(&watcher);
        return wire::count_bundles(watcher.got, 1, PROT_ROCKET);
    }

    // Waits until the watcher holds that many rockets of pid 1.
    bool rockets_reach(int count) {
        const auto end = std::chrono::steady_clock::now() + seconds(5);
        while (rockets_seen() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        return rockets_seen() >= count;
    }

    int port = net_test::free_port();
    e2e_game server;
    e2e_game client;
    net_test::raw_peer watcher;
};

TEST_P(PlacedRocketE2eTest, ARocketFiredRightAfterKillOrRetryIsRelayed) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::this_thread::sleep_for(seconds(1)); // landed on the floor
    // Away from the spawn, so that a respawn moves the player far.
    ASSERT_TRUE(e2e_key_down(&client, "w"));
    std::this_thread::sleep_for(milliseconds(800));
    ASSERT_TRUE(e2e_key_up(&client, "w"));
    int fired = 0;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE("kill " + std::to_string(i + 1));
        ASSERT_TRUE(e2e_enter_and_click(&client, ":kill"));
        ++fired;
        EXPECT_TRUE(rockets_reach(fired)) << "rockets relayed: " << rockets_seen();
        // Walk away from the spawn again before the next.
        ASSERT_TRUE(e2e_key_down(&client, "w"));
        std::this_thread::sleep_for(milliseconds(600));
        ASSERT_TRUE(e2e_key_up(&client, "w"));
    }
    const std::size_t joins_before = client.out.size();
    ASSERT_TRUE(e2e_enter_and_click(&client, ":retry"));
    ++fired;
    const auto end = std::chrono::steady_clock::now() + seconds(10);
    while (client.out.find("your player pid is: 1", joins_before) == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        e2e_pump(&client, milliseconds(100));
    }
    ASSERT_NE(client.out.find("your player pid is: 1", joins_before), std::string::npos)
        << client.out;
    EXPECT_TRUE(rockets_reach(fired)) << "rockets relayed: " << rockets_seen();

    e2e_pump(&server, milliseconds(300));
    // Any refusal names the player: "Error: 127.0.0.1 (player 1) ...".
    EXPECT_EQ(server.err.find("(player 1)"), std::string::npos) << server.err;
    EXPECT_EQ(server.out.find("(player 1)"), std::string::npos) << server.out;
}

INSTANTIATE_TEST_SUITE_P(Servers, PlacedRocketE2eTest,
                         testing::Values(server_kind::game, server_kind::dedicated), kind_name);

} // namespace
