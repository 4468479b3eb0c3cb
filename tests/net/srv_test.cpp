#include "net/srv.h"

#include "core/tick.h"

#include "net/channel.h"
#include "net/channel_wire.h"
#include "net/clt.h"
#include "net/fair.h"
#include "net/guard.h"
#include "net/match.h"
#include "net/net_world.h"
#include "net/oplayers.h"
#include "net/roster.h"
#include "net/server_kind.h"
#include "net/srvgate.h"
#include "net/udp.h"
#include "rules/world.h"
#include "support/capture.h"
#include "support/gl_context.h"
#include "support/projectiles.h"
#include "support/render_state.h"
#include "world/prop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <sys/socket.h>

namespace {

using fixture::captured_output;
using net_test::hex;
using net_test::raw_peer;
using wire::bytes;
using wire::channel_bytes;
using wire::states_in;

constexpr quat FACING{0.0f, 0.0f, 0.0f, 1.0f};

int count_of(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++n;
    }
    return n;
}

using net_test::kind_name;
using net_test::server_kind;

// True when the server knows the pid as a player.
bool known(int pid) {
    return roster_team_of(pid) >= 0;
}

// The real server functions on an ephemeral loopback port, pumped by the test as the loop
// would, against raw TCP clients.
class SrvTest : public ::testing::TestWithParam<server_kind> {
  protected:
    void SetUp() override {
        REQUIRE_GL();
        fixture::init_render_state();
        net_test::reset_world();
        captured_output quiet;
        if (plays()) {
            clt_set_role(CLT_ROLE_SERVER);
            ASSERT_EQ(clt_serve("0"), 0);
        } else {
            roster_init(false);
            srv_set_hooks(srv_hooks{});
            ASSERT_EQ(srv_create("0"), 0);
        }
        port = srvgate_port();
        ASSERT_GT(port, 0);
    }
    void TearDown() override {
        srvgate_close();
        net_test::reset_world();
        guard_set_limits(GUARD_DEFAULT_LIMITS);
        srvgate_set_timeouts(SRVGATE_DEFAULT_TIMEOUTS);
        srvgate_set_byte_budget(SRVGATE_BYTES_PER_SECOND, SRVGATE_BYTE_BURST);
    }

    // Connects a raw client and runs frames until its greeting is in.
    raw_peer* join() {
        peers.push_back(std::make_unique<raw_peer>());
        raw_peer* p = peers.back().get();
        EXPECT_TRUE(net_test::raw_connect(p, port));
        frames_until([&] {
            net_test::raw_read(p);
            return p->got.size() >= static_cast<std::size_t>(PROT_IDENTITY_SIZE);
        });
        return p;
    }

    // Frames (each polls the server) until done() or about two seconds.
    template <class F> bool frames_until(F done) {
        for (int i = 0; i < 400; ++i) {
            srv_listen();
            if (done()) {
                return true;
            }
        }
        return false;
    }

    // A few frames, then everything each peer has received since last cleared.
    void settle(int frames = 10) {
        for (int i = 0; i < frames; ++i) {
            srv_listen();
        }
        for (auto& p : peers) {
            if (p->fd >= 0) {
                net_test::raw_read(p.get());
            }
        }
    }

    void clear_received() {
        settle();
        for (auto& p : peers) {
            p->got.clear();
        }
    }

    static bool plays() { return GetParam() == server_kind::game; }
    // The team of the n-th client to join an empty server: the game's server is in team 0.
    static int team_of_nth(int n) { return (n + (plays() ? 0 : 1)) % 2; }

    int port = -1;
    std::vector<std::unique_ptr<raw_peer>> peers;
};

