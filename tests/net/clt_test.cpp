/*
 * Drives the game's client against a fake server on loopback: connecting and its failures, names,
 * outgoing bundles, applying what the server passes on, a refereeing server's health, deaths and
 * match board, the datagram channel and reconnecting. Each test connects through the connect
 * helper, which starts the fake server with a chosen greeting, calls clt_connect and returns the
 * console text. It then sends further bundles over the fake server's connection and pumps the
 * client with frames_until, which calls clt_listen between checks. The client's state is then read
 * back through its getters, oplayers, board_get and the live projectiles.
 */
#include "net/clt.h"

#include "core/tick.h"
#include "net/board.h"
#include "net/channel_wire.h"
#include "net/cltchannel.h"
#include "net/cltgate.h"
#include "net/fake_server.h"
#include "net/net_world.h"
#include "net/oplayers.h"
#include "net/udp.h"
#include "physics/player.h"
#include "physics/proj.h"
#include "rules/rocket.h"
#include "support/capture.h"
#include "support/fixture_dir.h"
#include "support/gl_context.h"
#include "support/projectiles.h"
#include "support/render_state.h"
#include "world/prop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using fixture::captured_output;
using net_test::fake_server;
using net_test::greeting;
using net_test::hex;
using wire::bytes;

// Every test starts with a render state, an empty world and the client role, and ends with the
// gate closed and the world reset, so no connection or remote figure carries into the next test.
class CltTest : public ::testing::Test {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        fixture::init_render_state();
        net_test::reset_world();
        clt_set_role(CLT_ROLE_CLIENT);
    }
    void TearDown() override {
        cltgate_close();
        net_test::reset_world();
    }
    // Connects to a fake server that greets with these bytes; the console output.
    static std::string connect(fake_server* s, const bytes& first) {
        // The fake server is started before clt_connect, so the connection finds it listening and
        // is greeted with first.
        s->start(greeting::send, first);
        captured_output output;
        // clt_connect returns 0 even when connecting fails (see the failure tests below), so
        // success is judged by cltgate_is_open and the console text, not by this value.
        EXPECT_EQ(clt_connect("127.0.0.1", s->port_text().c_str()), 0);
        s->finish();
        output.finish();
        return output.out + output.err;
    }
    // Frames of the client until done() or about two seconds.
    template <class F> static bool frames_until(F done) {
        // Each round runs one client frame before checking done, so done sees what that frame
        // applied; after 400 rounds with 2 ms sleeps it gives up and returns false.
        for (int i = 0; i < 400; ++i) {
            clt_listen();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

TEST_F(CltTest, ConnectingLearnsTheIdentityAndThePlayersSentWithIt) {
    fake_server s;
    // As a server greets: the identity, every player's info (the newcomer's included), then
    // the newcomer's info to everyone, the newcomer too.
    const std::string out =
        connect(&s, wire::cat({wire::identity(2, 0), wire::info(0, 0), wire::info(1, 1),
                               wire::info(2, 0), wire::info(2, 0), wire::info(1, 1)}));
    // The greeting repeats the infos of pid 2 and pid 1 on purpose: the loop below checks that a
    // repeated info neither makes a second figure nor says the join twice.
    EXPECT_EQ(clt_get_pid(), 2);
    EXPECT_EQ(clt_get_team(), 0);
    EXPECT_EQ(cltgate_is_open(), 1);
    EXPECT_NE(out.find("connected to 127.0.0.1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("your player pid is: 2 and team is: 0\n"), std::string::npos) << out;
    for (const std::string line :
         {"player 0 joined.\n", "player 1 joined.\n", "player 2 joined.\n"}) {
        const std::size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos) << line << out;
        // A second find starting just past the first hit must fail, so each join line appears
        // exactly once.
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said twice: " << line << out;
    }
    ASSERT_NE(oplayers_get_player_info(0), nullptr);
    ASSERT_NE(oplayers_get_player_info(1), nullptr);
    // pid 2 is the identity's own pid, so its info must not make a remote figure.
    EXPECT_EQ(oplayers_get_player_info(2), nullptr) << "the local player got a remote figure";
    EXPECT_EQ(oplayers_get_team_from_pid(1), 1);
    EXPECT_FLOAT_EQ(oplayers_get_player_info(0)->prop->color.x, 252.0f / 255.0f);
}

// Without the remote players' model no figure can be made; the players play all the same, and
// each join is still said, once.
TEST_F(CltTest, AJoinIsSaidOnceEvenWhenNoFigureCanBeMade) {
    fixture::dir no_assets;
    fake_server s;
    const std::string out =
        connect(&s, wire::cat({wire::identity(2, 0), wire::info(0, 0), wire::info(1, 1),
                               wire::info(2, 0), wire::info(2, 0), wire::info(1, 1)}));
    ASSERT_EQ(oplayers_get_player_info(1), nullptr) << "a figure was made without the model";
    for (const std::string line :
         {"player 0 joined.\n", "player 1 joined.\n", "player 2 joined.\n"}) {
        const std::size_t at = out.find(line);
        EXPECT_NE(at, std::string::npos) << line << out;
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said twice: " << line << out;
    }
    // A pid that left and is taken again is a new player.
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::cat({wire::quit(1), wire::info(1, 0)})));
    captured_output output;
    int frames = 0;
    // A fixed count of 50 frames is run rather than a condition, since the test looks for both
    // lines in the console afterwards.
    frames_until([&] { return ++frames == 50; });
    output.finish();
    // The join must be found after the quit line, proving the retaken pid is announced again as a
    // new player.
    const std::size_t quit_at = output.out.find("player 1 quit.\n");
    ASSERT_NE(quit_at, std::string::npos) << output.out;
    EXPECT_NE(output.out.find("player 1 joined.\n", quit_at), std::string::npos) << output.out;
}

// The client tells the server its name as it joins, and takes the server's word on names: its
// own (made unique) and the others'; a name that may not be shown is ignored.
TEST_F(CltTest, TheNameGoesToTheServerAndTheServersWordOnNamesHolds) {
    clt_set_name("ann");
    fake_server s;
    connect(&s, wire::identity(2, 0));
    // Reads from the fake server for up to two seconds until the name bundle for pid 2 arrives.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (wire::count_bundles(s.conn.got, 2, PROT_NAME) == 0 &&
           std::chrono::steady_clock::now() < until) {
        net_test::raw_read(&s.conn);
    }
    // Only the name bundle may have been sent so far: the client says its name on joining and
    // nothing else.
    EXPECT_EQ(s.conn.got, wire::name(2, "ann")) << hex(s.conn.got);
    bytes hostile = wire::player_name(3, "eve");
    // Byte 16 falls inside the name text; 0xF0 is one of the bundle marks' bytes, so pid 3's name
    // must be ignored and it keeps its default.
    hostile[16] = static_cast<uint8_t>(0xF0);
    ASSERT_TRUE(net_test::raw_send(
        &s.conn, wire::cat({wire::player_name(2, "ann(2)"), wire::player_name(1, "bob"),
                            wire::player_name(4, "x\"y"), hostile})));
    captured_output output;
    int frames = 0;
    frames_until([&] { return ++frames == 50; });
    output.finish();
    // The server's unique form of the client's own name replaces the chosen one.
    EXPECT_STREQ(clt_get_name(), "ann(2)");
    EXPECT_STREQ(clt_name_of(1), "bob");
    EXPECT_STREQ(clt_name_of(3), "player 3");
    EXPECT_STREQ(clt_name_of(4), "player 4");
    EXPECT_NE(output.out.find("you play as ann(2).\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("player 1 is bob.\n"), std::string::npos) << output.out;
    // Forgets the chosen name so that later tests start with none.
    clt_forget_name();
}

TEST_F(CltTest, AFailedConnectionSaysWhyAndNeverWaitsForever) {
    const bytes bad_identity = wire::words({wire::S, wire::SRV, 40, 0, wire::E});
    const struct {
        const char* name;
        greeting what;
        bytes first;
        std::string expected;
    } cases[] = {
        {"full server",
         greeting::close_at_once,
         {},
         "closed the connection before giving an identity (it may be full)"},
        {"silent server", greeting::stay_silent, {}, "no identity from the server 127.0.0.1:"},
        {"pid out of range", greeting::send, bad_identity, "sent no valid identity"},
        {"not an identity", greeting::send, wire::info(1, 1), "sent no valid identity"},
    };
    // Each case times clt_connect as well as checking the message, since a silent server must not
    // keep the client waiting beyond 10 s.
    for (const auto& c : cases) {
        fake_server s;
        s.start(c.what, c.first);
        captured_output output;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(clt_connect("127.0.0.1", s.port_text().c_str()), 0);
        const auto waited = std::chrono::steady_clock::now() - started;
        s.finish();
        output.finish();
        EXPECT_NE(output.err.find("Error: "), std::string::npos) << c.name;
        EXPECT_NE(output.err.find(c.expected), std::string::npos) << c.name << ": " << output.err;
        // After any failed greeting the gate stays closed.
        EXPECT_EQ(cltgate_is_open(), 0) << c.name;
        EXPECT_LT(waited, std::chrono::seconds(10)) << c.name;
    }
}

TEST_F(CltTest, NoServerOrTextsTooLongAreReported) {
    // A free port has no listener, so the first case is refused by the system.
    const std::string closed_port = std::to_string(net_test::free_port());
    const struct {
        std::string address;
        std::string port;
        std::string expected;
    } cases[] = {
        {"127.0.0.1", closed_port, "Error: couldn't connect to 127.0.0.1: Connection refused\n"},
        {"127.000.000.0001", "4000", "Error: the address 127.000.000.0001 is too long"},
        {"127.0.0.1", "0000000000004000", "Error: the port 0000000000004000 is too long"},
        {"nohost.invalid", "4000", "Error: could not get address infos, error code = "},
    };
    for (const auto& c : cases) {
        captured_output output;
        // Over-long address or port texts are reported before any connection is tried; every case
        // leaves the gate closed.
        EXPECT_EQ(clt_connect(c.address.c_str(), c.port.c_str()), 0);
        output.finish();
        EXPECT_NE(output.err.find(c.expected), std::string::npos) << c.address << output.err;
        EXPECT_EQ(cltgate_is_open(), 0);
    }
}

TEST_F(CltTest, OutgoingBundlesCarryTheLocalPidAndTheirFields) {
    fake_server s;
    connect(&s, wire::identity(4, 1));
    // Four bundles are queued in the order the expected bytes list them, all stamped with pid 4
    // from the identity.
    clt_out_player(vec3{1, 2, 3}, quat{0, 0.5f, 0, 0.75f});
    proj rocket{};
    rocket.position = vec3{0, 52, 0};
    rocket.velocity = vec3{0, 0, -1.2f};
    rocket.speed = 1.2f;
    clt_out_rocket(&rocket);
    // Seventy characters go in, but the expected message carries only 59 of them, so the client
    // cuts an over-long message.
    const std::string seventy(70, 'w');
    clt_send_message(seventy.c_str());
    // Its name first, as it joined ("player N" for a player who chose none).
    const bytes expected = wire::cat({wire::name(4, "player 4"),
                                      wire::player(4, vec3{1, 2, 3}, quat{0, 0.5f, 0, 0.75f}),
                                      wire::rocket(4, vec3{0, 52, 0}, vec3{0, 0, -1.2f}, 1.2f),
                                      wire::message(4, std::string(59, 'w'))});
    // Pumps the client and reads the fake server for up to 200 rounds until at least as many bytes
    // as expected have arrived, then compares them all.
    for (int i = 0; i < 200 && s.conn.got.size() < expected.size(); ++i) {
        clt_listen();
        net_test::raw_read(&s.conn);
    }
    EXPECT_EQ(s.conn.got, expected) << hex(s.conn.got);
}

TEST_F(CltTest, WhatTheServerPassesOnIsAppliedWhateverTheReadBoundaries) {
    fake_server s;
    connect(&s, wire::cat({wire::identity(2, 0), wire::info(1, 1)}));
    const std::size_t rockets_before = live_projectiles().size();
    const bytes traffic =
        wire::cat({wire::player(1, vec3{10, 20, 30}, quat{0, 0, 0, 1}),
                   wire::rocket(1, vec3{0, 60, 0}, vec3{2, 0, 0}, 1.2f),
                   wire::message(1, "player 1: over here"), wire::info(3, 0), wire::quit(3)});
    captured_output output;
    // The traffic is sent five bytes at a time with a client frame after each, so most bundles are
    // split across reads and the client must join the pieces before applying them.
    for (std::size_t i = 0; i < traffic.size(); i += 5) {
        const std::size_t end = std::min(traffic.size(), i + 5);
        ASSERT_TRUE(net_test::raw_send(&s.conn, bytes(traffic.begin() + i, traffic.begin() + end)));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        clt_listen();
    }
    // Waits until something was printed and pid 3's figure is gone again after its join and quit.
    frames_until([&] { return output.out.size() > 0 && oplayers_get_player_info(3) == nullptr; });
    // One more frame, so anything still buffered is applied before the output is checked.
    clt_listen();
    output.finish();
    const prop* one = oplayers_get_player_info(1)->prop;
    EXPECT_FLOAT_EQ(one->position.z, 30.0f);
    // Exactly one new projectile is live: the rocket from pid 1.
    ASSERT_EQ(live_projectiles().size(), rockets_before + 1);
    const proj* r = live_projectiles().back();
    EXPECT_EQ(r->owner, 1);
    // The wire rocket carries no damage field; 49 is what the client gives a remote rocket.
    EXPECT_EQ(r->damage, 49);
    EXPECT_EQ(r->owner_team, 1) << "the blast needs the shooter's team to spare team-mates";
    // The rocket was sent with velocity (2, 0, 0) and speed 1.2, and it arrives with velocity.x
    // 1.2: the direction (1, 0, 0) times the speed.
    EXPECT_FLOAT_EQ(r->velocity.x, 1.2f);
    EXPECT_NE(output.out.find("player 1: over here\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("player 3 joined.\n"), std::string::npos);
    EXPECT_NE(output.out.find("player 3 quit.\n"), std::string::npos);
    EXPECT_EQ(oplayers_get_player_info(3), nullptr);
    // Nothing in the traffic may produce an error line.
    EXPECT_EQ(output.err, "");
}

TEST_F(CltTest, EntriesNamingImpossiblePlayersOrTeamsAreIgnored) {
    fake_server s;
    connect(&s, wire::identity(2, 0));
    // Every bundle names a pid or team outside the accepted range (25, -3, 40, 30, 20, -1 and team
    // 2), so each must be dropped without a figure, a projectile or a console line.
    const bytes hostile = wire::cat({
        wire::info(25, 0),
        wire::info(-3, 1),
        wire::info(5, 2),
        wire::quit(40),
        wire::player(30, vec3{0, 0, 0}, quat{0, 0, 0, 1}),
        wire::rocket(20, vec3{0, 0, 0}, vec3{1, 0, 0}, 1.2f),
        wire::message(-1, "who?"),
    });
    const std::size_t rockets_before = live_projectiles().size();
    ASSERT_TRUE(net_test::raw_send(&s.conn, hostile));
    captured_output output;
    // With a condition that never holds, all 400 frames run, giving the client time to read the
    // whole hostile batch.
    frames_until([] { return false; });
    output.finish();
    for (int pid = 0; pid < OPLAYERS_MAX; ++pid) {
        EXPECT_EQ(oplayers_get_player_info(pid), nullptr) << pid;
    }
    EXPECT_EQ(live_projectiles().size(), rockets_before);
    EXPECT_EQ(output.out.find("joined"), std::string::npos) << output.out;
    EXPECT_EQ(output.out.find("who?"), std::string::npos) << output.out;
    // Team 0 counts only the local player from the identity, and team 1 counts nobody, so no
    // ignored info joined a team.
    EXPECT_EQ(oplayers_get_team_count(0), 1);
    EXPECT_EQ(oplayers_get_team_count(1), 0);
}

TEST_F(CltTest, ARefereeingServersWordOnHealthAndDeathsHolds) {
    fake_server s;
    // pid 2 in team 0; player 1 killed it earlier in the match.
    connect(&s, wire::cat({wire::identity(2, 0), wire::info(1, 1), wire::info(2, 0)}));
    // Until a referee bundle arrives, the client decides its own deaths, so a kill request is
    // refused.
    EXPECT_FALSE(clt_refereed()) << "no server said it referees";
    EXPECT_FALSE(clt_request_death()) << "alone, the game decides its own death";
    player_state* me = player_local();
    *me = player_spawn_state();
    // An x away from the respawn point shows whether a death moved the player.
    me->position = vec3{15.0f, 2.52f, 20.0f};
    // A health that is not the player's, or out of its range, changes nothing; nor does a
    // death naming nobody.
    ASSERT_TRUE(net_test::raw_send(
        &s.conn, wire::cat({wire::referee(), wire::health(2, 51), wire::health(1, 7),
                            wire::health(2, 0), wire::health(2, 101), wire::health(2, -5),
                            wire::death(1, 25), wire::death(-1, 2), wire::player_name(1, "bob")})));
    captured_output output;
    // Waits for the referee notice and health 51, then runs 30 more frames so that the later
    // bundles in the batch have been read and shown to change nothing.
    frames_until([&] { return clt_refereed() && me->health == 51; });
    int frames = 0;
    frames_until([&] { return ++frames == 30; });
    EXPECT_TRUE(clt_refereed());
    EXPECT_EQ(me->health, 51);
    // death(1, 25) names victim 25 and death(-1, 2) killer -1, so neither may respawn pid 2.
    EXPECT_EQ(me->position.x, 15.0f) << "a death that names nobody killed the player";
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::cat({wire::death(1, 2), wire::health(2, 100)})));
    // A death naming pid 2 as victim respawns it; the wait ends when the player stands at the
    // respawn height.
    frames_until([&] { return me->position.y == RULES_RESPAWN_POSITION.y; });
    output.finish();
    EXPECT_EQ(me->position.x, RULES_RESPAWN_POSITION.x);
    EXPECT_EQ(me->position.y, RULES_RESPAWN_POSITION.y);
    // The health of 100 sent with the death, the highest the client accepts, is the full health.
    EXPECT_EQ(me->health, RULES_MAX_HEALTH);
    EXPECT_NE(output.out.find("the server referees: its word decides health and deaths.\n"),
              std::string::npos)
        << output.out;
    // The kill line uses the name the server gave pid 1 earlier in the batch.
    EXPECT_NE(output.out.find("bob killed player 2\n"), std::string::npos) << output.out;
    // The console's kill asks the server, which alone decides the death.
    EXPECT_TRUE(clt_request_death());
    EXPECT_EQ(me->position.x, RULES_RESPAWN_POSITION.x);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (wire::count_bundles(s.conn.got, 2, PROT_KILL_REQUEST) == 0 &&
           std::chrono::steady_clock::now() < until) {
        net_test::raw_read(&s.conn);
    }
    const bytes& got = s.conn.got;
    ASSERT_GE(got.size(), wire::kill_request(2).size());
    // The kill request must be the last 16 bytes the fake server got.
    EXPECT_EQ(bytes(got.end() - 16, got.end()), wire::kill_request(2)) << hex(got);
}

// What the game heard of its hits: false for a hit, true for a kill.
std::vector<bool> hits_heard;

// The match as the server tells it: the kill feed, the shooter's hits, the scoreboard's rows,
// the end of the match (nothing fired until the next) and the next match.
TEST_F(CltTest, TheMatchIsAsTheServerTellsIt) {
    fake_server s;
    // pid 2 in team 0 plays against pid 1 (bob) in team 1; pid 3 is in team 0 too.
    connect(&s, wire::cat(
                    {wire::identity(2, 0), wire::info(1, 1), wire::info(2, 0), wire::info(3, 0)}));
    hits_heard.clear();
    // The observer is cleared again once the batch is applied, so later tests hear nothing.
    clt_set_hit_observer([](bool kill) { hits_heard.push_back(kill); });
    player_state* me = player_local();
    *me = player_spawn_state();
    me->position = vec3{15.0f, 2.52f, 20.0f};
    ASSERT_TRUE(net_test::raw_send(
        &s.conn,
        wire::cat({wire::referee(), wire::player_name(1, "bob"), wire::match_state(0, 0, 600, 20),
                   wire::score(1, 0, 0, 31), wire::score(2, 0, 0, 12), wire::score(3, 0, 0, 8),
                   // Its own rocket hurt bob; bob's hurt player 3: not its hit.
                   wire::hit(2, 1), wire::hit(1, 3),
                   // It kills bob; bob kills player 3; a broken row is ignored.
                   wire::death(2, 1), wire::death(1, 3), wire::score(2, 1, 0, 12),
                   wire::score(3, 0, 1, 8), wire::score(1, 0, 1, 31), wire::score(1, 50000, 0, 0),
                   wire::match_state(1, 1, 590, 20)})));
    captured_output output;
    // Team 1's score turns 1 with the last match_state, after every other bundle of the batch.
    frames_until([&] { return board_get().scores[1] == 1; });
    output.finish();
    clt_set_hit_observer(nullptr);
    EXPECT_EQ(hits_heard, (std::vector<bool>{false, true})) << "a hit, then the kill";
    EXPECT_NE(output.out.find("player 2 killed bob\n"), std::string::npos) << output.out;
    EXPECT_NE(output.out.find("bob killed player 3\n"), std::string::npos) << output.out;
    // Deaths of other pids leave the local player where it stands.
    EXPECT_EQ(me->position.x, 15.0f) << "another's death moved the player";

    // The board: most frags first; its own row marked, each in its team's colour.
    board_lines lines{};
    const int n = clt_compose_board(tick_steady_ms(), &lines);
    ASSERT_EQ(n, 7);
    const auto text = [&](int i) {
        return std::string(lines[static_cast<std::size_t>(i)].text.data());
    };
    // The match state said 590 seconds left, shown as 9:50, so the line starts with "time left
    // 9:".
    EXPECT_EQ(text(0).rfind("time left 9:", 0), 0u) << text(0);
    EXPECT_NE(text(0).find("frag limit 20"), std::string::npos) << text(0);
    EXPECT_EQ(text(1), "team 0: 1");
    EXPECT_EQ(text(2), "team 1: 1");
    // The columns are name, frags, deaths and the ping from the score row; the leading "> " marks
    // the local player's row.
    EXPECT_EQ(text(4), "> player 2                 1      0    12 ms");
    // A tie in frags and deaths goes by pid.
    EXPECT_EQ(text(5), "  bob                      0      1    31 ms");
    EXPECT_EQ(text(6), "  player 3                 0      1     8 ms");
    // Each row's colour is its player's team: 0, 1, 0.
    EXPECT_EQ(lines[4].color, 0);
    EXPECT_EQ(lines[5].color, 1);
    EXPECT_EQ(lines[6].color, 0);
    EXPECT_FALSE(clt_match_paused());

    // The end: the result is said and shown, and nothing is fired until the next match.
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::match_over(0, 20, 7)));
    captured_output over;
    frames_until([] { return clt_match_paused(); });
    over.finish();
    EXPECT_TRUE(clt_match_paused());
    EXPECT_NE(over.out.find("match over: team 0 20, team 1 7, team 0 wins\n"), std::string::npos)
        << over.out;
    EXPECT_EQ(clt_compose_board(tick_steady_ms(), &lines), 8);
    EXPECT_EQ(std::string(lines[7].text.data()), "team 0 wins, 20 to 7: next match in 10 s");

    // The next match: everybody at zero, whole, at the respawn point.
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::match_begun()));
    captured_output begun;
    frames_until([] { return !clt_match_paused(); });
    begun.finish();
    EXPECT_EQ(me->position.y, RULES_RESPAWN_POSITION.y);
    EXPECT_EQ(me->health, RULES_MAX_HEALTH);
    EXPECT_EQ(board_get().rows[2].frags, 0);
    EXPECT_EQ(board_get().scores[0], 0);
    EXPECT_NE(begun.out.find("a new match begins."), std::string::npos) << begun.out;

    // A player who quits leaves the board.
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::quit(1)));
    // Waits until pid 1's row is no longer told, leaving six board lines.
    frames_until([] { return !board_get().rows[1].told; });
    EXPECT_EQ(clt_compose_board(tick_steady_ms(), &lines), 6);
}

