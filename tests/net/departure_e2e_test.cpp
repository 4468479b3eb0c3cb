// How a real game client leaves a server, end to end: however the player quits, the server
// sees a departure, not a fault, and tells the others.

#include "net/net_world.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// Reads from the peer until it holds the bytes as its last ones, or the time is up.
bool receive_ending_with(net_test::raw_peer* p, const wire::bytes& tail, milliseconds how_long) {
    const auto end = steady_clock::now() + how_long;
    while (steady_clock::now() < end) {
        net_test::raw_read(p);
        if (p->got.size() >= tail.size() &&
            std::equal(tail.begin(), tail.end(), p->got.end() - static_cast<long>(tail.size()))) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
}

struct departure {
    const char* what;
    void (*leave)(e2e_game* client);
    bool orderly; // the server must report "disconnected", never an error
};

const departure DEPARTURES[] = {
    {"Escape", [](e2e_game* c) { e2e_tap(c, "Escape"); }, true},
    {"the q command",
     [](e2e_game* c) {
         e2e_type(c, ":q");
         e2e_key(c, "Return");
     },
     true},
    {"the window closed", [](e2e_game* c) { e2e_close_window(c, seconds(10)); }, true},
    // A killed process gets no word in: the kernel closes what it had open.
    {"the process killed", [](e2e_game* c) { kill(c->pid, SIGKILL); }, false},
};

class DepartureTest : public testing::TestWithParam<departure> {};

TEST_P(DepartureTest, TheServerSeesADepartureAndTellsTheOthers) {
    const departure& d = GetParam();
    const int port = net_test::free_port();
    e2e_game server;
    ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), {"-s", std::to_string(port)},
                                  e2e_temp_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&server, "server created", seconds(10))) << server.err;

    e2e_game client;
    ASSERT_TRUE(e2e_start(&client, {"-c", "127.0.0.1", std::to_string(port)}, e2e_source_dir()));
    ASSERT_TRUE(e2e_find_window(&client, seconds(30))) << client.err;
    ASSERT_TRUE(e2e_wait_stdout(&client, "your player pid is: 1", seconds(30))) << client.err;
    net_test::raw_peer other;
    ASSERT_TRUE(net_test::raw_connect(&other, port));
    ASSERT_TRUE(e2e_wait_stdout(&server, "new player's pid: 2", seconds(5))) << server.out;
    // The client plays a moment, so that states flow both ways when it leaves.
    std::this_thread::sleep_for(milliseconds(500));

    d.leave(&client);
    EXPECT_TRUE(e2e_wait_exit(&client, seconds(10))) << "the client did not end";
    EXPECT_TRUE(receive_ending_with(&other, wire::quit(1), seconds(5)))
        << "no quit notice: " << net_test::hex(other.got);
    e2e_pump(&server, milliseconds(200));
    const bool disconnected = server.out.find("127.0.0.1 disconnected") != std::string::npos;
    const bool error = server.out.find("Error: received from 127.0.0.1") != std::string::npos;
    EXPECT_TRUE(disconnected || error) << server.out << server.err;
    if (d.orderly) {
        EXPECT_TRUE(disconnected) << server.out;
        EXPECT_FALSE(error) << server.out;
    }
}

std::string departure_name(const testing::TestParamInfo<departure>& info) {
    std::string name;
    for (const char* c = info.param.what; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) != 0 ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Ways, DepartureTest, testing::ValuesIn(DEPARTURES), departure_name);

} // namespace
