// A flood of status queries on travik-server while 19 players play: getstatus datagrams from
// hundreds of loopback source addresses (every 127/8 address is this machine's, so the flood
// never leaves it), as fast as the test can send them for a second. The answers stay under the
// ceiling, one address gets its burst and then its rate, and the players play on: the half
// of them whose states go by the datagram channel (on the port the flood fills) lose hardly
// any, and every state that came over TCP is relayed. The test counts; it times nothing.

#include "net/channel_wire.h"
#include "net/net_world.h"
#include "net/udp.h"
#include "support/e2e.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

const std::string GETSTATUS = "\xff\xff\xff\xffgetstatus";
constexpr int FLOOD_SOURCES = 400;
constexpr int PLAYERS = 19;
constexpr int STATES_EACH = 30;
// Players 1 to 9 send and receive their states by datagram, the others over TCP.
constexpr int LAST_ON_CHANNEL = 9;
// Of the states that travel by datagram at least this share arrives through the flood.
constexpr double DATAGRAM_SHARE = 0.95;
// The server's ceiling: one address's burst at once, then the rest of 200 a second.
constexpr double CEILING_BURST = 10;
constexpr double CEILING_RATE = 190;

// A UDP socket bound to a loopback address of its own.
int bound_socket(uint32_t address) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    return fd;
}

sockaddr_in server_at(int port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    return to;
}

// Answers waiting on the socket, read and counted.
int drain(int fd) {
    int n = 0;
    char buf[2048];
    while (recv(fd, buf, sizeof buf, 0) >= 0) {
        ++n;
    }
    return n;
}

