#pragma once

// A match on the dedicated server, end to end: `travik-server` on a free port, one real game
// client joined to it as pid 1, and a raw client beside it that others' bundles reach.

#include "net/net_world.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace net_test {

struct e2e_match {
    int port = free_port();
    e2e_game server;
    e2e_game client;
    raw_peer other;
};

// Starts the server and the client and joins the raw client (pid 2); fails the test when any
// does not come up.
inline void e2e_match_start(e2e_match* m) {
    using std::chrono::seconds;
    ASSERT_TRUE(e2e_start_service(&m->server, e2e_server_binary(), {"-s", std::to_string(m->port)},
                                  e2e_temp_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&m->server, "server created", seconds(10))) << m->server.err;
    ASSERT_TRUE(
        e2e_start(&m->client, {"-c", "127.0.0.1", std::to_string(m->port)}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(&m->client, seconds(30))) << m->client.err;
    ASSERT_TRUE(e2e_wait_stdout(&m->client, "your player pid is: 1", seconds(30))) << m->client.err;
    ASSERT_TRUE(raw_connect(&m->other, m->port));
    ASSERT_TRUE(e2e_wait_stdout(&m->server, "new player's pid: 2", seconds(5))) << m->server.out;
}

} // namespace net_test
