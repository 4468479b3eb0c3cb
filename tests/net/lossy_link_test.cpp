// The dedicated server and raw clients over a real, shaped link instead of loopback: two
// network namespaces joined by scripts/netlink.sh, 50 ms each way with 20 ms of jitter
// (tools/netdelay.cpp holds the packets) and 2 % of the packets dropped each way. The server
// runs in namespace A; the clients' sockets are made in namespace B by a short-lived thread
// that enters it, and are then used from the test's own thread. TCP has to retransmit what
// the link drops: every bundle must still arrive once, whole and in order.
//
// The link needs root, ip, nft and /dev/net/tun; where the machine cannot make it the script
// exits with 77 and these tests are skipped with a message saying so.

#include "core/tick.h"
#include "net/net_world.h"
#include "net/netlink.h"
#include "rules/rules.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using net_test::bring_up;
using net_test::CANNOT_MAKE_LINK;
using net_test::command_result;
using net_test::netdelay_binary;
using net_test::netlink_script;
using net_test::quoted;
using net_test::run_command;
using net_test::shaped_link;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;
using wire::bytes;

constexpr const char* SERVER_ADDRESS = "10.77.0.1"; // A's end of the link
// Ports inside namespace A, which nothing else uses: no clash with tests on loopback.
constexpr int SERVER_PORT = 47300;
constexpr int SINK_PORT = 47301;
// The link of these tests: a round trip of 100 ms, each way 50 +- 20 ms, 2 % lost each way.
constexpr int DELAY_MS = 50;
constexpr int JITTER_MS = 20;
constexpr int LOSS_PERCENT = 2;
// Nothing crosses a way in less than this.
constexpr auto SHORTEST_WAY = milliseconds(DELAY_MS - JITTER_MS);
constexpr quat FACING{0.0f, 0.0f, 0.0f, 1.0f};

// A TCP socket that belongs to the network namespace netns. A thread of its own enters the
// namespace (a thread's network namespace is its own, so the test's thread stays where it
// is) and makes the socket, which keeps that namespace from whichever thread uses it.
int socket_in(const std::string& netns) {
    int fd = -1;
    int error = 0;
    std::thread maker([&] {
        const int ns = open(("/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) {
            error = errno;
        } else {
            fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            error = errno;
        }
        if (ns >= 0) {
            close(ns);
        }
    });
    maker.join();
    if (fd < 0) {
        std::fprintf(stderr, "no socket in %s: %s\n", netns.c_str(), std::strerror(error));
    }
    return fd;
}

// Whether pid is a live forwarder (an ended one, not yet reaped, has no program left).
bool runs_netdelay(int pid) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
    return !error && exe.filename() == "travik_netdelay";
}

sockaddr_in address_of(const char* ip, int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, ip, &a.sin_addr);
    return a;
}

// Sends and connects give up after a while instead of hanging the test on a dead link.
void set_timeouts(int fd) {
    const timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

unsigned total_retransmits(int fd) {
    tcp_info info{};
    socklen_t len = sizeof info;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len) == 0 ? info.tcpi_total_retrans : 0;
}

uint32_t word_at(const bytes& b, std::size_t w) {
    uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(b[4 * w + i]) << (8 * i);
    }
    return v;
}