// Where the figure of pid stands once every state it was given has played out.
float figure_x(int pid) {
    // Placing the figures a minute ahead plays out every buffered state, so the position is the
    // last state given; -1000 means no figure.
    oplayers_place(tick_steady_ms() + 60000);
    const oplayer* o = oplayers_get_player_info(pid);
    return o != nullptr && o->prop != nullptr ? o->prop->position.x : -1000.0f;
}

constexpr uint32_t TOKEN = 0x1234567;

// Starting each search one past the last hit counts overlapping occurrences too.
int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

// The server's offer of the datagram channel: the client says hello from a socket of its own
// to the server's port; once welcomed, its states go by datagram and the others' come that way,
// the newest of each sender only.
TEST_F(CltTest, OnceWelcomedStatesGoByDatagramAndTheNewestWins) {
    fake_server s;
    connect(&s, wire::cat({wire::identity(2, 0), wire::info(1, 1), wire::info(2, 0)}));
    // A UDP peer bound to the fake server's port number, where the client sends its hello.
    net_test::udp_peer server_udp(s.port);
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::udp_offer(TOKEN)));
    captured_output output;
    std::vector<std::string> hellos;
    frames_until([&] {
        const auto got = server_udp.receive_from(std::chrono::milliseconds(1));
        hellos.insert(hellos.end(), got.begin(), got.end());
        return !hellos.empty();
    });
    ASSERT_FALSE(hellos.empty()) << "no hello";
    // The hello is a datagram with the offered token and no states.
    EXPECT_EQ(hellos[0], wire::channel_bytes(TOKEN, {}));
    // Answering with the same empty datagram is the welcome that brings the channel up.
    ASSERT_TRUE(server_udp.reply(wire::channel_bytes(TOKEN, {})));
    frames_until([] { return cltchannel_up(); });
    ASSERT_TRUE(cltchannel_up());

    clt_out_player(vec3{4.0f, 2.52f, 0.0f}, quat{0, 0, 0, 1});
    const auto sent = server_udp.receive_from(std::chrono::milliseconds(200));
    // Once the channel is up, the local state goes by datagram only, with the client's pid 2 and x
    // 4.
    EXPECT_EQ(wire::states_in(sent, TOKEN), (std::vector<std::pair<int, float>>{{2, 4.0f}}));
    net_test::raw_read(&s.conn);
    // The raw_read here must find no player bundle on TCP, so the state was not sent both ways.
    EXPECT_EQ(wire::count_bundles(s.conn.got, 2, PROT_PLAYER), 0) << "also over TCP";

    const auto state = [](float x) {
        return wire::player(1, vec3{x, 2.52f, 0.0f}, quat{0, 0, 0, 1});
    };
    const auto settle = [] {
        int frames = 0;
        frames_until([&] { return ++frames == 20; });
    };
    ASSERT_TRUE(server_udp.reply(wire::channel_bytes(TOKEN, {{5, state(5.0f)}})));
    settle();
    EXPECT_EQ(figure_x(1), 5.0f);
    // An older one, a doubled one, and one over TCP just after: none moves the figure back.
    ASSERT_TRUE(server_udp.reply(wire::channel_bytes(TOKEN, {{3, state(3.0f)}})));
    ASSERT_TRUE(server_udp.reply(wire::channel_bytes(TOKEN, {{5, state(9.0f)}})));
    ASSERT_TRUE(net_test::raw_send(&s.conn, state(7.0f)));
    settle();
    EXPECT_EQ(figure_x(1), 5.0f);
    // A datagram with another token, or from another socket, is nobody's.
    net_test::udp_peer stranger;
    ASSERT_TRUE(server_udp.reply(wire::channel_bytes(TOKEN + 1, {{8, state(8.0f)}})));
    // The stranger replies to the client's address from a socket of its own, so the token is right
    // but the sender is not the server's socket.
    sockaddr_in client = server_udp.last_from;
    stranger.last_from = client;
    ASSERT_TRUE(stranger.reply(wire::channel_bytes(TOKEN, {{8, state(8.0f)}})));
    settle();
    EXPECT_EQ(figure_x(1), 5.0f);
    // Sequence 6 is newer than 5 and comes from the right socket with the right token, so it moves
    // the figure.
    ASSERT_TRUE(server_udp.reply(wire::channel_bytes(TOKEN, {{6, state(6.0f)}})));
    settle();
    output.finish();
    EXPECT_EQ(figure_x(1), 6.0f);
}