// Sends count requests from the socket, then counts the answers that come within wait.
int ask_many(int fd, int port, int count, milliseconds wait) {
    const sockaddr_in to = server_at(port);
    for (int i = 0; i < count; ++i) {
        sendto(fd, GETSTATUS.data(), GETSTATUS.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }
    std::this_thread::sleep_for(wait);
    return drain(fd);
}

struct flood_result {
    long sent = 0;
    long answered = 0;
    double seconds = 0.0;
};

// Every source in turn, as fast as the system takes them, for a second; then the stragglers.
flood_result flood(int port, const std::vector<int>& fds) {
    flood_result r;
    const sockaddr_in to = server_at(port);
    const auto start = steady_clock::now();
    const auto end = start + seconds(1);
    while (steady_clock::now() < end) {
        for (int fd : fds) {
            if (sendto(fd, GETSTATUS.data(), GETSTATUS.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
                ++r.sent;
            }
            r.answered += drain(fd);
        }
    }
    r.seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    std::this_thread::sleep_for(milliseconds(300));
    for (int fd : fds) {
        r.answered += drain(fd);
    }
    return r;
}

TEST(QueryFloodTest, AFloodGetsNoMoreThanTheCeilingAndThePlayersPlayOn) {
    const int port = net_test::free_port();
    e2e_game server;
    ASSERT_TRUE(e2e_start_service(&server, e2e_server_binary(), {"-s", std::to_string(port)},
                                  e2e_temp_dir()));
    ASSERT_TRUE(e2e_wait_stdout(&server, "server created", seconds(10))) << server.err;
    std::vector<std::unique_ptr<net_test::raw_peer>> players;
    for (int pid = 1; pid <= PLAYERS; ++pid) {
        players.push_back(std::make_unique<net_test::raw_peer>());
        net_test::raw_peer* p = players.back().get();
        ASSERT_TRUE(net_test::raw_connect(p, port));
        // Greeted in turn: its identity names the pid it plays as.
        const auto end = steady_clock::now() + seconds(5);
        while (p->got.size() < static_cast<std::size_t>(PROT_IDENTITY_SIZE) &&
               steady_clock::now() < end) {
            net_test::raw_read(p);
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_GE(p->got.size(), static_cast<std::size_t>(PROT_IDENTITY_SIZE));
        ASSERT_EQ(prot_read_word(p->got.data(), 2), pid) << net_test::hex(p->got);
    }

    // The first players take the channel: a hello each, and the server's welcome back.
    std::vector<std::unique_ptr<net_test::udp_peer>> channel(PLAYERS + 1);
    std::vector<uint32_t> tokens(PLAYERS + 1);
    for (int pid = 1; pid <= LAST_ON_CHANNEL; ++pid) {
        const auto at = static_cast<std::size_t>(pid);
        const auto end = steady_clock::now() + seconds(2);
        while (tokens[at] == 0 && steady_clock::now() < end) {
            net_test::raw_read(players[at - 1].get());
            tokens[at] = wire::offered_token(players[at - 1]->got);
            std::this_thread::sleep_for(milliseconds(5));
        }
        ASSERT_NE(tokens[at], 0u) << "no offer of the channel to player " << pid;
        channel[at] = std::make_unique<net_test::udp_peer>();
        ASSERT_TRUE(channel[at]->send(port, wire::channel_bytes(tokens[at], {})));
        ASSERT_EQ(channel[at]->answers(milliseconds(200)).size(), 1u) << "no welcome";
    }

    // One address: its burst at once, nothing more right after, then two a second.
    const int one = bound_socket(0x7f020001);
    ASSERT_GE(one, 0);
    EXPECT_EQ(ask_many(one, port, 50, milliseconds(300)), 10);
    EXPECT_EQ(ask_many(one, port, 10, milliseconds(100)), 0);
    std::this_thread::sleep_for(milliseconds(600));
    const int later = ask_many(one, port, 10, milliseconds(100));
    EXPECT_GE(later, 1);
    EXPECT_LE(later, 3);
    close(one);

    std::vector<int> sources;
    for (int i = 0; i < FLOOD_SOURCES; ++i) {
        const int fd = bound_socket(0x7f030000u + static_cast<uint32_t>(i / 250) * 256u +
                                    static_cast<uint32_t>(i % 250) + 1u);
        ASSERT_GE(fd, 0);
        sources.push_back(fd);
    }
    for (auto& p : players) {
        p->got.clear();
        net_test::raw_read(p.get());
        p->got.clear();
    }
    // Who got how many states of whom by datagram.
    std::vector<std::vector<int>> by_datagram(PLAYERS + 1, std::vector<int>(PLAYERS + 1));
    const auto read_channels = [&] {
        for (int pid = 1; pid <= LAST_ON_CHANNEL; ++pid) {
            const auto at = static_cast<std::size_t>(pid);
            for (const auto& [sender, x] :
                 wire::states_in(channel[at]->answers(milliseconds(0)), tokens[at])) {
                if (sender >= 1 && sender <= PLAYERS) {
                    ++by_datagram[at][static_cast<std::size_t>(sender)];
                }
            }
        }
    };
    flood_result r;
    std::thread flooder([&] { r = flood(port, sources); });
    // Meanwhile every player sends its states, about thirty a second.
    for (int k = 0; k < STATES_EACH; ++k) {
        for (int pid = 1; pid <= PLAYERS; ++pid) {
            const auto at = static_cast<std::size_t>(pid);
            const wire::bytes state = wire::player(
                pid, vec3{static_cast<float>(pid), 2.52f, static_cast<float>(k) * 0.1f},
                quat{0, 0, 0, 1});
            if (pid <= LAST_ON_CHANNEL) {
                ASSERT_TRUE(channel[at]->send(
                    port,
                    wire::channel_bytes(tokens[at], {{static_cast<uint32_t>(k + 1), state}})));
            } else {
                ASSERT_TRUE(net_test::raw_send(players[at - 1].get(), state));
            }
        }
        for (auto& p : players) {
            net_test::raw_read(p.get());
        }
        read_channels();
        std::this_thread::sleep_for(milliseconds(33));
    }
    flooder.join();
    for (int fd : sources) {
        close(fd);
    }
    std::printf("flood: %ld requests from %d addresses in %.2f s, %ld answered\n", r.sent,
                FLOOD_SOURCES, r.seconds, r.answered);
    EXPECT_GT(r.sent, 1000) << "too small a flood to tell anything";
    EXPECT_LE(static_cast<double>(r.answered), CEILING_BURST + CEILING_RATE * r.seconds + 1);
    EXPECT_GE(r.answered, 100) << "the flood starved the honest askers too";

    std::this_thread::sleep_for(milliseconds(500));
    read_channels();
    const int least = static_cast<int>(DATAGRAM_SHARE * STATES_EACH);
    for (int pid = 1; pid <= PLAYERS; ++pid) {
        net_test::raw_peer* p = players[static_cast<std::size_t>(pid - 1)].get();
        net_test::raw_read(p);
        for (int other = 1; other <= PLAYERS; ++other) {
            if (other == pid) {
                continue;
            }
            const int over_tcp = wire::count_bundles(p->got, other, PROT_PLAYER);
            const int got =
                over_tcp +
                by_datagram[static_cast<std::size_t>(pid)][static_cast<std::size_t>(other)];
            if (pid > LAST_ON_CHANNEL && other > LAST_ON_CHANNEL) {
                EXPECT_EQ(got, STATES_EACH) << "player " << pid << " from player " << other;
            } else {
                EXPECT_GE(got, least) << "player " << pid << " from player " << other;
                EXPECT_LE(got, STATES_EACH) << "player " << pid << " from player " << other;
            }
            if (pid <= LAST_ON_CHANNEL) {
                EXPECT_EQ(over_tcp, 0) << "player " << pid << " got states over TCP too";
            }
        }
    }
    EXPECT_EQ(server.err.find("(player "), std::string::npos) << server.err;
}

} // namespace
