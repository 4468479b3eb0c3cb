// The referee of each kind of server, played by raw clients that say where they stand and
// fire from their rocket height, on the map the game ships (the server runs where assets/
// lies). Player 1 and player 3 are team-mates, player 2 their enemy, on both servers.

#include "net/net_world.h"
#include "net/server_kind.h"
#include "rules/rocket.h"
#include "rules/rules.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

using net_test::kind_name;
using net_test::raw_peer;
using net_test::server_kind;

constexpr quat FACING{0.0f, 0.0f, 0.0f, 1.0f};
constexpr float STANDING_Y = 2.52f;
using pairs = std::vector<std::pair<int, int>>;

class RefereeE2eTest : public testing::TestWithParam<server_kind> {
  protected:
    void start() {
        const std::string port_text = std::to_string(port);
        if (GetParam() == server_kind::dedicated) {
            ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), {"-s", port_text},
                                          e2e_source_dir()));
        } else {
            ASSERT_TRUE(e2e_start(&server, {"-s", port_text}, e2e_source_dir()));
        }
        ASSERT_TRUE(e2e_wait_stdout(&server, "server created", seconds(30))) << server.err;
        for (int pid = 1; pid <= 3; ++pid) {
            raw_peer& p = peer(pid);
            ASSERT_TRUE(net_test::raw_connect(&p, port));
            const std::string joined = "new player's pid: " + std::to_string(pid);
            ASSERT_TRUE(e2e_wait_stdout(&server, joined, seconds(5))) << server.out;
        }
    }

    raw_peer& peer(int pid) { return peers[static_cast<std::size_t>(pid - 1)]; }

    void stand(int pid, vec3 at) {
        ASSERT_TRUE(net_test::raw_send(&peer(pid), wire::player(pid, at, FACING)));
    }
    // A rocket of pid standing at from, from its rocket height towards target.
    void fire(int pid, vec3 from, vec3 target) {
        const vec3 start = rules_rocket_start(from);
        vec3 v = vec3_subtract(target, start);
        vec3_set_length(&v, RULES_ROCKET_SPEED);
        ASSERT_TRUE(
            net_test::raw_send(&peer(pid), wire::rocket(pid, start, v, RULES_ROCKET_SPEED)));
    }
    pairs told(int pid, prot_kind kind) {
        net_test::raw_read(&peer(pid));
        return wire::server_pairs(peer(pid).got, kind);
    }
    // Waits until pid has been told that many bundles of the kind (or the time is up).
    pairs wait_told(int pid, prot_kind kind, std::size_t count) {
        const auto end = std::chrono::steady_clock::now() + seconds(5);
        while (told(pid, kind).size() < count && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        return told(pid, kind);
    }
    int death_lines() {
        e2e_pump(&server, milliseconds(50));
        int n = 0;
        const std::string line = "player 1 killed player 2";
        for (auto at = server.out.find(line); at != std::string::npos;
             at = server.out.find(line, at + 1)) {
            ++n;
        }
        return n;
    }

    // The last row pid was told of player: its frags and deaths ({-100, -100}: none yet).
    std::pair<int, int> row(int pid, int player) {
        net_test::raw_read(&peer(pid));
        std::pair<int, int> last{-100, -100};
        for (const std::vector<int>& f : wire::server_fields(peer(pid).got, PROT_SCORE, 4)) {
            if (f[0] == player) {
                last = {f[1], f[2]};
            }
        }
        return last;
    }
    // Waits until pid's last row of player reads as expected (or the time is up).
    std::pair<int, int> wait_row(int pid, int player, std::pair<int, int> expected) {
        const auto end = std::chrono::steady_clock::now() + seconds(5);
        while (row(pid, player) != expected && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        return row(pid, player);
    }
    // The teams' scores when player 1's team (team 0 on the dedicated server, team 1 on the
    // game's, whose own player is in team 0) has n kills and the other none.
    static std::pair<int, int> player_1s_team_scored(int n) {
        return GetParam() == server_kind::game ? std::pair<int, int>{0, n}
                                               : std::pair<int, int>{n, 0};
    }
    // The teams' scores in the last match state pid was told.
    std::pair<int, int> scores(int pid) {
        net_test::raw_read(&peer(pid));
        const auto states = wire::server_fields(peer(pid).got, PROT_MATCH_STATE, 4);
        return states.empty() ? std::pair<int, int>{-1, -1}
                              : std::pair<int, int>{states.back()[0], states.back()[1]};
    }

    int port = net_test::free_port();
    e2e_game server;
    std::array<raw_peer, 3> peers;
};

TEST_P(RefereeE2eTest, RocketsHurtAndKillByTheRulesOfTheServer) {
    ASSERT_NO_FATAL_FAILURE(start());
    std::this_thread::sleep_for(milliseconds(200));
    for (int pid = 1; pid <= 3; ++pid) {
        net_test::raw_read(&peer(pid));
        EXPECT_EQ(wire::count_bundles(peer(pid).got, PROT_SERVER_PID, PROT_REFEREE), 1)
            << "player " << pid << " was not told that the server referees";
    }
    // In the open south of the middle, 35 apart; player 3 farther west, behind player 1.
    const vec3 a{-20.0f, STANDING_Y, 20.0f};
    const vec3 b{15.0f, STANDING_Y, 20.0f};
    const vec3 c{-40.0f, STANDING_Y, 20.0f};
    stand(1, a);
    stand(2, b);
    stand(3, c);
    std::this_thread::sleep_for(milliseconds(100));

    fire(1, a, b);
    EXPECT_EQ(wait_told(2, PROT_HEALTH, 1), (pairs{{2, 51}}));
    std::this_thread::sleep_for(milliseconds(600));
    fire(1, a, b);
    EXPECT_EQ(wait_told(2, PROT_HEALTH, 2), (pairs{{2, 51}, {2, 2}}));
    std::this_thread::sleep_for(milliseconds(600));
    fire(1, a, b);
    ASSERT_TRUE(e2e_wait_stdout(&server, "player 1 killed player 2", seconds(5))) << server.out;
    EXPECT_EQ(wait_told(1, PROT_DEATH, 1), (pairs{{1, 2}})) << "everybody hears of a death";
    EXPECT_EQ(wait_told(2, PROT_DEATH, 1), (pairs{{1, 2}}));
    EXPECT_EQ(wait_told(2, PROT_HEALTH, 3).back(), (std::pair<int, int>{2, RULES_MAX_HEALTH}));

    // Back from the respawn point, hit twice, then two rockets 50 ms apart: one death.
    stand(2, vec3{0.0f, 48.0f, 0.0f});
    stand(2, b);
    std::this_thread::sleep_for(milliseconds(600));
    fire(1, a, b);
    std::this_thread::sleep_for(milliseconds(600));
    fire(1, a, b);
    EXPECT_EQ(wait_told(2, PROT_HEALTH, 5).back(), (std::pair<int, int>{2, 2}));
    std::this_thread::sleep_for(milliseconds(600));
    fire(1, a, b);
    std::this_thread::sleep_for(milliseconds(50));
    stand(2, b); // a state on its way before it learns of the death
    fire(1, a, b);
    EXPECT_EQ(wait_told(1, PROT_DEATH, 2), (pairs{{1, 2}, {1, 2}}));
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(death_lines(), 2) << server.out;
    EXPECT_EQ(told(1, PROT_DEATH).size(), 2u);

    // A team-mate's rocket at player 1 harms nobody.
    fire(3, c, a);
    std::this_thread::sleep_for(milliseconds(1000));
    EXPECT_EQ(told(1, PROT_HEALTH), pairs{});
    EXPECT_EQ(told(3, PROT_HEALTH), pairs{});

    // Across a pillar (x 68.8 to 71.2 at z 65) nothing reaches either of them.
    const vec3 west{52.0f, STANDING_Y, 65.0f};
    const vec3 east{88.0f, STANDING_Y, 65.0f};
    stand(2, vec3{0.0f, 48.0f, 0.0f});
    stand(2, east);
    stand(1, west);
    std::this_thread::sleep_for(milliseconds(100));
    const std::size_t before = told(2, PROT_HEALTH).size();
    fire(1, west, east);
    std::this_thread::sleep_for(milliseconds(1500));
    EXPECT_EQ(told(2, PROT_HEALTH).size(), before) << "the pillar did not stop the rocket";
    EXPECT_EQ(told(1, PROT_HEALTH), pairs{});

    // A rocket at one's own feet costs at most 10.
    fire(1, west, vec3{west.x, 0.0f, west.z});
    EXPECT_EQ(wait_told(1, PROT_HEALTH, 1), (pairs{{1, 90}}));

    // The only death a client may ask for: its own.
    ASSERT_TRUE(net_test::raw_send(&peer(3), wire::kill_request(3)));
    EXPECT_EQ(wait_told(1, PROT_DEATH, 3).back(), (std::pair<int, int>{3, 3}));
    EXPECT_TRUE(e2e_wait_stdout(&server, "player 3 killed player 3", seconds(5))) << server.out;
    EXPECT_EQ(server.err.find("(player "), std::string::npos)
        << "an honest client was refused: " << server.err;
}

// Every death goes to the score: a kill is a frag for its shooter, a death by one's own rocket
// (whoever hurt one before) or on request costs the victim a frag and gives nobody one, and
// a team's score counts its players' kills. Only the shooter hears that its rocket hurt.
TEST_P(RefereeE2eTest, DeathsGoToTheScoreAndTheShooterHearsItsHits) {
    ASSERT_NO_FATAL_FAILURE(start());
    const vec3 a{-20.0f, STANDING_Y, 20.0f};
    const vec3 b{15.0f, STANDING_Y, 20.0f};
    const vec3 c{-40.0f, STANDING_Y, -60.0f};
    stand(1, a);
    stand(2, b);
    stand(3, c);
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(wait_row(3, 1, {0, 0}), (std::pair<int, int>{0, 0})) << "the newcomer's table";

    // Player 1 (team 0) kills player 2 (team 1) with its third rocket.
    for (int shot = 0; shot < 3; ++shot) {
        fire(1, a, b);
        std::this_thread::sleep_for(milliseconds(600));
    }
    ASSERT_TRUE(e2e_wait_stdout(&server, "player 1 killed player 2", seconds(5))) << server.out;
    EXPECT_EQ(wait_row(3, 1, {1, 0}), (std::pair<int, int>{1, 0}));
    EXPECT_EQ(wait_row(3, 2, {0, 1}), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(scores(3), player_1s_team_scored(1));
    EXPECT_EQ(told(1, PROT_HIT), (pairs{{1, 2}, {1, 2}})) << "two hits, then the kill";
    EXPECT_EQ(told(2, PROT_HIT), pairs{}) << "a hit goes to its shooter alone";
    EXPECT_EQ(told(3, PROT_HIT), pairs{});

    // Player 2 hurts player 1 twice; player 1 then dies by its own rocket: a suicide.
    stand(2, vec3{0.0f, 48.0f, 0.0f});
    stand(2, b);
    std::this_thread::sleep_for(milliseconds(100));
    for (int shot = 0; shot < 2; ++shot) {
        fire(2, b, a);
        std::this_thread::sleep_for(milliseconds(600));
    }
    EXPECT_EQ(wait_told(1, PROT_HEALTH, 2).back(), (std::pair<int, int>{1, 2}));
    fire(1, a, vec3{a.x, 0.0f, a.z});
    ASSERT_TRUE(e2e_wait_stdout(&server, "player 1 killed player 1", seconds(5))) << server.out;
    EXPECT_EQ(wait_row(3, 1, {0, 1}), (std::pair<int, int>{0, 1}));
    EXPECT_EQ(row(3, 2), (std::pair<int, int>{0, 1})) << "who hurt it before gains nothing";
    EXPECT_EQ(scores(3), player_1s_team_scored(1)) << "a suicide takes no team's kill back";

    // A death on request is a suicide too.
    ASSERT_TRUE(net_test::raw_send(&peer(3), wire::kill_request(3)));
    ASSERT_TRUE(e2e_wait_stdout(&server, "player 3 killed player 3", seconds(5))) << server.out;
    EXPECT_EQ(wait_row(1, 3, {-1, 1}), (std::pair<int, int>{-1, 1}));
    EXPECT_EQ(scores(1), player_1s_team_scored(1));

    // A player who leaves keeps no row; its kill stays with its team.
    peer(1).close_now();
    ASSERT_TRUE(e2e_wait_stdout(&server, "127.0.0.1 disconnected", seconds(5))) << server.out;
    raw_peer newcomer;
    ASSERT_TRUE(net_test::raw_connect(&newcomer, port));
    std::this_thread::sleep_for(milliseconds(200));
    net_test::raw_read(&newcomer);
    // The newcomer takes pid 1 again, and starts at zero.
    std::vector<std::pair<int, int>> rows_of_1;
    for (const std::vector<int>& f : wire::server_fields(newcomer.got, PROT_SCORE, 4)) {
        if (f[0] == 1) {
            rows_of_1.emplace_back(f[1], f[2]);
        }
    }
    EXPECT_EQ(rows_of_1, (std::vector<std::pair<int, int>>{{0, 0}})) << net_test::hex(newcomer.got);
    const auto state = wire::server_fields(newcomer.got, PROT_MATCH_STATE, 4);
    ASSERT_FALSE(state.empty());
    const std::pair<int, int> kept = player_1s_team_scored(1);
    EXPECT_EQ((std::pair<int, int>{state.back()[0], state.back()[1]}), kept)
        << "the team keeps the frag of the player who left";
    EXPECT_EQ(server.err.find("(player "), std::string::npos) << server.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, RefereeE2eTest,
                         testing::Values(server_kind::game, server_kind::dedicated), kind_name);

} // namespace

namespace {

class MatchE2eTest : public testing::TestWithParam<server_kind> {};

// A match to two frags on each server: player 1 kills player 2 twice, the match ends with
// player 1's team the winner, rockets in the pause go nowhere, and ten seconds later a new match
// begins with every score at 0.
TEST_P(MatchE2eTest, TheFragLimitEndsTheMatchAndTheNextStartsAtZero) {
    const int port = net_test::free_port();
    e2e_game server;
    const bool plays = GetParam() == server_kind::game;
    const std::vector<std::string> args = {"-s", std::to_string(port), "--frag-limit", "2"};
    if (plays) {
        ASSERT_TRUE(e2e_start(&server, args, e2e_source_dir()));
    } else {
        ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), args, e2e_source_dir()));
    }
    ASSERT_TRUE(e2e_wait_stdout(&server, "server created", seconds(30))) << server.out;
    std::array<raw_peer, 2> peers;
    for (int pid = 1; pid <= 2; ++pid) {
        ASSERT_TRUE(net_test::raw_connect(&peers[static_cast<std::size_t>(pid - 1)], port));
        ASSERT_TRUE(
            e2e_wait_stdout(&server, "new player's pid: " + std::to_string(pid), seconds(5)));
    }
    raw_peer& a = peers[0];
    raw_peer& b = peers[1];
    std::this_thread::sleep_for(milliseconds(200));
    net_test::raw_read(&b);
    // The newcomer's table: every row at zero (the game's own player's too), then the match: no
    // score, ten minutes, limit 2.
    EXPECT_EQ(wire::server_fields(b.got, PROT_MATCH_STATE, 4),
              (std::vector<std::vector<int>>{{0, 0, 600, 2}}))
        << net_test::hex(b.got);
    EXPECT_EQ(wire::count_bundles(b.got, PROT_SERVER_PID, PROT_SCORE), plays ? 3 : 2)
        << net_test::hex(b.got);
    const vec3 at_a{-20.0f, STANDING_Y, 20.0f};
    const vec3 at_b{15.0f, STANDING_Y, 20.0f};
    const auto fire = [&] {
        const vec3 start = rules_rocket_start(at_a);
        vec3 v = vec3_subtract(at_b, start);
        vec3_set_length(&v, RULES_ROCKET_SPEED);
        return net_test::raw_send(&a, wire::rocket(1, start, v, RULES_ROCKET_SPEED));
    };
    ASSERT_TRUE(net_test::raw_send(&a, wire::player(1, at_a, FACING)));
    for (int kill = 1; kill <= 2; ++kill) {
        ASSERT_TRUE(net_test::raw_send(&b, wire::player(2, vec3{0.0f, 48.0f, 0.0f}, FACING)));
        ASSERT_TRUE(net_test::raw_send(&b, wire::player(2, at_b, FACING)));
        for (int shot = 0; shot < 3; ++shot) {
            std::this_thread::sleep_for(milliseconds(100));
            ASSERT_TRUE(fire());
            std::this_thread::sleep_for(milliseconds(520));
        }
        ASSERT_TRUE(e2e_wait_stdout(&server, "player 1 killed player 2", seconds(3)));
    }
    // Player 1 is in team 0 on the dedicated server, in team 1 on the game's (whose own player
    // is in team 0).
    const std::string result = plays ? "match over: team 0 0, team 1 2, team 1 wins"
                                     : "match over: team 0 2, team 1 0, team 0 wins";
    ASSERT_TRUE(e2e_wait_stdout(&server, result, seconds(3))) << server.out;
    std::this_thread::sleep_for(milliseconds(100));
    net_test::raw_read(&b);
    const wire::bytes over = plays ? wire::words({wire::S, wire::SRV, 24, 1, 0, 2, wire::E})
                                   : wire::words({wire::S, wire::SRV, 24, 0, 2, 0, wire::E});
    EXPECT_NE(std::search(b.got.begin(), b.got.end(), over.begin(), over.end()), b.got.end())
        << net_test::hex(b.got);
    // A rocket in the pause goes to nobody and is no refusal.
    const std::size_t rockets_before =
        static_cast<std::size_t>(wire::count_bundles(b.got, 1, PROT_ROCKET));
    ASSERT_TRUE(fire());
    std::this_thread::sleep_for(milliseconds(300));
    net_test::raw_read(&b);
    EXPECT_EQ(static_cast<std::size_t>(wire::count_bundles(b.got, 1, PROT_ROCKET)), rockets_before);
    // Ten seconds later the next match: everybody back at zero.
    b.got.clear();
    const auto end = std::chrono::steady_clock::now() + seconds(12);
    const wire::bytes begun = wire::words({wire::S, wire::SRV, 25, wire::E});
    while (std::search(b.got.begin(), b.got.end(), begun.begin(), begun.end()) == b.got.end() &&
           std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(milliseconds(100));
        net_test::raw_read(&b);
    }
    ASSERT_NE(std::search(b.got.begin(), b.got.end(), begun.begin(), begun.end()), b.got.end());
    std::this_thread::sleep_for(milliseconds(100));
    net_test::raw_read(&b);
    for (int pid = 1; pid <= 2; ++pid) {
        const wire::bytes zero =
            wire::words({wire::S, wire::SRV, 22, static_cast<uint32_t>(pid), 0, 0});
        EXPECT_NE(std::search(b.got.begin(), b.got.end(), zero.begin(), zero.end()), b.got.end())
            << "player " << pid << " " << net_test::hex(b.got);
    }
    e2e_pump(&server, milliseconds(50));
    EXPECT_EQ(server.err.find("(player "), std::string::npos) << server.err;
}

INSTANTIATE_TEST_SUITE_P(Servers, MatchE2eTest,
                         testing::Values(server_kind::game, server_kind::dedicated), kind_name);

} // namespace
