// The status query on each kind of server, as server browsers ask it: a raw UDP socket on the
// server's port, and quakestat itself.

#include "net/net_world.h"
#include "net/server_kind.h"
#include "net/udp.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using net_test::kind_name;
using net_test::raw_peer;
using net_test::server_kind;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The four 0xFF bytes that open every out-of-band query datagram and every answer to one.
const std::string MARK = "\xff\xff\xff\xff";

class QueryE2eTest : public testing::TestWithParam<server_kind> {
  protected:
    // Only the game kind has a player of its own, so the expected client count is one higher when
    // plays() is true.
    static bool plays() { return GetParam() == server_kind::game; }

    // A server named ann (the game's after its player), with limits of its own, and two raw
    // clients: bob (pid 1) and an unnamed one (pid 2).
    void start() {
        // Both kinds get the same name, frag and time limits, and these come back in pairs().
        const std::vector<std::string> args = {
            "-s", std::to_string(port), "-n", name(), "--frag-limit", "7", "--time-limit", "3"};
        if (plays()) {
            ASSERT_TRUE(e2e_start(&server, args, e2e_source_dir()));
        } else {
            ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), args, e2e_source_dir()));
        }
        ASSERT_TRUE(e2e_wait_stdout(&server, "server created", seconds(30))) << server.err;
        for (int pid = 1; pid <= 2; ++pid) {
            ASSERT_TRUE(net_test::raw_connect(&clients[static_cast<std::size_t>(pid - 1)], port));
            ASSERT_TRUE(
                e2e_wait_stdout(&server, "new player's pid: " + std::to_string(pid), seconds(5)))
                << server.out;
        }
        // Player 2 sends no name and is listed as "player 2"; the pause gives the server time to
        // take bob's name before the queries.
        ASSERT_TRUE(net_test::raw_send(&clients[0], wire::name(1, "bob")));
        std::this_thread::sleep_for(milliseconds(200));
    }
    // The game server is named "ann", which is also its own player's name, and the dedicated one
    // is named "ann's arena".
    static std::string name() { return plays() ? "ann" : "ann's arena"; }
    // The one answer to a request, or "" when none came.
    std::string ask(const std::string& request) {
        // More than one answer within 500 ms fails the test; with none, the empty string is
        // returned.
        EXPECT_TRUE(asker.send(port, request));
        const std::vector<std::string> got = asker.answers(milliseconds(500));
        EXPECT_LE(got.size(), 1u);
        return got.empty() ? "" : got[0];
    }
    // The info pairs that both answers share, in this order; sv_maxclients is 20 on the game
    // server and 19 on the dedicated one.
    std::string pairs() const {
        return "\\hostname\\" + name() + "\\mapname\\MAP_REL\\clients\\" +
               std::to_string(plays() ? 3 : 2) + "\\sv_maxclients\\" +
               std::to_string(plays() ? 20 : 19) +
               "\\gamename\\travik\\protocol\\1\\fraglimit\\7\\timelimit\\3";
    }

    int port = net_test::free_port();
    e2e_game server;
    std::array<raw_peer, 2> clients;
    net_test::udp_peer asker;
};

TEST_P(QueryE2eTest, InfoAndStatusTellTheServerAndItsPlayersAndNothingElseIsAnswered) {
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(ask(MARK + "getinfo"), MARK + "infoResponse\n" + pairs());
    // A challenge given with getinfo comes back as the first pair.
    EXPECT_EQ(ask(MARK + "getinfo 4711"), MARK + "infoResponse\n\\challenge\\4711" + pairs());
    // The status lists one line per player with frags, ping and the quoted name, with the game's
    // own player first.
    const std::string players =
        (plays() ? "0 0 \"ann\"\n" : "") + std::string("0 0 \"bob\"\n0 0 \"player 2\"\n");
    EXPECT_EQ(ask(MARK + "getstatus\n"), MARK + "statusResponse\n" + pairs() + "\n" + players);
    const struct {
        const char* what;
        std::string datagram;
    } unanswered[] = {
        {"another command", MARK + "getchallenge"},
        {"no mark", "getinfo"},
        {"a bad challenge", MARK + "getinfo a\\b"},
        {"an oversized request", MARK + "getinfo " + std::string(1500, 'x')},
        {"larger than any read", MARK + "getstatus" + std::string(3000, '\0')},
        {"a game's bundle", std::string("\x00\xf0\x00\x00\x01\x00\x00\x00\x0a\x00\x00\x00", 12)},
        {"nothing", ""},
    };
    for (const auto& u : unanswered) {
        SCOPED_TRACE(u.what);
        EXPECT_EQ(ask(u.datagram), "");
    }
    // The players were never disturbed.
    EXPECT_EQ(ask(MARK + "getinfo"), MARK + "infoResponse\n" + pairs());
    // An answer after all the unanswered datagrams shows the server still replies, and no stderr
    // line naming a player shows that none of them reached the game as a player's bundle.
    EXPECT_EQ(server.err.find("(player "), std::string::npos) << server.err;
}

// quakestat prints one line per server, then one per player, fields split by the separator.
TEST_P(QueryE2eTest, QuakestatListsTheServerAndItsPlayers) {
    ASSERT_NO_FATAL_FAILURE(start());
    // The -raw flag with "," makes quakestat split its fields by commas, and 2>&1 brings its
    // errors into the text that is read.
    const std::string command =
        "quakestat -q3s 127.0.0.1:" + std::to_string(port) + " -P -R -raw , 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_NE(pipe, nullptr);
    std::string out;
    std::array<char, 512> buf{};
    while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe.get()) != nullptr) {
        out += buf.data();
    }
    std::printf("quakestat said:\n%s", out.c_str());
    // The server's line: kind, address, name, map, maximum, players, ping, retries.
    std::vector<std::string> fields;
    std::size_t at = 0;
    // Only the first line, the server's, is split into fields.
    const std::string first = out.substr(0, out.find('\n'));
    for (std::size_t comma = first.find(','); comma != std::string::npos;
         at = comma + 1, comma = first.find(',', at)) {
        fields.push_back(first.substr(at, comma - at));
    }
    fields.push_back(first.substr(at));
    // At least six fields are needed before fields[5] is read.
    ASSERT_GE(fields.size(), 6u) << out;
    EXPECT_EQ(fields[1], "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(fields[2], name());
    EXPECT_EQ(fields[3], "MAP_REL");
    EXPECT_EQ(fields[4], plays() ? "20" : "19");
    EXPECT_EQ(fields[5], plays() ? "3" : "2");
    EXPECT_NE(out.find("gamename=travik"), std::string::npos) << out;
    // A line per player: name, frags, ping.
    EXPECT_NE(out.find("\nbob,0,0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\nplayer 2,0,0\n"), std::string::npos) << out;
    if (plays()) {
        EXPECT_NE(out.find("\nann,0,0\n"), std::string::npos) << out;
    }
}

// Runs each test once on the game server and once on the dedicated server, named by kind_name.
INSTANTIATE_TEST_SUITE_P(Servers, QueryE2eTest,
                         testing::Values(server_kind::game, server_kind::dedicated), kind_name);

} // namespace