// No welcome within two seconds: the client says so once, tells the server, and its states
// stay on TCP.
TEST_F(CltTest, WithNoWelcomeStatesStayOnTcpAndTheServerIsTold) {
    fake_server s;
    connect(&s, wire::cat({wire::identity(2, 0), wire::info(2, 0)}));
    ASSERT_TRUE(net_test::raw_send(&s.conn, wire::udp_offer(TOKEN)));
    captured_output output;
    const auto start = std::chrono::steady_clock::now();
    // Runs client frames for 2.3 seconds, past the two seconds the client waits for a welcome.
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2300)) {
        clt_listen();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    clt_out_player(vec3{4.0f, 2.52f, 0.0f}, quat{0, 0, 0, 1});
    output.finish();
    // With no welcome the channel never comes up; the message is said exactly once however many
    // frames ran.
    EXPECT_FALSE(cltchannel_up());
    EXPECT_EQ(count_of(output.out, "UDP datagrams do not get through to the server: player states "
                                   "stay on TCP."),
              1)
        << output.out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (wire::count_bundles(s.conn.got, 2, PROT_PLAYER) == 0 &&
           std::chrono::steady_clock::now() < until) {
        net_test::raw_read(&s.conn);
    }
    // The server hears one decline, and the state sent after it goes over TCP.
    EXPECT_EQ(wire::count_bundles(s.conn.got, 2, PROT_UDP_DECLINE), 1) << hex(s.conn.got);
    EXPECT_EQ(wire::count_bundles(s.conn.got, 2, PROT_PLAYER), 1) << hex(s.conn.got);
}