TEST_P(SrvTest, TheFirstTwoClientsAreGreetedInOrder) {
    // The identity, everybody who plays (the game's server as pid 0 in team 0; a dedicated
    // server is nobody), then the newcomer's info, which goes to everybody.
    // After the greeting, the names chosen so far: the game server's own player's.
    const bytes server_info = plays() ? wire::info(0, 0) : bytes{};
    const bytes server_name = plays() ? wire::player_name(0, srv_name_of(0)) : bytes{};
    const int t1 = team_of_nth(1);
    const int t2 = team_of_nth(2);
    raw_peer* a = join();
    settle();
    // Last, the offer of the datagram channel, which a peer built without it ignores.
    ASSERT_EQ(wire::count_bundles(a->got, static_cast<int>(wire::SRV), PROT_UDP_OFFER), 1);
    EXPECT_EQ(wire::without_pings(a->got),
              wire::cat({wire::identity(1, t1), server_info, wire::info(1, t1), wire::info(1, t1),
                         server_name}))
        << hex(a->got);
    a->got.clear();

    raw_peer* b = join();
    settle();
    EXPECT_EQ(wire::without_pings(b->got),
              wire::cat({wire::identity(2, t2), server_info, wire::info(1, t1), wire::info(2, t2),
                         wire::info(2, t2), server_name}))
        << hex(b->got);
    EXPECT_EQ(a->got, wire::info(2, t2)) << hex(a->got);
    if (!plays()) {
        EXPECT_EQ(oplayers_get_player_info(1), nullptr) << "a dedicated server makes no figures";
        return;
    }

    // Each joined player is a prop of the remote-player model in its team's colour.
    const oplayer* one = oplayers_get_player_info(1);
    const oplayer* two = oplayers_get_player_info(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_STREQ(one->prop->name.data(), "ENT_OPLAYER");
    EXPECT_EQ(one->prop->type, PROP_TYPE_OPLAYER);
    EXPECT_FLOAT_EQ(one->prop->color.x, 99.0f / 255.0f);
    EXPECT_FLOAT_EQ(one->prop->color.z, 249.0f / 255.0f);
    EXPECT_FLOAT_EQ(two->prop->color.x, 252.0f / 255.0f);
    EXPECT_FLOAT_EQ(two->prop->color.z, 54.0f / 255.0f);
    // One model for every remote player.
    EXPECT_EQ(one->prop->model, two->prop->model);
}

// Connections that arrive together are accepted in one poll: each still reads its own identity
// first, then the greeting, whatever the others' greetings sent to everybody.
TEST_P(SrvTest, ClientsAcceptedInOnePollEachReadTheirIdentityFirst) {
    constexpr int TOGETHER = 3;
    for (int i = 0; i < TOGETHER; ++i) {
        peers.push_back(std::make_unique<raw_peer>());
        ASSERT_TRUE(net_test::raw_connect(peers.back().get(), port));
    }
    // Every connection waits in the listener's queue before the one poll that takes them.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    srv_listen(0);
    settle();
    for (int i = 0; i < TOGETHER; ++i) {
        const int pid = i + 1;
        const bytes& got = peers[static_cast<std::size_t>(i)]->got;
        ASSERT_GE(got.size(), static_cast<std::size_t>(PROT_IDENTITY_SIZE)) << pid;
        EXPECT_EQ(bytes(got.begin(), got.begin() + PROT_IDENTITY_SIZE),
                  wire::identity(pid, team_of_nth(pid)))
            << "connection " << pid << ": " << hex(got);
    }
}

TEST_P(SrvTest, BundlesAreAppliedAndPassedOnToTheOthersOnly) {
    raw_peer* a = join();
    raw_peer* b = join();
    raw_peer* c = join();
    clear_received();

    const bytes state = wire::player(1, vec3{4, 5, 6}, FACING);
    ASSERT_TRUE(net_test::raw_send(a, state));
    settle();
    EXPECT_EQ(b->got, state) << hex(b->got);
    EXPECT_EQ(c->got, state) << hex(c->got);
    EXPECT_TRUE(a->got.empty()) << "sent back to its sender: " << hex(a->got);
    if (plays()) {
        EXPECT_FLOAT_EQ(oplayers_get_player_info(1)->prop->position.y, 5.0f);
    }

    // Several bundles in one write pass on as the same bytes; the rocket flies here too.
    clear_received();
    const bytes several = wire::cat({wire::player(2, vec3{1, 1, 1}, FACING),
                                     wire::rocket(2, vec3{1, 3, 1}, vec3{0, 0, 1}, 1.2f),
                                     wire::message(2, "player 2: gg")});
    const std::size_t rockets_before = live_projectiles().size();
    captured_output chat;
    ASSERT_TRUE(net_test::raw_send(b, several));
    settle();
    chat.finish();
    EXPECT_EQ(a->got, several) << hex(a->got);
    EXPECT_EQ(c->got, several) << hex(c->got);
    EXPECT_TRUE(b->got.empty());
    if (!plays()) {
        EXPECT_EQ(live_projectiles().size(), rockets_before) << "a dedicated server has no world";
        EXPECT_EQ(chat.out.find("player 2: gg"), std::string::npos) << chat.out;
        return;
    }
    ASSERT_EQ(live_projectiles().size(), rockets_before + 1);
    EXPECT_EQ(live_projectiles().back()->owner, 2);
    EXPECT_NE(chat.out.find("player 2: gg\n"), std::string::npos);
}

TEST_P(SrvTest, ABundleCutByTheNetworkIsPassedOnWhole) {
    raw_peer* a = join();
    raw_peer* b = join();
    clear_received();
    const bytes state = wire::player(1, vec3{7, 8, 9}, FACING);
    for (std::size_t i = 0; i < state.size(); i += 7) {
        const std::size_t end = std::min(state.size(), i + 7);
        ASSERT_TRUE(net_test::raw_send(a, bytes(state.begin() + i, state.begin() + end)));
        settle(2);
    }
    settle();
    EXPECT_EQ(b->got, state) << hex(b->got);
}

TEST_P(SrvTest, DeparturesAreAnnouncedAndPidsReusedWithTheTeamChoice) {
    raw_peer* a = join(); // pid 1
    raw_peer* b = join(); // pid 2
    raw_peer* c = join(); // pid 3
    clear_received();

    captured_output output;
    a->close_now();
    settle();
    EXPECT_EQ(b->got, wire::quit(1)) << hex(b->got);
    EXPECT_EQ(c->got, wire::quit(1)) << hex(c->got);
    EXPECT_FALSE(known(1));

    // A reset is a departure as well.
    clear_received();
    c->reset_now();
    settle();
    output.finish();
    EXPECT_EQ(b->got, wire::quit(3)) << hex(b->got);
    EXPECT_NE(output.out.find("127.0.0.1 disconnected\n"), std::string::npos) << output.out;
    // The game's server shows the departures to its player.
    EXPECT_EQ(output.out.find("player 1 quit.\n") != std::string::npos, plays()) << output.out;
    EXPECT_EQ(output.out.find("player 3 quit.\n") != std::string::npos, plays()) << output.out;
    // A reset, with the system's reason.
    EXPECT_NE(output.out.find("Error: received from 127.0.0.1, disconnecting: Connection reset by "
                              "peer\n"),
              std::string::npos)
        << output.out;

    // Pid 2 is left, in the second team to fill. The game's server: it and pid 2 in team 0
    // against nobody, so pid 1 comes back in team 1, and the next one too (2 against 1). The
    // dedicated server: pid 2 alone in team 1, so pid 1 comes back in team 0, and the next one
    // too (a tie goes to team 0).
    const int comeback = plays() ? 1 : 0;
    clear_received();
    raw_peer* d = join();
    settle();
    ASSERT_GE(d->got.size(), 20u);
    EXPECT_EQ(bytes(d->got.begin(), d->got.begin() + 20), wire::identity(1, comeback));
    EXPECT_EQ(b->got, wire::info(1, comeback));
    raw_peer* e = join();
    settle();
    EXPECT_EQ(bytes(e->got.begin(), e->got.begin() + 20), wire::identity(3, comeback));
}

TEST_P(SrvTest, ATwentiethConnectionIsRefusedAndTheOthersNoticeNothing) {
    for (int i = 0; i < 19; ++i) {
        join();
    }
    ASSERT_TRUE(known(19));
    clear_received();

    captured_output output;
    raw_peer extra;
    ASSERT_TRUE(net_test::raw_connect(&extra, port));
    bool closed = false;
    for (int i = 0; i < 200 && !closed; ++i) {
        srv_listen();
        closed = !net_test::raw_read(&extra);
    }
    settle();
    output.finish();
    EXPECT_TRUE(closed) << "the extra client is left waiting";
    EXPECT_TRUE(extra.got.empty()) << hex(extra.got);
    EXPECT_EQ(count_of(output.err, "Error: refused the connection from 127.0.0.1: the server is "
                                   "full\n"),
              1)
        << output.err;
    for (auto& p : peers) {
        EXPECT_TRUE(p->got.empty()) << hex(p->got);
    }

    // They still play: a state from pid 19 reaches pid 1.
    const bytes state = wire::player(19, vec3{1, 2, 3}, FACING);
    ASSERT_TRUE(net_test::raw_send(peers[18].get(), state));
    settle();
    EXPECT_EQ(peers[0]->got, state);
}

TEST_P(SrvTest, HostileBundlesAreDroppedAndHonestOnesStillPass) {
    raw_peer* evil = join();  // pid 1
    raw_peer* b = join();     // pid 2
    raw_peer* watch = join(); // pid 3
    clear_received();

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(99);
    bytes noise(4000);
    for (auto& x : noise) {
        x = static_cast<uint8_t>(rng());
    }
    bytes no_zero = wire::message(1, std::string(60, 'z'));
    std::fill(no_zero.begin() + 13, no_zero.begin() + 76, 'z');
    const struct {
        const char* name;
        bytes payload;
    } cases[] = {
        {"random bytes", noise},
        {"a state claiming another pid", wire::player(2, vec3{0, 0, 0}, FACING)},
        {"a rocket from another pid", wire::rocket(3, vec3{0, 0, 0}, vec3{1, 0, 0}, 1.2f)},
        {"a forged quit notice", wire::quit(2)},
        {"a quit notice in its own name", wire::words({wire::S, 1, 13, 2, wire::E})},
        {"a forged player info", wire::info(7, 1)},
        {"an identity", wire::identity(5, 0)},
        {"NaN in a state", wire::player(1, vec3{nan, 0, 0}, FACING)},
        {"infinity in a rocket", wire::rocket(1, vec3{0, 0, 0}, vec3{inf, 0, 0}, 1.2f)},
        {"NaN speed", wire::rocket(1, vec3{0, 0, 0}, vec3{1, 0, 0}, nan)},
        {"chat with no zero byte in its field", no_zero},
        {"a sender out of range", wire::player(25, vec3{0, 0, 0}, FACING)},
        {"a negative sender", wire::player(-1, vec3{0, 0, 0}, FACING)},
        {"kind 11", wire::words({wire::S, 1, 11, 0, wire::E})},
        {"a state cut short", wire::words({wire::S, 1, 10, 0, wire::E})},
        // What only a refereeing server composes, forged in the sender's own name.
        {"a forged referee notice", wire::words({wire::S, 1, 18, wire::E})},
        {"a forged health", wire::words({wire::S, 1, 19, 1, 100, wire::E})},
        {"a forged death", wire::words({wire::S, 1, 20, 1, 2, wire::E})},
        {"a forged score", wire::words({wire::S, 1, 22, 1, 99, 0, 5, wire::E})},
        {"a forged match state", wire::words({wire::S, 1, 23, 20, 0, 60, 20, wire::E})},
        {"a forged match over", wire::words({wire::S, 1, 24, 0, 20, 0, wire::E})},
        {"a forged match start", wire::words({wire::S, 1, 25, wire::E})},
        {"a forged ping", wire::words({wire::S, 1, 26, 7, wire::E})},
        {"a forged hit", wire::words({wire::S, 1, 28, 1, 2, wire::E})},
        {"a forged channel offer", wire::words({wire::S, 1, 29, 7, wire::E})},
    };
    const std::size_t rockets_before = live_projectiles().size();
    captured_output output;
    for (const auto& c : cases) {
        ASSERT_TRUE(net_test::raw_send(evil, c.payload)) << c.name;
        const bytes honest = wire::player(1, vec3{1, 2, 3}, FACING);
        ASSERT_TRUE(net_test::raw_send(evil, honest)) << c.name;
        settle();
        EXPECT_EQ(b->got, honest) << c.name << ": " << hex(b->got);
        EXPECT_EQ(watch->got, honest) << c.name << ": " << hex(watch->got);
        b->got.clear();
        watch->got.clear();
    }
    output.finish();
    // A line a second at most, the rest counted into the next: the cases take about a second.
    EXPECT_GE(count_of(output.err, "sent bundles a client may not send"), 1) << output.err;
    EXPECT_LE(count_of(output.err, "sent bundles a client may not send"), 2) << output.err;
    EXPECT_EQ(live_projectiles().size(), rockets_before) << "a refused rocket flies";
    EXPECT_TRUE(known(2)) << "a forged quit notice removed pid 2";
    EXPECT_FALSE(known(7));
    if (plays()) {
        EXPECT_TRUE(std::isfinite(oplayers_get_player_info(1)->prop->position.x));
    }

    // The server serves on: pid 2 still reaches pid 1.
    const bytes from_b = wire::message(2, "player 2: still here");
    ASSERT_TRUE(net_test::raw_send(b, from_b));
    settle();
    EXPECT_EQ(evil->got, from_b);
}

TEST_P(SrvTest, AClientThatNeverReadsIsDroppedWithoutSlowingTheOthers) {
    // The volume that fills a connection's queue is no player's: the budgets are widened.
    fair_set_rules(fair_rules{1, 1000000});
    srvgate_set_byte_budget(1 << 30, 1 << 30);
    raw_peer* a = join();
    raw_peer* b = join();
    peers.push_back(std::make_unique<raw_peer>());
    raw_peer* deaf = peers.back().get();
    ASSERT_TRUE(net_test::raw_connect(deaf, port, 4096));
    settle();
    clear_received();

    // Ticks of 19 players' worth of states.
    bytes batch;
    for (int i = 0; i < 19; ++i) {
        const bytes s = wire::player(1, vec3{static_cast<float>(i), 0, 0}, FACING);
        batch.insert(batch.end(), s.begin(), s.end());
    }
    captured_output output;
    std::size_t expected = 0;
    bool dropped = false;
    for (int tick = 0; tick < 4000 && !dropped; ++tick) {
        ASSERT_TRUE(net_test::raw_send(a, batch));
        expected += batch.size();
        srv_listen();
        net_test::raw_read(b);
        dropped = !known(3);
    }
    settle();
    output.finish();
    fair_set_rules(FAIR_DEFAULT_RULES);
    srvgate_set_byte_budget(SRVGATE_BYTES_PER_SECOND, SRVGATE_BYTE_BURST);
    EXPECT_TRUE(dropped) << "the connection that never reads is kept";
    EXPECT_NE(output.err.find("Error: 127.0.0.1 does not read what it is sent, disconnecting\n"),
              std::string::npos)
        << output.err;
    // Everything a sent reached b, and then the quit notice of the deaf one.
    ASSERT_EQ(b->got.size(), expected + 20);
    EXPECT_EQ(bytes(b->got.end() - 20, b->got.end()), wire::quit(3));
}

// The occurrences a bounded log tells: one per line, plus each line's "(and N more)".
long long told_by(const std::string& log, const std::string& text) {
    long long total = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++total;
        const auto line_end = log.find('\n', at);
        const std::string line = log.substr(at, line_end - at);
        const auto more = line.find("(and ");
        if (more != std::string::npos) {
            std::string digits;
            for (char ch : line.substr(more + 5)) {
                if (ch >= '0' && ch <= '9') {
                    digits += ch;
                } else if (ch != ',') {
                    break;
                }
            }
            total += std::stoll(digits);
        }
    }
    return total;
}

