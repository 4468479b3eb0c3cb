// How a real game client leaves a server, end to end: however the player quits, the server
// sees a departure, not a fault, and tells the others.

#include "net/match_e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ostream>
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

// Names the case where a test prints its parameter.
void PrintTo(const departure& d, std::ostream* os) {
    *os << d.what;
}

class DepartureTest : public testing::TestWithParam<departure> {};

TEST_P(DepartureTest, TheServerSeesADepartureAndTellsTheOthers) {
    const departure& d = GetParam();
    net_test::e2e_match m;
    ASSERT_NO_FATAL_FAILURE(net_test::e2e_match_start(&m));
    e2e_game& server = m.server;
    e2e_game& client = m.client;
    net_test::raw_peer& other = m.other;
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