TEST_F(CltTest, AfterTheServerClosesRetryGetsANewIdentity) {
    int port = 0;
    {
        fake_server first;
        port = first.port;
        connect(&first, wire::cat({wire::identity(1, 1), wire::info(0, 0), wire::info(1, 1)}));
        ASSERT_NE(oplayers_get_player_info(0), nullptr);
        // The fake server drops the connection; the client has to notice it during a frame.
        first.conn.close_now();
        captured_output output;
        frames_until([] { return cltgate_is_open() == 0; });
        output.finish();
        EXPECT_NE(output.out.find("the connection with the server closed\n"), std::string::npos)
            << output.out;
        // Sending with no connection does nothing, and says nothing.
        clt_out_player(vec3{0, 0, 0}, quat{0, 0, 0, 1});
    }
    // The second fake server takes the same port, since clt_reconnect tries the last address
    // again.
    fake_server second(port);
    second.start(greeting::send, wire::cat({wire::identity(3, 0), wire::info(0, 0)}));
    captured_output output;
    // Retrying replaces the old identity with pid 3 and team 0 and makes pid 0's figure again from
    // the new greeting.
    EXPECT_EQ(clt_reconnect(), 0);
    second.finish();
    output.finish();
    EXPECT_EQ(clt_get_pid(), 3);
    EXPECT_EQ(clt_get_team(), 0);
    EXPECT_EQ(cltgate_is_open(), 1);
    ASSERT_NE(oplayers_get_player_info(0), nullptr) << output.out << output.err;
    EXPECT_NE(output.out.find("your player pid is: 3 and team is: 0\n"), std::string::npos);
}