// A flood is read no faster than the byte budget lets it: the rest waits in the flooder's own
// socket (its TCP window closes), what is read prints a bounded number of lines, and the
// flooder's own later bundles wait behind its flood.
TEST_P(SrvTest, AFloodIsReadAtTheByteBudgetAndPrintsABoundedNumberOfLines) {
    raw_peer* flooder = join();
    raw_peer* b = join();
    clear_received();
    captured_output output;
    // 64 KiB of start marks, every one a bundle with no end, then an honest state: the budget
    // takes 32 KiB at once and 16 KiB a second, so the state waits about two seconds.
    bytes flood;
    for (int i = 0; i < 16384; ++i) {
        wire::append_word(&flood, wire::S);
    }
    const bytes honest = wire::player(1, vec3{1, 2, 3}, FACING);
    flood.insert(flood.end(), honest.begin(), honest.end());
    std::thread sender([&] { net_test::raw_send(flooder, flood); });
    const auto start = std::chrono::steady_clock::now();
    auto run_for = [&](int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            srv_listen(5);
            net_test::raw_read(b);
        }
    };
    run_for(1000);
    EXPECT_EQ(wire::count_bundles(b->got, 1, PROT_PLAYER), 0)
        << "the flood was read faster than the budget";
    const auto give_up = start + std::chrono::seconds(5);
    while (wire::count_bundles(b->got, 1, PROT_PLAYER) == 0 &&
           std::chrono::steady_clock::now() < give_up) {
        run_for(50);
    }
    sender.join();
    EXPECT_EQ(wire::count_bundles(b->got, 1, PROT_PLAYER), 1) << "the state behind the flood";
    EXPECT_TRUE(known(1)) << "two seconds over the budget is not yet enough to be dropped";
    run_for(1100); // what was held back is told within a second
    output.finish();
    int lines = 0;
    for (auto at = output.err.find(PROT_INCOMPLETE_TEXT); at != std::string::npos;
         at = output.err.find(PROT_INCOMPLETE_TEXT, at + 1)) {
        ++lines;
    }
    EXPECT_GE(lines, 1);
    EXPECT_LE(lines, 6) << "at most one a second, and the held ones";
    // Each start mark is told once (a read that ends inside a word may count one mark twice).
    EXPECT_GE(told_by(output.err, PROT_INCOMPLETE_TEXT), 16384) << output.err;
    EXPECT_LE(told_by(output.err, PROT_INCOMPLETE_TEXT), 16384 + 64) << output.err;
    EXPECT_GE(told_by(output.err, "sends more bytes than a player does; read more slowly"), 1)
        << output.err;
}