float float_at(const bytes& b, std::size_t w) {
    const uint32_t bits = word_at(b, w);
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::size_t size_of_kind(prot_kind kind) {
    // The identity carries no kind word; a word that is no kind has no size.
    return kind == PROT_IDENTITY ? 0 : static_cast<std::size_t>(prot_size_of(kind));
}

// A bundle a client relayed, as it arrived.
struct relayed_bundle {
    int sender;
    prot_kind kind;
    bytes raw;
    steady_clock::time_point arrived;
};

// A raw client in namespace B. It splits what it receives into bundles by their kinds' sizes,
// so that a lost, doubled or torn byte shows as a bundle that does not parse.
struct link_client {
    net_test::raw_peer peer;
    int pid = -1;
    std::size_t parsed = 0;
    std::vector<relayed_bundle> relayed; // the players' bundles; the server's own are left out
    std::string fault;                   // what first failed to parse
    bool closed = false;

    void poll() {
        if (!net_test::raw_read(&peer)) {
            closed = true;
        }
        const auto now = steady_clock::now();
        const bytes& b = peer.got;
        if (pid < 0) {
            if (b.size() < static_cast<std::size_t>(PROT_IDENTITY_SIZE)) {
                return;
            }
            if (word_at(b, 0) != wire::S || word_at(b, 1) != wire::SRV ||
                word_at(b, 4) != wire::E) {
                fault = "the first bundle is no identity: " + net_test::hex(b);
                return;
            }
            pid = static_cast<int>(word_at(b, 2));
            parsed = PROT_IDENTITY_SIZE;
        }
        while (fault.empty() && parsed + 12 <= b.size()) {
            const std::size_t w = parsed / 4;
            const auto kind = static_cast<prot_kind>(word_at(b, w + 2));
            const std::size_t size = size_of_kind(kind);
            if (word_at(b, w) != wire::S || size == 0) {
                fault = "no bundle at byte " + std::to_string(parsed) + ": " +
                        net_test::hex(bytes(b.begin() + static_cast<long>(parsed), b.end()));
                return;
            }
            if (parsed + size > b.size()) {
                return; // the rest is on its way
            }
            if (word_at(b, w + size / 4 - 1) != wire::E) {
                fault = "a bundle of kind " + std::to_string(static_cast<int>(kind)) +
                        " without its end mark";
                return;
            }
            const int sender = static_cast<int>(word_at(b, w + 1));
            if (sender != static_cast<int>(wire::SRV)) {
                relayed.push_back(
                    relayed_bundle{sender, kind,
                                   bytes(b.begin() + static_cast<long>(parsed),
                                         b.begin() + static_cast<long>(parsed + size)),
                                   now});
            }
            parsed += size;
        }
    }

    bool wait_relayed(std::size_t count, milliseconds how_long) {
        const auto end = steady_clock::now() + how_long;
        while (relayed.size() < count && fault.empty() && !closed && steady_clock::now() < end) {
            poll();
            std::this_thread::sleep_for(milliseconds(2));
        }
        return relayed.size() >= count;
    }
};

// Connects a socket made in netns to ip:port; false on failure.
bool connect_from(const std::string& netns, net_test::raw_peer* peer, const char* ip, int port) {
    peer->fd = socket_in(netns);
    if (peer->fd < 0) {
        return false;
    }
    set_timeouts(peer->fd);
    const int on = 1;
    // Each bundle its own segment, as the game sends them: more packets for the link to lose.
    setsockopt(peer->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const sockaddr_in a = address_of(ip, port);
    return connect(peer->fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

struct LossyLinkTest : testing::Test {
    shaped_link link;
    e2e_game server;
    std::vector<std::unique_ptr<link_client>> clients;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(bring_up(&link, "--delay " + std::to_string(DELAY_MS) +
                                                    " --jitter " + std::to_string(JITTER_MS) +
                                                    " --loss " + std::to_string(LOSS_PERCENT)));
        if (IsSkipped()) {
            return;
        }
        // The real server, inside A: the script's exec ends in the server's own process, so
        // the record's signals reach it.
        ASSERT_TRUE(
            e2e_start_service(&server, netlink_script(),
                              {"exec", "a", e2e_server_binary(), "-s", std::to_string(SERVER_PORT)},
                              e2e_temp_dir(), {"NETLINK_NAME=" + link.name}));
        ASSERT_TRUE(e2e_wait_stdout(&server, "server created on port", seconds(10)))
            << server.out << server.err;
    }
    void TearDown() override {
        clients.clear();
        e2e_stop(&server);
        const bool was_up = link.up;
        const command_result r = link.down();
        if (was_up) {
            EXPECT_EQ(r.status, 0) << r.out;
        }
    }

    // Connects from B and waits for the identity at most wait; how long the whole join took.
    // A join whose first packets the link drops takes a second or two more, the time TCP
    // waits before it sends them again: tests of something else allow for that.
    link_client* join(milliseconds* took, milliseconds wait = seconds(10)) {
        clients.push_back(std::make_unique<link_client>());
        link_client* c = clients.back().get();
        const auto start = steady_clock::now();
        EXPECT_TRUE(connect_from(link.netns_b(), &c->peer, SERVER_ADDRESS, SERVER_PORT))
            << std::strerror(errno);
        const auto end = start + wait;
        while (c->pid < 0 && c->fault.empty() && steady_clock::now() < end) {
            c->poll();
            std::this_thread::sleep_for(milliseconds(1));
        }
        *took = std::chrono::duration_cast<milliseconds>(steady_clock::now() - start);
        return c;
    }

    // Packets the link's loss rule dropped so far, both ways.
    long loss_drops() const {
        const command_result r = link.script("status");
        const std::size_t at = r.out.find("loss drops: a ");
        long a = -1;
        long b = -1;
        if (at == std::string::npos ||
            std::sscanf(r.out.c_str() + at, "loss drops: a %ld, b %ld", &a, &b) != 2) {
            ADD_FAILURE() << "no loss counters in the status:\n" << r.out;
            return -1;
        }
        return a + b;
    }
};

TEST_F(LossyLinkTest, ClientsJoinWithinThreeSecondsAfterAtLeastTwoRoundTrips) {
    // Three players one after the other; each learns its pid from the identity.
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("player " + std::to_string(i + 1));
        milliseconds took{};
        link_client* c = join(&took, seconds(3));
        ASSERT_TRUE(c->fault.empty()) << c->fault;
        ASSERT_EQ(c->pid, i + 1) << "no identity within 3 s: " << net_test::hex(c->peer.got);
        // The connection (there and back) and then the acknowledgement there and the identity
        // back: four crossings. Less means the packets did not go through the forwarder.
        EXPECT_GE(took, 4 * SHORTEST_WAY) << "the link is not delayed";
    }
    EXPECT_TRUE(e2e_wait_stdout(&server, "new player's pid: 3", seconds(3))) << server.out;
}

TEST_F(LossyLinkTest, ChatLinesAndRocketsArriveWholeAndInOrder) {
    milliseconds took{};
    link_client* from = join(&took);
    link_client* to_1 = join(&took);
    link_client* to_2 = join(&took);
    for (const auto& c : clients) {
        ASSERT_GT(c->pid, 0) << "no identity: " << c->fault << net_test::hex(c->peer.got);
    }

    // Twelve rounds of a state, a chat line and a rocket fired from where that state stands,
    // one round every 520 ms (an honest player fires at most every 500 ms and chats at most
    // four lines a second, or the servers refuse it): each rocket's position and speed and
    // each line's text carry their number.
    constexpr int PAIRS = 12;
    bytes sent;
    std::vector<std::string> expected;
    for (int i = 0; i < PAIRS; ++i) {
        char text[64];
        std::snprintf(text, sizeof text, "player %d: line %02d over the slow link", from->pid, i);
        const float n = static_cast<float>(i);
        const bytes pair = wire::cat(
            {wire::player(from->pid, vec3{n, 0.5f, -n}, quat{0.0f, 0.0f, 0.0f, 1.0f}),
             wire::message(from->pid, text),
             wire::rocket(from->pid, vec3{n, 2.5f, -n}, vec3{0.0f, 0.6f, 0.8f}, 1.0f + n / 8)});
        ASSERT_TRUE(net_test::raw_send(&from->peer, pair)) << std::strerror(errno);
        sent.insert(sent.end(), pair.begin(), pair.end());
        expected.push_back("state " + std::to_string(i));
        expected.push_back(std::string("chat: ") + text);
        expected.push_back("rocket " + std::to_string(i));
        for (const auto& c : clients) {
            c->poll();
        }
        std::this_thread::sleep_for(milliseconds(520));
    }

    for (link_client* to : {to_1, to_2}) {
        SCOPED_TRACE("receiver pid " + std::to_string(to->pid));
        to->wait_relayed(3 * PAIRS, seconds(10));
        EXPECT_TRUE(to->fault.empty()) << to->fault;
        std::vector<std::string> got;
        bytes got_bytes;
        for (const relayed_bundle& r : to->relayed) {
            EXPECT_EQ(r.sender, from->pid);
            if (r.kind == PROT_PLAYER) {
                got.push_back("state " + std::to_string(static_cast<int>(float_at(r.raw, 3))));
            } else if (r.kind == PROT_MESSAGE) {
                got.push_back("chat: " +
                              std::string(reinterpret_cast<const char*>(r.raw.data()) + 13));
            } else if (r.kind == PROT_ROCKET) {
                const float n = float_at(r.raw, 3);
                const bool exact = float_at(r.raw, 4) == 2.5f && float_at(r.raw, 5) == -n &&
                                   float_at(r.raw, 9) == 1.0f + n / 8;
                got.push_back("rocket " + std::to_string(static_cast<int>(n)) +
                              (exact ? "" : " (its fields changed)"));
            } else {
                got.push_back("a bundle of kind " + std::to_string(static_cast<int>(r.kind)));
            }
            got_bytes.insert(got_bytes.end(), r.raw.begin(), r.raw.end());
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(got_bytes, sent) << "the relayed bytes differ from those sent";
    }
    EXPECT_TRUE(from->relayed.empty()) << "sent back to its sender";
}

// A shooter running in circles at a run's speed, a state every tick, fires every 528 ms for ten
// seconds from where it stands: every rocket reaches the other player, none is refused.
TEST_F(LossyLinkTest, AShooterRunningInCirclesIsNeverRefused) {
    milliseconds took{};
    link_client* shooter = join(&took);
    link_client* other = join(&took);
    for (const auto& c : clients) {
        ASSERT_GT(c->pid, 0) << "no identity: " << c->fault << net_test::hex(c->peer.got);
    }
    constexpr float RADIUS = 20.0f;
    constexpr float RUN_PER_TICK = 0.363f;
    constexpr int TICKS = 10000 / TICK_MS;
    constexpr int TICKS_A_ROCKET = 33;
    int fired = 0;
    const auto start = steady_clock::now();
    for (int tick = 0; tick < TICKS; ++tick) {
        const float angle = static_cast<float>(tick) * RUN_PER_TICK / RADIUS;
        const vec3 feet{RADIUS * std::cos(angle), 2.52f, RADIUS * std::sin(angle)};
        bytes sent = wire::player(shooter->pid, feet, quat{0.0f, 0.0f, 0.0f, 1.0f});
        if (tick % TICKS_A_ROCKET == 0) {
            const vec3 ahead{-std::sin(angle), 0.0f, std::cos(angle)};
            sent = wire::cat({sent, wire::rocket(shooter->pid, rules_rocket_start(feet),
                                                 vec3_multiply_float(ahead, 1.2f), 1.2f)});
            ++fired;
        }
        ASSERT_TRUE(net_test::raw_send(&shooter->peer, sent)) << std::strerror(errno);
        for (const auto& c : clients) {
            c->poll();
        }
        std::this_thread::sleep_until(start + milliseconds((tick + 1) * TICK_MS));
    }
    other->wait_relayed(static_cast<std::size_t>(TICKS + fired), seconds(10));
    int rockets = 0;
    for (const relayed_bundle& r : other->relayed) {
        rockets += r.kind == PROT_ROCKET ? 1 : 0;
    }
    EXPECT_EQ(rockets, fired);
    e2e_pump(&server, milliseconds(100));
    EXPECT_EQ(server.err.find("refused"), std::string::npos) << server.err;
}

// UDP from the server dropped on its way into B (an nftables rule inside the test's own
// namespace): a real game in B is offered the datagram channel, says hello, is never welcomed,
// says so once and declines; its states keep reaching the other player over TCP all along.
TEST_F(LossyLinkTest, WithUdpDroppedAGamesStatesKeepFlowingOverTcp) {
    const command_result rule = run_command("ip netns exec " + link.netns_b() +
                                            " nft 'add table ip tvk_no_udp { chain drop_udp { " +
                                            "type filter hook input priority 0; udp sport " +
                                            std::to_string(SERVER_PORT) + " drop; }; }'");
    ASSERT_EQ(rule.status, 0) << rule.out;
    milliseconds took{};
    link_client* watcher = join(&took);
    ASSERT_GT(watcher->pid, 0) << watcher->fault;
    e2e_game game;
    ASSERT_TRUE(e2e_start_wrapped(&game, netlink_script(), {"exec", "b"},
                                  {"-c", SERVER_ADDRESS, std::to_string(SERVER_PORT)},
                                  e2e_source_dir(), {"NETLINK_NAME=" + link.name}));
    ASSERT_TRUE(e2e_wait_stdout(&game, "your player pid is: 2", seconds(30))) << game.err;
    const auto joined = steady_clock::now();
    ASSERT_TRUE(e2e_wait_stdout(&game,
                                "UDP datagrams do not get through to the server: player "
                                "states stay on TCP.",
                                seconds(5)))
        << game.out;
    const double said_s = std::chrono::duration<double>(steady_clock::now() - joined).count();
    EXPECT_GE(said_s, 1.5) << "gave up before its wait";
    // Two seconds of the game's states at the watcher, over TCP.
    const std::size_t before = watcher->relayed.size();
    const auto end = steady_clock::now() + seconds(2);
    while (steady_clock::now() < end) {
        watcher->poll();
        std::this_thread::sleep_for(milliseconds(5));
    }
    int states = 0;
    for (std::size_t i = before; i < watcher->relayed.size(); ++i) {
        states += watcher->relayed[i].sender == 2 && watcher->relayed[i].kind == PROT_PLAYER;
    }
    EXPECT_GE(states, 100) << "the game's states stopped";
    e2e_pump(&game, milliseconds(100));
    EXPECT_EQ(game.out.find("player states travel by UDP"), std::string::npos) << game.out;
    EXPECT_EQ(server.err.find("refused"), std::string::npos) << server.err;
}

// Two real games take the datagram channel over the lossy link; a raw client that knows
// nothing of it gets their states over TCP all the same, a steady stream of whole bundles.
TEST_F(LossyLinkTest, AClientWithoutTheChannelGetsTheStatesOfGamesOnItOverTcp) {
    milliseconds took{};
    link_client* watcher = join(&took);
    ASSERT_GT(watcher->pid, 0) << watcher->fault;
    std::array<e2e_game, 2> games;
    for (std::size_t i = 0; i < games.size(); ++i) {
        ASSERT_TRUE(e2e_start_wrapped(&games[i], netlink_script(), {"exec", "b"},
                                      {"-c", SERVER_ADDRESS, std::to_string(SERVER_PORT)},
                                      e2e_source_dir(), {"NETLINK_NAME=" + link.name}));
        const std::string pid = std::to_string(i + 2);
        ASSERT_TRUE(e2e_wait_stdout(&games[i], "your player pid is: " + pid, seconds(30)))
            << games[i].err;
    }
    for (e2e_game& game : games) {
        ASSERT_TRUE(e2e_wait_stdout(&game, "player states travel by UDP datagrams", seconds(10)))
            << game.out;
    }
    // Four seconds of both games' states at the watcher; a game sends one a 16 ms tick, and
    // the link loses about 2% of the datagrams on their way to the server.
    constexpr int WINDOW_MS = 4000;
    // What waited unread while the games started is not counted.
    for (int i = 0; i < 100; ++i) {
        watcher->poll();
        std::this_thread::sleep_for(milliseconds(5));
    }
    const std::size_t before = watcher->relayed.size();
    const auto end = steady_clock::now() + milliseconds(WINDOW_MS);
    while (steady_clock::now() < end) {
        watcher->poll();
        for (e2e_game& game : games) {
            e2e_pump(&game, milliseconds(0));
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    EXPECT_TRUE(watcher->fault.empty()) << watcher->fault;
    EXPECT_FALSE(watcher->closed);
    std::array<int, 2> states{};
    for (std::size_t i = before; i < watcher->relayed.size(); ++i) {
        const relayed_bundle& r = watcher->relayed[i];
        if (r.kind == PROT_PLAYER && (r.sender == 2 || r.sender == 3)) {
            ++states[static_cast<std::size_t>(r.sender - 2)];
        }
    }
    std::printf("states over TCP in %d ms: game 2 %d, game 3 %d\n", WINDOW_MS, states[0],
                states[1]);
    const int least = WINDOW_MS / TICK_MS * 8 / 10;
    EXPECT_GE(states[0], least) << "game 2's states over TCP";
    EXPECT_GE(states[1], least) << "game 3's states over TCP";
    EXPECT_EQ(server.err.find("refused"), std::string::npos) << server.err;
}

TEST_F(LossyLinkTest, TenSecondsOfPlayerStatesArriveWithNothingLostOrDoubled) {
    constexpr int PLAYERS = 3;
    constexpr int RATE = 60; // states a second, as the game sends them
    constexpr int STATES = 10 * RATE;
    for (int i = 0; i < PLAYERS; ++i) {
        milliseconds took{};
        ASSERT_GT(join(&took)->pid, 0) << "player " << i << " got no identity";
    }
    std::map<int, int> index_of_pid;
    for (int i = 0; i < PLAYERS; ++i) {
        index_of_pid[clients[static_cast<std::size_t>(i)]->pid] = i;
    }

    // Each player sends its sequence number in x and its own index in y, the players spread
    // over the 1/60 s period.
    std::vector<std::vector<steady_clock::time_point>> sent_at(
        PLAYERS, std::vector<steady_clock::time_point>(STATES));
    const auto period = std::chrono::nanoseconds(1000000000 / RATE);
    const auto start = steady_clock::now();
    for (int seq = 0; seq < STATES; ++seq) {
        for (int i = 0; i < PLAYERS; ++i) {
            const auto due = start + period * seq + period * i / PLAYERS;
            while (steady_clock::now() < due) {
                for (const auto& c : clients) {
                    c->poll();
                }
                std::this_thread::sleep_for(milliseconds(1));
            }
            link_client* c = clients[static_cast<std::size_t>(i)].get();
            const vec3 where{static_cast<float>(seq), static_cast<float>(i), 0.5f};
            sent_at[static_cast<std::size_t>(i)][static_cast<std::size_t>(seq)] =
                steady_clock::now();
            ASSERT_TRUE(net_test::raw_send(&c->peer, wire::player(c->pid, where, FACING)))
                << "player " << i << " state " << seq << ": " << std::strerror(errno);
        }
    }
    // What the link dropped at the end is retransmitted within a few round trips.
    for (const auto& c : clients) {
        c->wait_relayed(static_cast<std::size_t>((PLAYERS - 1) * STATES), seconds(10));
    }

    std::vector<double> latency_ms;
    for (int r = 0; r < PLAYERS; ++r) {
        const link_client& receiver = *clients[static_cast<std::size_t>(r)];
        EXPECT_TRUE(receiver.fault.empty()) << receiver.fault;
        EXPECT_FALSE(receiver.closed) << "player " << r << " lost its connection";
        std::vector<std::vector<int>> seqs(PLAYERS);
        for (const relayed_bundle& b : receiver.relayed) {
            ASSERT_EQ(b.kind, PROT_PLAYER);
            const auto from = index_of_pid.find(b.sender);
            ASSERT_NE(from, index_of_pid.end()) << "a state of an unknown pid " << b.sender;
            ASSERT_EQ(float_at(b.raw, 4), static_cast<float>(from->second))
                << "a state whose fields changed on the way";
            const int seq = static_cast<int>(float_at(b.raw, 3));
            ASSERT_TRUE(seq >= 0 && seq < STATES) << seq;
            seqs[static_cast<std::size_t>(from->second)].push_back(seq);
            latency_ms.push_back(
                std::chrono::duration<double, std::milli>(
                    b.arrived -
                    sent_at[static_cast<std::size_t>(from->second)][static_cast<std::size_t>(seq)])
                    .count());
        }
        for (int s = 0; s < PLAYERS; ++s) {
            const std::vector<int>& got = seqs[static_cast<std::size_t>(s)];
            if (s == r) {
                EXPECT_TRUE(got.empty()) << "player " << r << " was sent its own states";
                continue;
            }
            const std::set<int> distinct(got.begin(), got.end());
            int backwards = 0;
            for (std::size_t k = 1; k < got.size(); ++k) {
                backwards += got[k] <= got[k - 1] ? 1 : 0;
            }
            EXPECT_TRUE(got.size() == STATES && distinct.size() == STATES && backwards == 0)
                << "player " << r << " from player " << s << ": " << got.size() << " states of "
                << STATES << ", " << STATES - static_cast<int>(distinct.size()) << " missing, "
                << got.size() - distinct.size() << " doubled, " << backwards << " out of order";
        }
    }

    // Every state crossed the link twice (to the server and back), each way no quicker than
    // its shortest delay.
    ASSERT_FALSE(latency_ms.empty());
    std::sort(latency_ms.begin(), latency_ms.end());
    const double shortest = 2.0 * static_cast<double>(SHORTEST_WAY.count());
    EXPECT_GE(latency_ms.front(), shortest) << "a state came back quicker than the link allows";
    std::printf("relay latency over the link: min %.1f ms, median %.1f ms, 99th %.1f ms, "
                "max %.1f ms\n",
                latency_ms.front(), latency_ms[latency_ms.size() / 2],
                latency_ms[latency_ms.size() * 99 / 100], latency_ms.back());

    // The link did lose packets, and TCP made up for them.
    unsigned retransmits = 0;
    for (const auto& c : clients) {
        retransmits += total_retransmits(c->peer.fd);
    }
    const long dropped = loss_drops();
    EXPECT_GT(dropped, 0) << "the loss rule dropped nothing";
    EXPECT_GT(retransmits, 0u) << "the clients never had to send anything again";
    std::printf("packets the link dropped: %ld; the clients' retransmissions: %u\n", dropped,
                retransmits);
}

// The bare link of the scripts: no server, the test's own sockets at both ends.
struct LinkScriptTest : testing::Test {
    shaped_link link;
    void TearDown() override { link.down(); }
};

TEST_F(LinkScriptTest, AFullForwarderQueueDropsAndTcpStillDeliversEveryByte) {
    // Each way holds 8 packets at most, 100 ms each with no jitter: the first burst of a
    // bulk send (ten segments) does not fit.
    ASSERT_NO_FATAL_FAILURE(bring_up(&link, "--delay 100", "NETDELAY_OPTIONS='--queue 8'"));
    if (IsSkipped()) {
        return;
    }
    net_test::raw_peer listener;
    listener.fd = socket_in(link.netns_a());
    ASSERT_GE(listener.fd, 0);
    const int on = 1;
    setsockopt(listener.fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in any = address_of("0.0.0.0", SINK_PORT);
    ASSERT_EQ(bind(listener.fd, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0)
        << std::strerror(errno);
    ASSERT_EQ(listen(listener.fd, 1), 0);

    net_test::raw_peer sender;
    const auto start = steady_clock::now();
    ASSERT_TRUE(connect_from(link.netns_b(), &sender, SERVER_ADDRESS, SINK_PORT))
        << std::strerror(errno);
    const auto connected = steady_clock::now() - start;
    EXPECT_GE(connected, milliseconds(200)) << "a round trip is 2 x 100 ms";
    EXPECT_LT(connected, milliseconds(1000));

    net_test::raw_peer sink;
    sink.fd = accept(listener.fd, nullptr, nullptr);
    ASSERT_GE(sink.fd, 0) << std::strerror(errno);
    bytes data(128 * 1024);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>((i * 7919) >> 5);
    }
    std::thread writer([&] { net_test::raw_send(&sender, data); });
    const auto end = steady_clock::now() + seconds(20);
    while (sink.got.size() < data.size() && steady_clock::now() < end) {
        if (!net_test::raw_read(&sink)) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    writer.join();
    EXPECT_TRUE(sink.got == data) << sink.got.size() << " of " << data.size() << " bytes, "
                                  << (std::equal(sink.got.begin(), sink.got.end(), data.begin())
                                          ? "those in order"
                                          : "not those sent");

    const command_result status = link.script("status");
    ASSERT_EQ(status.status, 0) << status.out;
    // Way 2 carries B to A, the direction of the bulk.
    unsigned long long forwarded = 0;
    unsigned long long full = 0;
    const std::size_t at = status.out.find("way 2 (");
    ASSERT_NE(at, std::string::npos) << status.out;
    const std::size_t counts = status.out.find("forwarded", at);
    ASSERT_EQ(std::sscanf(status.out.c_str() + counts,
                          "forwarded %llu packets (%*s bytes), dropped %llu (queue full)",
                          &forwarded, &full),
              2)
        << status.out;
    EXPECT_GT(full, 0u) << "the queue never filled:\n" << status.out;
    EXPECT_GT(forwarded, data.size() / 1500) << status.out;
    EXPECT_GT(total_retransmits(sender.fd), 0u);
}

TEST_F(LinkScriptTest, DownRemovesTheNamespacesTheForwarderAndWhatRanInside) {
    ASSERT_NO_FATAL_FAILURE(bring_up(&link, "--delay 20 --jitter 5 --loss 1 --rate 4000"));
    if (IsSkipped()) {
        return;
    }
    const command_result status = link.script("status");
    ASSERT_EQ(status.status, 0) << status.out;
    // Everything asked for is in place.
    for (const char* part :
         {"10.77.0.1/24", "10.77.0.2/24", "tbf", "rate 4Mbit", "loss drops: a ", "forwarded"}) {
        EXPECT_NE(status.out.find(part), std::string::npos) << part << "\n" << status.out;
    }
    int forwarder = -1;
    const std::size_t at = status.out.find("forwarder ");
    ASSERT_NE(at, std::string::npos) << status.out;
    ASSERT_EQ(std::sscanf(status.out.c_str() + at, "forwarder %d:", &forwarder), 1);
    ASSERT_TRUE(runs_netdelay(forwarder)) << forwarder;

    // Something left running inside A, as a forgotten server would be.
    e2e_game inside;
    ASSERT_TRUE(e2e_start_service(&inside, netlink_script(), {"exec", "a", "sleep", "60"},
                                  e2e_temp_dir(), {"NETLINK_NAME=" + link.name}));
    std::this_thread::sleep_for(milliseconds(300));
    ASSERT_FALSE(inside.ended);

    const command_result down = link.down();
    EXPECT_EQ(down.status, 0) << down.out;
    EXPECT_FALSE(std::filesystem::exists("/run/netns/" + link.netns_a()));
    EXPECT_FALSE(std::filesystem::exists("/run/netns/" + link.netns_b()));
    EXPECT_FALSE(std::filesystem::exists("/run/travik-netlink/" + link.name));
    EXPECT_FALSE(runs_netdelay(forwarder)) << "the forwarder still runs";
    EXPECT_TRUE(e2e_wait_exit(&inside, seconds(3))) << "what ran inside A was left running";
    const command_result again = link.script("status");
    EXPECT_EQ(again.status, 3) << again.out;
}

TEST(LinkScriptCommandLine, BadCommandLinesEndWithStatusTwoBeforeTouchingAnything) {
    struct line_case {
        const char* what;
        const char* args;
        const char* says;
    };
    const line_case cases[] = {
        {"no command", "", "Usage"},
        {"an unknown command", "frob", "Usage"},
        {"loss above 100", "up --loss 101", "--loss needs a whole number from 0 to 100"},
        {"a negative delay", "up --delay -5", "--delay needs a whole number"},
        {"a fraction", "up --delay 2.5", "--delay needs a whole number"},
        {"jitter above the delay", "up --delay 10 --jitter 20", "cannot be larger than the delay"},
        {"an option without its value", "up --rate", "--rate needs a value"},
        {"an unknown option", "up --speed 3", "unknown option '--speed'"},
        {"a side that does not exist", "exec c true", "the side is a or b"},
        {"down with arguments", "down now", "Usage"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        const command_result r =
            run_command("NETLINK_NAME=never-made " + quoted(netlink_script()) + " " + c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    EXPECT_FALSE(std::filesystem::exists("/run/netns/tvk-a-never-made"));
}

TEST(NetdelayCommandLine, BadCommandLinesEndWithStatusTwo) {
    if (!std::filesystem::exists(netdelay_binary())) {
        GTEST_SKIP() << "the forwarder " << netdelay_binary() << " is not built";
    }
    struct line_case {
        const char* what;
        const char* args;
        const char* says;
    };
    const line_case cases[] = {
        {"no way", "--delay 10", "usage"},
        {"three ways", "n,t,d,02:00:00:00:00:01 n,t,d,02:00:00:00:00:01 n,t,d,02:00:00:00:00:01",
         "usage"},
        {"a way of three parts", "n,t,d", "bad way"},
        {"an empty part", "n,,d,02:00:00:00:00:01", "bad way"},
        {"a short MAC", "n,t,d,02:00:00:00:01", "bad way"},
        {"a MAC with more after it", "n,t,d,02:00:00:00:00:01:ff", "bad way"},
        {"a device name too long for the kernel", "n,t,abcdefghijklmnop,02:00:00:00:00:01",
         "bad way"},
        {"jitter above the delay", "--delay 5 --jitter 6 n,t,d,02:00:00:00:00:01",
         "cannot be larger than the delay"},
        {"an empty queue", "--queue 0 n,t,d,02:00:00:00:00:01", "--queue needs"},
        {"a delay past a minute", "--delay 60001 n,t,d,02:00:00:00:00:01", "--delay needs"},
        {"an unknown option", "--reorder n,t,d,02:00:00:00:00:01", "unknown option --reorder"},
    };
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.what);
        const command_result r = run_command(quoted(netdelay_binary()) + " " + c.args);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
}

} // namespace