TEST_F(CltTest, TheNameFollowsEachNewIdentityUnlessThePlayerChoseOne) {
    struct name_case {
        const char* what;
        // A null chosen name means the client's default name is used.
        const char* chosen; // null: no name chosen
        const char* after_failure;
        const char* after_retry;
    };
    const name_case cases[] = {
        {"no name chosen", nullptr, "player", "player 4"},
        {"a chosen name", "zed", "zed", "zed"},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case resets the world, the role and the name itself, since it runs two connections
        // inside one test.
        net_test::reset_world();
        clt_set_role(CLT_ROLE_CLIENT);
        clt_forget_name();
        if (c.chosen != nullptr) {
            clt_set_name(c.chosen);
        }
        // Nobody listens yet: the first connection fails.
        const int port = net_test::free_port();
        captured_output quiet;
        clt_connect("127.0.0.1", std::to_string(port).c_str());
        // After a failed connection the name is "player" when none was chosen, or the chosen one.
        EXPECT_STREQ(clt_get_name(), c.after_failure);
        // Then a server runs there, and the retry is greeted with pid 4.
        fake_server server(port);
        server.start(greeting::send, wire::cat({wire::identity(4, 0), wire::info(0, 0)}));
        EXPECT_EQ(clt_reconnect(), 0);
        server.finish();
        quiet.finish();
        ASSERT_EQ(clt_get_pid(), 4) << quiet.out << quiet.err;
        // With pid 4 the default name becomes "player 4", while a chosen name stays as chosen.
        EXPECT_STREQ(clt_get_name(), c.after_retry);
        cltgate_close();
    }
    // Leaves the name at "player" for the tests that follow.
    clt_set_name("player");
}

TEST(CltReconnect, OutsideClientModeChangesNothing) {
    clt_set_role(CLT_ROLE_NONE);
    captured_output output;
    // Outside the client role, reconnecting is refused with -1 and a console error.
    EXPECT_EQ(clt_reconnect(), -1);
    output.finish();
    EXPECT_EQ(output.err, "You must be a client to use this command.\n");
    // Empties the console so this test's output does not reach later ones.
    net_test::drain_console();
}

} // namespace