TEST_P(SrvTest, RocketsStartWhereTheirShooterIsAtTheGamesRate) {
    raw_peer* a = join(); // pid 1
    raw_peer* b = join();
    clear_received();
    const vec3 feet{10, 0, 10};
    const vec3 eye{10, 2, 10};
    const vec3 ahead{0, 0, -1};
    struct shot {
        const char* what;
        bool state_first; // the shooter's state goes before it
        vec3 start;
        int wait_before_ms; // after the shot before it
        bool relayed;
    } const shots[] = {
        // Held for a state that never comes, and refused once 100 ms have passed.
        {"with no state known yet", false, eye, 0, false},
        {"from the eye", true, eye, 150, true},
        // The link may have held the first back: the second of two at once passes.
        {"a second at once", false, eye, 0, true},
        {"a third within the same 500 ms", false, eye, 0, false},
        {"from 283 units away", true, vec3{283, 2, 10}, 600, false},
        {"from a tick's step of a rocket jump away", false, vec3{12, 4, 12}, 0, true},
    };
    captured_output output;
    for (const shot& s : shots) {
        SCOPED_TRACE(s.what);
        if (s.wait_before_ms > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(s.wait_before_ms));
        }
        if (s.state_first) {
            ASSERT_TRUE(net_test::raw_send(a, wire::player(1, feet, FACING)));
        }
        ASSERT_TRUE(net_test::raw_send(a, wire::rocket(1, s.start, ahead, 1.2f)));
        b->got.clear();
        settle();
        EXPECT_EQ(wire::count_bundles(b->got, 1, PROT_ROCKET), s.relayed ? 1 : 0) << hex(b->got);
    }
    output.finish();
    EXPECT_NE(output.err.find("fired a rocket away from where it stands; refused"),
              std::string::npos)
        << output.err;
    EXPECT_NE(output.err.find("fired faster than one rocket every 500 ms; refused"),
              std::string::npos)
        << output.err;
}

// A game fires between two of its states: a player placed in between (a respawn, a new
// connection) fires from the new place before the state that tells it. Such a rocket waits
// for the shooter's next state; one far from both states is still refused.
TEST_P(SrvTest, ARocketFromANewPlaceWaitsForTheStateThatTellsIt) {
    const vec3 old_feet{10, 0, 10};
    const vec3 new_feet{0, 50, 0};
    const vec3 new_eye{0, 52, 0};
    const vec3 ahead{0, 0, -1};
    struct held_case {
        const char* what;
        bool old_state;  // a state at the old place goes first
        vec3 start;      // where the rocket starts
        int wait_ms;     // before the next state
        bool next_state; // then the state of the new place
        bool relayed;
    } const cases[] = {
        {"from the new place's eye, then its state", true, new_eye, 0, true, true},
        {"the first of a connection, then its state", false, new_eye, 0, true, true},
        {"its state 60 ms later", true, new_eye, 60, true, true},
        {"far from both states", true, vec3{300, 2, 300}, 0, true, false},
        {"no state within 100 ms", true, new_eye, 250, false, false},
        {"its state too late", true, new_eye, 250, true, false},
    };
    raw_peer* b = join(); // pid 1
    int shooter_pid = 1;
    int refused = 0;
    captured_output output;
    for (const held_case& c : cases) {
        SCOPED_TRACE(c.what);
        raw_peer* shooter = join();
        ++shooter_pid;
        ASSERT_TRUE(known(shooter_pid));
        clear_received();
        const bytes told = wire::player(shooter_pid, new_feet, FACING);
        if (c.old_state) {
            ASSERT_TRUE(net_test::raw_send(shooter, wire::player(shooter_pid, old_feet, FACING)));
            settle();
        }
        ASSERT_TRUE(net_test::raw_send(shooter, wire::rocket(shooter_pid, c.start, ahead, 1.2f)));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.wait_ms);
        while (std::chrono::steady_clock::now() < until) {
            srv_listen(1);
        }
        if (c.next_state) {
            ASSERT_TRUE(net_test::raw_send(shooter, told));
        }
        settle(30);
        EXPECT_EQ(wire::count_bundles(b->got, shooter_pid, PROT_ROCKET), c.relayed ? 1 : 0)
            << hex(b->got);
        refused += c.relayed ? 0 : 1;
        if (c.relayed) {
            // The others learn the new place before the rocket fired from it.
            const bytes tail = wire::cat({told, wire::rocket(shooter_pid, c.start, ahead, 1.2f)});
            ASSERT_GE(b->got.size(), tail.size());
            EXPECT_EQ(bytes(b->got.end() - static_cast<long>(tail.size()), b->got.end()), tail)
                << hex(b->got);
        }
    }
    // The lines of one address are told at most once a second, the rest counted into the next.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    settle();
    output.finish();
    EXPECT_EQ(told_by(output.err, "fired a rocket away from where it stands; refused"), refused)
        << output.err;
}

