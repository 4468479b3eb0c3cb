// The game's server list on a network of its own: two network namespaces of this machine
// joined by scripts/netlink.sh (no shaping), a travik-server in each on the default port, and
// a game beside the second. Its broadcast stays on the link the test made.

#include "net/netlink.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using net_test::bring_up;
using net_test::netlink_script;
using net_test::shaped_link;
using std::chrono::seconds;

// The name on line n of the last list the game printed ("n. NAME  MAP  PLAYERS/MAX  RTT ms").
std::string listed(const std::string& out, int n, std::string* rest) {
    const std::string head = "\n" + std::to_string(n) + ". ";
    const std::size_t at = out.rfind(head);
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + head.size();
    const std::string line = out.substr(from, out.find('\n', from) - from);
    const std::size_t gap = line.find("  ");
    *rest = gap == std::string::npos ? "" : line.substr(gap + 2);
    return line.substr(0, gap);
}

// Asks for the list and waits until the game has printed it whole: its head, for the nth time,
// and both of its lines. False on time-out.
bool list_servers(e2e_game* game, int nth) {
    if (!e2e_type(game, ":servers") || !e2e_key(game, "Return")) {
        return false;
    }
    const std::string head = "servers: 2 answered";
    const auto end = std::chrono::steady_clock::now() + seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        std::size_t at = std::string::npos;
        int seen = 0;
        for (auto i = game->out.find(head); i != std::string::npos;
             i = game->out.find(head, i + 1)) {
            at = i;
            ++seen;
        }
        if (seen == nth) {
            const std::size_t second = game->out.find("\n2. ", at);
            if (second != std::string::npos &&
                game->out.find(" ms\n", second) != std::string::npos) {
                return true;
            }
        }
        e2e_pump(game, std::chrono::milliseconds(100));
    }
    return false;
}

TEST(ServersLanTest, TheGameListsBothServersJoinsOneAndSeesItselfThere) {
    shaped_link link;
    ASSERT_NO_FATAL_FAILURE(bring_up(&link, ""));
    if (testing::Test::IsSkipped()) {
        return;
    }
    const std::vector<std::string> env = {"NETLINK_NAME=" + link.name};
    e2e_game one;
    e2e_game two;
    ASSERT_TRUE(e2e_start_service(&one, netlink_script(),
                                  {"exec", "a", e2e_server_binary(), "-n", "one", "-s"},
                                  e2e_source_dir(), env));
    ASSERT_TRUE(e2e_start_service(&two, netlink_script(),
                                  {"exec", "b", e2e_server_binary(), "-n", "two", "-s"},
                                  e2e_source_dir(), env));
    for (e2e_game* s : {&one, &two}) {
        ASSERT_TRUE(e2e_wait_stdout(s, "server created on port 7777", seconds(10)))
            << s->out << s->err;
    }
    e2e_game game;
    ASSERT_TRUE(
        e2e_start_wrapped(&game, netlink_script(), {"exec", "b"}, {}, e2e_source_dir(), env));
    ASSERT_TRUE(e2e_find_window(&game, seconds(30))) << game.err;
    ASSERT_TRUE(e2e_wait_stdout(&game, "finished reading map", seconds(30))) << game.err;

    ASSERT_TRUE(list_servers(&game, 1)) << game.out;
    std::string first_rest;
    std::string second_rest;
    const std::string first = listed(game.out, 1, &first_rest);
    const std::string second = listed(game.out, 2, &second_rest);
    EXPECT_TRUE((first == "one" && second == "two") || (first == "two" && second == "one"))
        << game.out;
    EXPECT_EQ(first_rest.rfind("MAP_REL  0/19  ", 0), 0u) << first_rest;
    EXPECT_EQ(second_rest.rfind("MAP_REL  0/19  ", 0), 0u) << second_rest;

    ASSERT_TRUE(e2e_type(&game, ":connect 1"));
    ASSERT_TRUE(e2e_key(&game, "Return"));
    ASSERT_TRUE(e2e_wait_stdout(&game, "your player pid is: 1", seconds(10))) << game.out;
    e2e_game& joined = first == "one" ? one : two;
    EXPECT_TRUE(e2e_wait_stdout(&joined, "new player's pid: 1", seconds(5))) << joined.out;

    ASSERT_TRUE(list_servers(&game, 2)) << game.out;
    std::string rest_1;
    std::string rest_2;
    const std::string now_1 = listed(game.out, 1, &rest_1);
    const std::string now_2 = listed(game.out, 2, &rest_2);
    const std::string& joined_rest = now_1 == first ? rest_1 : rest_2;
    const std::string& other_rest = now_1 == first ? rest_2 : rest_1;
    EXPECT_TRUE(now_1 == first || now_2 == first) << game.out;
    EXPECT_EQ(joined_rest.rfind("MAP_REL  1/19  ", 0), 0u) << game.out;
    EXPECT_EQ(other_rest.rfind("MAP_REL  0/19  ", 0), 0u) << game.out;
}

} // namespace