TEST_P(SrvTest, FloodsOfStatesAndChatAreThrottledAndHonestPlayersStillPass) {
    raw_peer* flooder = join(); // pid 1
    raw_peer* honest = join();  // pid 2
    raw_peer* b = join();
    clear_received();
    captured_output output;
    // For a second: 10,000 states and 1,000 chat lines from pid 1, while pid 2 sends a state
    // a tick.
    const auto start = std::chrono::steady_clock::now();
    int honest_sent = 0;
    for (int tick = 0; tick < 62; ++tick) {
        bytes burst;
        for (int i = 0; i < 161; ++i) {
            const bytes st = wire::player(1, vec3{static_cast<float>(i), 0, 0}, FACING);
            burst.insert(burst.end(), st.begin(), st.end());
        }
        for (int i = 0; i < 16; ++i) {
            const bytes line = wire::message(1, "player 1: spam");
            burst.insert(burst.end(), line.begin(), line.end());
        }
        ASSERT_TRUE(net_test::raw_send(flooder, burst));
        ASSERT_TRUE(net_test::raw_send(honest, wire::player(2, vec3{1, 2, 3}, FACING)));
        ++honest_sent;
        const auto next = start + std::chrono::milliseconds(16 * (tick + 1));
        while (std::chrono::steady_clock::now() < next) {
            srv_listen(1);
            net_test::raw_read(b);
        }
    }
    settle();
    output.finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At most a state a tick and the burst; at most four lines a second and eight at once.
    EXPECT_LE(wire::count_bundles(b->got, 1, PROT_PLAYER), static_cast<int>(seconds * 62.5) + 33);
    EXPECT_GT(wire::count_bundles(b->got, 1, PROT_PLAYER), 32) << "an honest rate was refused too";
    EXPECT_LE(wire::count_bundles(b->got, 1, PROT_MESSAGE), static_cast<int>(seconds * 4) + 9);
    EXPECT_EQ(wire::count_bundles(b->got, 2, PROT_PLAYER), honest_sent)
        << "the honest player was cut";
    EXPECT_NE(output.err.find("sent more player states than one a tick; dropped"),
              std::string::npos);
    EXPECT_NE(output.err.find("chats faster than a person types; dropped"), std::string::npos);
    EXPECT_TRUE(known(1)) << "one second over the budget is not yet enough to be dropped";
}

TEST_P(SrvTest, AClientThatKeepsFloodingIsDroppedWithOneLine) {
    raw_peer* flooder = join(); // pid 1
    raw_peer* b = join();
    clear_received();
    captured_output output;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bytes burst;
    for (int i = 0; i < 100; ++i) {
        const bytes st = wire::player(1, vec3{0, 0, 0}, FACING);
        burst.insert(burst.end(), st.begin(), st.end());
    }
    while (known(1) && std::chrono::steady_clock::now() < give_up) {
        net_test::raw_send(flooder, burst);
        srv_listen(20);
        net_test::raw_read(b);
    }
    settle();
    output.finish();
    EXPECT_FALSE(known(1)) << "the flooder is kept";
    EXPECT_EQ(count_of(output.err, "Error: 127.0.0.1 (player 1) keeps sending more than a player "
                                   "can, disconnecting\n"),
              1)
        << output.err;
    EXPECT_EQ(bytes(b->got.end() - 20, b->got.end()), wire::quit(1)) << "the others are told";
}

// Runs the server for ms of real time, reading what each peer received.
void serve_for(int ms, std::initializer_list<raw_peer*> readers = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        srv_listen(5);
        for (raw_peer* p : readers) {
            net_test::raw_read(p);
        }
    }
}

// The pid an identity gives, or -1 while none has come.
int identity_pid(const bytes& got) {
    if (got.size() < static_cast<std::size_t>(PROT_IDENTITY_SIZE)) {
        return -1;
    }
    return prot_read_word(got.data(), 2);
}

// Strangers that hold every slot and send nothing whole are closed by the timeouts: those that
// trickle a bundle a byte a second after 5 s, those that stay silent after 15 s, and an
// honest newcomer who kept trying gets a slot.
TEST_P(SrvTest, StrangersHoldingEverySlotAreClosedAndAnHonestPlayerGetsIn) {
    std::vector<std::unique_ptr<raw_peer>> strangers;
    for (int i = 0; i < 19; ++i) {
        strangers.push_back(std::make_unique<raw_peer>());
        ASSERT_TRUE(net_test::raw_connect(strangers.back().get(), port));
        serve_for(10);
    }
    serve_for(200);
    ASSERT_TRUE(known(19));
    const bytes state = wire::player(1, vec3{0, 0, 0}, FACING);
    captured_output output;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<raw_peer> honest;
    double joined_after = -1;
    for (int second = 0; second < 17; ++second) {
        // The first ten send one byte of a state a second; the others nothing.
        for (int i = 0; i < 10; ++i) {
            ::send(strangers[static_cast<std::size_t>(i)]->fd, state.data() + second, 1,
                   MSG_NOSIGNAL);
        }
        if (joined_after < 0) {
            honest = std::make_unique<raw_peer>();
            ASSERT_TRUE(net_test::raw_connect(honest.get(), port));
        }
        serve_for(1000, {honest.get()});
        if (joined_after < 0 && identity_pid(honest->got) > 0) {
            joined_after =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    output.finish();
    ASSERT_GT(joined_after, 0) << output.err;
    EXPECT_LE(joined_after, 16.0);
    EXPECT_GE(joined_after, 4.5) << "the strangers were closed too soon";
    EXPECT_EQ(told_by(output.err, "left a bundle unfinished for 5 s, disconnecting"), 10)
        << output.err;
    EXPECT_EQ(told_by(output.err, "sent no whole bundle within 15 s of connecting"), 9)
        << output.err;
}

// An honest client is never closed by them, whatever the read boundaries: here for 2 s with
// the timeouts shortened to 600, 600 and 200 ms, a state every 16 ms each cut in two.
TEST_P(SrvTest, AClientThatSendsAStateATickIsNeverTimedOut) {
    srvgate_set_timeouts(srvgate_timeouts{600, 600, 200});
    raw_peer* a = join();
    raw_peer* b = join();
    clear_received();
    captured_output output;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
    int sent = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Each state cut in two sends, as a link may deliver it.
        const bytes st = wire::player(1, vec3{static_cast<float>(sent), 0, 0}, FACING);
        net_test::raw_send(a, bytes(st.begin(), st.begin() + 20));
        serve_for(8, {b});
        net_test::raw_send(a, bytes(st.begin() + 20, st.end()));
        serve_for(8, {b});
        if (++sent % 8 == 0) {
            net_test::raw_send(b, wire::player(2, vec3{0, 0, 0}, FACING)); // b plays too
        }
    }
    settle();
    output.finish();
    EXPECT_TRUE(known(1)) << output.err;
    EXPECT_TRUE(known(2)) << output.err;
    EXPECT_EQ(wire::count_bundles(b->got, 1, PROT_PLAYER), sent);
}

// 2,000 connect-and-close cycles from one address: the lines they cause come a few a second of
// each kind, with the counts of those held back, and the connections come at the rate.
TEST_P(SrvTest, AConnectAndCloseLoopPrintsAFewLinesASecond) {
    captured_output output;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
        raw_peer p;
        ASSERT_TRUE(net_test::raw_connect(&p, port));
        p.close_now();
        srv_listen(0);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    serve_for(1200);
    output.finish();
    const std::string all = output.out + output.err;
    for (const char* kind : {"new connection from 127.0.0.1", "refused the connection from",
                             "disconnected", "new player's pid"}) {
        SCOPED_TRACE(kind);
        EXPECT_LE(count_of(all, kind), 2 * (static_cast<int>(seconds) + 3)) << all;
    }
    const long long admitted = told_by(all, "new connection from 127.0.0.1");
    EXPECT_EQ(admitted + told_by(all, "it opens connections too fast"), 2000) << all;
    EXPECT_LE(admitted, GUARD_CONNECT_BURST + GUARD_CONNECTS_PER_SECOND * (seconds + 2));
}

// A flooder closed for flooding comes back at once and is turned away for its cool-down, then
// served; its byte budget is not made new by reconnecting.
TEST_P(SrvTest, AClosedFloodersAddressWaitsItsCoolDown) {
    guard_set_limits(guard_limits{30, 5, 2000, 0});
    srvgate_set_byte_budget(1024, 1024);
    raw_peer* flooder = join();
    join(); // someone the flood would be relayed to
    clear_received();
    captured_output output;
    const bytes junk(4096, 0x41);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (known(1) && std::chrono::steady_clock::now() < give_up) {
        ::send(flooder->fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        srv_listen(20);
    }
    ASSERT_FALSE(known(1)) << "the flooder is kept";
    raw_peer again;
    ASSERT_TRUE(net_test::raw_connect(&again, port));
    serve_for(300, {&again});
    EXPECT_EQ(identity_pid(again.got), -1) << "served during its cool-down";
    std::this_thread::sleep_for(std::chrono::milliseconds(1800));
    raw_peer after;
    ASSERT_TRUE(net_test::raw_connect(&after, port));
    serve_for(300, {&after});
    output.finish();
    EXPECT_EQ(identity_pid(after.got), 1) << output.err;
    EXPECT_NE(output.err.find("Error: 127.0.0.1 (player 1) keeps sending more than a player can, "
                              "disconnecting"),
              std::string::npos)
        << output.err;
    EXPECT_NE(output.err.find("it was closed for flooding a moment ago"), std::string::npos)
        << output.err;
}

// A full server: a newcomer that arrives in the same poll as a departure takes the freed pid.
TEST_P(SrvTest, ANewcomerInThePollOfADepartureTakesTheFreedPid) {
    std::vector<raw_peer*> players;
    for (int pid = 1; pid <= 19; ++pid) {
        players.push_back(join());
    }
    ASSERT_TRUE(known(19));
    clear_received();
    players[4]->close_now(); // pid 5
    raw_peer newcomer;
    ASSERT_TRUE(net_test::raw_connect(&newcomer, port));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    captured_output output;
    srv_listen(0);
    serve_for(200, {&newcomer});
    output.finish();
    EXPECT_EQ(identity_pid(newcomer.got), 5) << output.out << output.err;
    EXPECT_EQ(output.err.find("the server is full"), std::string::npos) << output.err;
}

// One address may be held to a few connections at once.
TEST_P(SrvTest, ACapPerAddressTurnsAwayTheConnectionsBeyondIt) {
    guard_set_limits(guard_limits{30, 5, 10000, 3});
    for (int i = 0; i < 3; ++i) {
        join();
    }
    captured_output output;
    raw_peer fourth;
    ASSERT_TRUE(net_test::raw_connect(&fourth, port));
    serve_for(300, {&fourth});
    output.finish();
    EXPECT_EQ(identity_pid(fourth.got), -1);
    EXPECT_NE(output.err.find("refused the connection from 127.0.0.1: it holds as many connections "
                              "as one address may"),
              std::string::npos)
        << output.err;
    EXPECT_EQ(output.out.find("new connection"), std::string::npos) << "a line of its own";
}

// Names: a client names itself, the server makes the name unique within the match and tells
// everybody; a name that may not be shown is refused; a newcomer learns the names so far.
TEST_P(SrvTest, PingsTimeEachClientsRoundTripAndAnswersGoNoFurther) {
    raw_peer* a = join(); // pid 1
    raw_peer* b = join(); // pid 2
    clear_received();
    srv_tick(TICK_MS);
    settle();
    ASSERT_EQ(wire::count_bundles(a->got, static_cast<int>(wire::SRV), PROT_PING), 1)
        << hex(a->got);
    // The token: the word after the kind.
    const int32_t token = prot_read_word(a->got.data(), 3);
    EXPECT_GT(token, 0);
    EXPECT_LT(token, PROT_START_MARK);
    EXPECT_EQ(srv_round_trip_ms(1), 0) << "no answer yet";
    const auto pong = [](int pid, int32_t t) {
        return wire::words(
            {wire::S, static_cast<uint32_t>(pid), 27, static_cast<uint32_t>(t), wire::E});
    };
    // A wrong token times nothing; the right one, sent 40 ms later, does; a second answer to
    // the same ping changes nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    ASSERT_TRUE(net_test::raw_send(a, pong(1, token + 1)));
    settle();
    EXPECT_EQ(srv_round_trip_ms(1), 0);
    ASSERT_TRUE(net_test::raw_send(a, pong(1, token)));
    settle();
    const int timed = srv_round_trip_ms(1);
    EXPECT_GE(timed, 40);
    EXPECT_LT(timed, 2000);
    ASSERT_TRUE(net_test::raw_send(a, pong(1, token)));
    settle();
    EXPECT_EQ(srv_round_trip_ms(1), timed);
    EXPECT_EQ(srv_round_trip_ms(2), 0) << "player 2 never answered";
    EXPECT_EQ(wire::count_bundles(b->got, 1, PROT_PONG), 0) << "an answer was passed on";
}

// The time limit ends a match by the server's game clock: with one minute, nothing ends before
// 60 s of ticks, and right after it the match is over, a draw at 0 to 0, said once.
TEST_P(SrvTest, TheTimeLimitEndsTheMatchAfterItsMinuteOfTicks) {
    static const rules_world nothing{};
    srv_set_match_limits(match_limits{0, 60 * 1000});
    srv_set_world(&nothing);
    raw_peer* a = join();
    settle();
    EXPECT_EQ(wire::server_fields(a->got, PROT_MATCH_STATE, 4),
              (std::vector<std::vector<int>>{{0, 0, 60, 0}}))
        << hex(a->got);
    a->got.clear();
    captured_output output;
    int ticked = 0;
    for (; ticked + TICK_MS < 60 * 1000; ticked += TICK_MS) {
        srv_tick(TICK_MS);
    }
    settle();
    const auto over_before = wire::server_fields(a->got, PROT_MATCH_OVER, 3);
    srv_tick(TICK_MS);
    srv_tick(TICK_MS);
    settle();
    output.finish();
    srv_set_match_limits(MATCH_DEFAULT_LIMITS);
    srv_set_world(nullptr);
    EXPECT_TRUE(over_before.empty()) << "over after " << ticked << " ms";
    EXPECT_EQ(wire::server_fields(a->got, PROT_MATCH_OVER, 3),
              (std::vector<std::vector<int>>{{MATCH_DRAW, 0, 0}}))
        << hex(a->got);
    EXPECT_EQ(count_of(output.out, "match over: team 0 0, team 1 0, a draw"), 1) << output.out;
}

// The datagram channel, as a client that speaks it uses it: the offer's token, from the TCP
// bytes it was sent.
// Player 1 and player 3 speak the channel; player 2 knows nothing of it. States reach
// each by its own path, once, the newest only; forged datagrams reach nobody; a client whose
// datagrams fail declines, and its states come over TCP again.
TEST_P(SrvTest, StatesTravelByDatagramWhereBothEndsCan) {
    raw_peer* a = join();
    raw_peer* b = join();
    raw_peer* c = join();
    settle();
    const uint32_t token_a = wire::offered_token(a->got);
    const uint32_t token_c = wire::offered_token(c->got);
    ASSERT_NE(token_a, 0u) << hex(a->got);
    ASSERT_NE(token_c, 0u);
    EXPECT_NE(token_a, token_c);
    net_test::udp_peer ua;
    net_test::udp_peer uc;
    for (auto [u, token] : {std::pair{&ua, token_a}, std::pair{&uc, token_c}}) {
        ASSERT_TRUE(u->send(port, channel_bytes(token, {})));
        settle();
        const auto welcome = u->answers(std::chrono::milliseconds(50));
        ASSERT_EQ(welcome.size(), 1u) << "no welcome for a hello";
        EXPECT_EQ(welcome[0], channel_bytes(token, {}));
    }
    clear_received();
    const auto at = [](float x) { return vec3{x, 2.52f, 0.0f}; };

    // Player 1's state by datagram: player 3 gets it by datagram, player 2 over TCP.
    ASSERT_TRUE(ua.send(port, channel_bytes(token_a, {{5, wire::player(1, at(1.0f), FACING)}})));
    settle();
    EXPECT_EQ(states_in(uc.answers(std::chrono::milliseconds(50)), token_c),
              (std::vector<std::pair<int, float>>{{1, 1.0f}}));
    EXPECT_EQ(b->got, wire::player(1, at(1.0f), FACING)) << hex(b->got);
    EXPECT_EQ(wire::count_bundles(c->got, 1, PROT_PLAYER), 0) << "also over TCP";
    EXPECT_TRUE(ua.answers(std::chrono::milliseconds(20)).empty()) << "sent back to its sender";

    // An older or doubled datagram of it is no news: it goes nowhere.
    clear_received();
    ASSERT_TRUE(ua.send(port, channel_bytes(token_a, {{5, wire::player(1, at(2.0f), FACING)}})));
    ASSERT_TRUE(ua.send(port, channel_bytes(token_a, {{4, wire::player(1, at(3.0f), FACING)}})));
    settle();
    EXPECT_TRUE(states_in(uc.answers(std::chrono::milliseconds(50)), token_c).empty());
    EXPECT_TRUE(b->got.empty()) << hex(b->got);

    // Player 2's state over TCP reaches both others by datagram.
    ASSERT_TRUE(net_test::raw_send(b, wire::player(2, at(4.0f), FACING)));
    settle();
    EXPECT_EQ(states_in(ua.answers(std::chrono::milliseconds(50)), token_a),
              (std::vector<std::pair<int, float>>{{2, 4.0f}}));
    EXPECT_EQ(states_in(uc.answers(std::chrono::milliseconds(50)), token_c),
              (std::vector<std::pair<int, float>>{{2, 4.0f}}));
    EXPECT_EQ(wire::count_bundles(a->got, 2, PROT_PLAYER), 0);

    // Forged: another connection's token from player 1's address, an unknown token, a state in
    // another player's name, a second state in one datagram. None goes anywhere.
    clear_received();
    captured_output output;
    net_test::udp_peer stranger;
    ASSERT_TRUE(ua.send(port, channel_bytes(token_c, {{9, wire::player(3, at(5.0f), FACING)}})));
    ASSERT_TRUE(
        stranger.send(port, channel_bytes(token_a ^ 1u, {{9, wire::player(1, at(5.0f), FACING)}})));
    ASSERT_TRUE(ua.send(port, channel_bytes(token_a, {{9, wire::player(2, at(5.0f), FACING)}})));
    ASSERT_TRUE(ua.send(port, channel_bytes(token_a, {{10, wire::player(1, at(5.0f), FACING)},
                                                      {11, wire::player(1, at(6.0f), FACING)}})));
    settle();
    output.finish();
    EXPECT_TRUE(b->got.empty()) << hex(b->got);
    EXPECT_TRUE(states_in(uc.answers(std::chrono::milliseconds(50)), token_c).empty());
    EXPECT_NE(output.err.find("that no connection's token proves"), std::string::npos)
        << output.err;

    // Player 1 declines: its relayed states come over TCP again.
    ASSERT_TRUE(net_test::raw_send(a, wire::words({wire::S, 1, 30, wire::E})));
    settle();
    clear_received();
    ASSERT_TRUE(net_test::raw_send(b, wire::player(2, at(7.0f), FACING)));
    settle();
    EXPECT_EQ(wire::count_bundles(a->got, 2, PROT_PLAYER), 1) << hex(a->got);
    EXPECT_TRUE(states_in(ua.answers(std::chrono::milliseconds(50)), token_a).empty());
}

// A client whose states all go by datagram sends nothing over TCP for a while: it is not silent.
TEST_P(SrvTest, AClientOnTheChannelIsNotSilentThoughItsConnectionIs) {
    srvgate_set_timeouts(srvgate_timeouts{600, 300, 200});
    raw_peer* a = join();
    settle();
    const uint32_t token = wire::offered_token(a->got);
    net_test::udp_peer ua;
    captured_output output;
    for (uint32_t seq = 1; seq <= 20; ++seq) {
        const vec3 at{static_cast<float>(seq), 2.52f, 0.0f};
        ASSERT_TRUE(ua.send(port, channel_bytes(token, {{seq, wire::player(1, at, FACING)}})));
        settle(3);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    output.finish();
    EXPECT_TRUE(known(1)) << output.err;
    EXPECT_EQ(output.err.find("sent nothing"), std::string::npos) << output.err;
}

TEST_P(SrvTest, ChatGoesOnUnderTheNameTheServerKnowsItsSenderBy) {
    raw_peer* a = join(); // pid 1, named ann below
    raw_peer* b = join(); // pid 2, no name
    ASSERT_TRUE(net_test::raw_send(a, wire::name(1, "ann")));
    settle();
    const std::string long_text(70, 'x');
    struct chat {
        const char* what;
        raw_peer* who;
        int pid;
        std::string sent;
        std::string relayed;
    } const cases[] = {
        {"its own name", a, 1, "ann: hi", "ann: hi"},
        {"another's name", a, 1, "bob: I quit", "ann: I quit"},
        {"no name at all", a, 1, "just words", "ann: just words"},
        {"a colon later on", a, 1, "eve: time: now", "ann: time: now"},
        {"a player with no name", b, 2, "bob: hey", "player 2: hey"},
        {"the longest line", a, 1, "eve: " + long_text.substr(0, 54),
         "ann: " + long_text.substr(0, 54)},
    };
    for (const chat& c : cases) {
        SCOPED_TRACE(c.what);
        clear_received();
        ASSERT_TRUE(net_test::raw_send(c.who, wire::message(c.pid, c.sent)));
        settle();
        raw_peer* other = c.who == a ? b : a;
        EXPECT_EQ(other->got, wire::message(c.pid, c.relayed)) << hex(other->got);
    }
}

TEST_P(SrvTest, NamesAreCheckedMadeUniqueAndToldToEverybody) {
    raw_peer* a = join(); // pid 1
    raw_peer* b = join(); // pid 2
    raw_peer* c = join(); // pid 3
    raw_peer* e = join(); // pid 4: its names may not be shown
    clear_received();
    captured_output output;
    struct naming {
        const char* what;
        raw_peer* who;
        int pid;
        std::string asked;
        std::string told; // "" when refused
    } const cases[] = {
        {"a name", a, 1, "ann", "ann"},
        {"the same name", b, 2, "ann", "ann(2)"},
        {"the same again", c, 3, "ann", "ann(3)"},
        {"a quote", e, 4, "x\"y", ""},
        {"a backslash", e, 4, "x\\y", ""},
        {"a line end", e, 4, "x\ny", ""},
        {"empty", e, 4, "", ""},
        {"the default of one who chose none", c, 3, "player 4", "player 4(2)"},
        {"twenty letters taken", a, 1, "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"the clash cut to fit", b, 2, "abcdefghijklmnopqrst", "abcdefghijklmnopq(2)"},
    };
    for (const naming& n : cases) {
        SCOPED_TRACE(n.what);
        for (auto& p : peers) {
            p->got.clear();
        }
        ASSERT_TRUE(net_test::raw_send(n.who, wire::name(n.pid, n.asked)));
        settle();
        for (raw_peer* p : {a, b, c, e}) {
            if (n.told.empty()) {
                EXPECT_EQ(
                    wire::count_bundles(p->got, static_cast<int>(wire::SRV), PROT_PLAYER_NAME), 0)
                    << hex(p->got);
            } else {
                EXPECT_EQ(p->got, wire::player_name(n.pid, n.told)) << hex(p->got);
            }
        }
        if (!n.told.empty()) {
            EXPECT_STREQ(srv_name_of(n.pid), n.told.c_str());
        }
        // Never passed on as the client sent it.
        EXPECT_EQ(wire::count_bundles(a->got, n.pid, PROT_NAME), 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    settle();
    output.finish();
    EXPECT_EQ(told_by(output.err, "sent a name that may not be shown; refused"), 4) << output.err;
    // A newcomer learns every name chosen so far, after its greeting.
    raw_peer* d = join();
    settle();
    for (const auto& [pid, name] : std::vector<std::pair<int, std::string>>{
             {1, "abcdefghijklmnopqrst"}, {2, "abcdefghijklmnopq(2)"}, {3, "player 4(2)"}}) {
        const bytes told = wire::player_name(pid, name);
        EXPECT_NE(std::search(d->got.begin(), d->got.end(), told.begin(), told.end()), d->got.end())
            << name << " " << hex(d->got);
    }
    EXPECT_STREQ(srv_name_of(4), "player 4") << "no name that may be shown";
    EXPECT_STREQ(srv_name_of(5), "player 5") << "a player who named itself not";
}

INSTANTIATE_TEST_SUITE_P(Servers, SrvTest,
                         testing::Values(server_kind::game, server_kind::dedicated), kind_name);

TEST(SrvCreate, APortTextLongerThan15CharactersIsRefused) {
    captured_output output;
    EXPECT_EQ(srv_create("4000000000000000"), -1);
    output.finish();
    EXPECT_NE(output.err.find("too long"), std::string::npos) << output.err;
    EXPECT_NE(output.err.find("Error: could not create a server on port 4000000000000000\n"),
              std::string::npos);
    EXPECT_EQ(srvgate_port(), -1);
    net_test::drain_console();
}

} // namespace

namespace {

// The fair-play judge takes only what a player sends; whatever else reaches it is refused,
// a word that is no kind included.
// A player flying along x at a rocket jump's speed (1.5 units a tick, so that 100 ms of it
// lie farther apart than a tick's step) sends a state every tick; its rocket arrives late,
// after newer states: one from where it stood within the last 500 ms passes, an older one
// does not.
TEST(FairCheck, ARocketMayStartWhereItsShooterStoodInTheLastHalfSecond) {
    const auto state_at = [](float x) {
        prot_entry e{};
        e.kind = PROT_PLAYER;
        e.sender = 4;
        e.position = vec3{x, 2.52f, 0.0f};
        return e;
    };
    const auto rocket_from = [](float x) {
        prot_entry e{};
        e.kind = PROT_ROCKET;
        e.sender = 4;
        e.position = rules_rocket_start(vec3{x, 2.52f, 0.0f});
        return e;
    };
    const struct {
        const char* what;
        int stood_ms; // when it stood where the rocket starts
        int verdict;
    } cases[] = {
        {"from its last state", 1000, FAIR_ACCEPTED},
        {"from 400 ms back", 600, FAIR_ACCEPTED},
        {"from 488 ms back", 512, FAIR_ACCEPTED},
        {"from 600 ms back", 400, FAIR_FAR_ROCKET},
        {"from the first state of all", 0, FAIR_FAR_ROCKET},
    };
    constexpr float RUN_PER_MS = 1.5f / TICK_MS;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fair_reset(4);
        for (int t = 0; t <= 1000; t += TICK_MS) {
            ASSERT_EQ(fair_check(4, state_at(static_cast<float>(t) * RUN_PER_MS), t),
                      FAIR_ACCEPTED);
        }
        EXPECT_EQ(fair_check(4, rocket_from(static_cast<float>(c.stood_ms) * RUN_PER_MS), 1000),
                  c.verdict);
    }
}

TEST(FairCheck, OnlyTheBundlesAPlayerSendsPass) {
    const struct {
        int word;
        int verdict;
    } cases[] = {
        {10, FAIR_ACCEPTED},     {15, FAIR_ACCEPTED},
        {12, FAIR_SERVERS_ONLY}, {13, FAIR_SERVERS_ONLY},
        {-1, FAIR_SERVERS_ONLY}, {11, FAIR_SERVERS_ONLY},
        {0, FAIR_SERVERS_ONLY},  {0x7fffffff, FAIR_SERVERS_ONLY},
        {18, FAIR_SERVERS_ONLY}, {19, FAIR_SERVERS_ONLY},
        {20, FAIR_SERVERS_ONLY}, {21, FAIR_ACCEPTED},
        {22, FAIR_SERVERS_ONLY}, {23, FAIR_SERVERS_ONLY},
        {24, FAIR_SERVERS_ONLY}, {25, FAIR_SERVERS_ONLY},
        {26, FAIR_SERVERS_ONLY}, {27, FAIR_ACCEPTED},
        {28, FAIR_SERVERS_ONLY},
    };
    for (const auto& c : cases) {
        fair_reset(3);
        prot_entry e{};
        e.kind = static_cast<prot_kind>(c.word);
        e.sender = 3;
        EXPECT_EQ(fair_check(3, e, 1000), c.verdict) << "kind word " << c.word;
    }
}

} // namespace
