// Load on a real server: 19 loopback clients that each send a player state 60 times a second,
// as real clients do. Measures the relay latency from one client to the others (from the
// send to the receive of the relayed bytes), the game server's tick rate while it relays (it
// sends its own player state once a tick; a dedicated server sends none), and how long its
// ticks get while the players join.
// Usage: travik_net_load HOST PORT SECONDS [scene | servers=N | clients=N]
// With "scene" the players stand in two rows ahead of the spawn point, in the server player's
// view, and fire enough rockets across that view to keep the projectile table full: the
// busiest picture a server draws. With "servers=N" one process of 19 clients loads each of N
// servers on the ports PORT to PORT+N-1 at once; each prints its figures after "port P:".
// With "clients=N" only N players (1 to 19) join and send, leaving the other slots free.
// With LOAD_UDP=1 in the environment every client takes the server's offer of the datagram
// channel: its states go by datagram and the others' come that way (the states that never
// arrive are counted too).

#include "channel_client.h"
#include "connect.h"
#include "net/prot.h"
#include "net/stream.h"
#include "percentile.h"
#include "rules/rules.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int CLIENTS = 19;
constexpr int STATES_PER_SECOND = 60;
constexpr int SEND_RING = 1024; // send times kept per client, by sequence number
constexpr int JOIN_SPACING_MS = 250;
// Rockets live 5 s; 19 players firing 1.5 a second keep the 128 projectile slots full.
constexpr double SCENE_ROCKETS_PER_SECOND = 1.5;
constexpr float SCENE_ROCKET_SPEED = 0.3f; // units a tick: about 94 units in a rocket's life

bool scene = false;
bool by_datagram = false;
int client_count = CLIENTS;

// In the scene the states carry the sequence number and the client in the lowest bits of
// their x and z (which moves a player by less than a hundredth of a unit), so that the relay
// is measured there too; elsewhere in x and y.
constexpr int SCENE_SEQ_BITS = 10; // as many as the ring of send times holds
constexpr int SCENE_CLIENT_BITS = 5;
static_assert((1 << SCENE_SEQ_BITS) == SEND_RING);

float with_low_bits(float f, uint32_t value, int bits) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    const uint32_t mask = (1u << bits) - 1u;
    u = (u & ~mask) | (value & mask);
    std::memcpy(&f, &u, sizeof f);
    return f;
}

uint32_t low_bits(float f, int bits) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return u & ((1u << bits) - 1u);
}

double ms_since(clock_type::time_point start, clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(t - start).count();
}

struct load_client {
    int fd = -1;
    int pid = -1;
    bool has_identity = false;
    int seq = 0;
    clock_type::time_point next_send;
    clock_type::time_point next_rocket;
    std::array<clock_type::time_point, SEND_RING> sent_at{};
    stream_in in{};
    prot_buffer chunk{};
    uint32_t token = 0; // the server's offer of the datagram channel
    int udp = -1;       // its socket, connected to the server's address
    bool up = false;    // welcomed: states go by datagram
    uint32_t udp_sequence = 0;
};

struct figures {
    std::vector<double> latency_ms;    // relay latency samples (one per state received)
    std::vector<double> server_gap_ms; // gaps between the server's own states at client 0
    clock_type::time_point last_server_state{};
    long server_states = 0;
};

std::array<int, PROT_MAX_PLAYERS> client_of_pid{};
std::unique_ptr<prot_data> decoded = std::make_unique<prot_data>();

std::array<load_client, CLIENTS> clients;

// A relayed state that client index received: the server's own ticks, or a client's sample.
void record_state(int index, const prot_entry& e, clock_type::time_point now, figures* f,
                  bool record_latency) {
    if (e.kind != PROT_PLAYER || e.sender < 0 || e.sender >= PROT_MAX_PLAYERS) {
        return;
    }
    if (e.sender == 0) {
        if (index == 0) {
            if (f->server_states > 0) {
                f->server_gap_ms.push_back(ms_since(f->last_server_state, now));
            }
            f->last_server_state = now;
            ++f->server_states;
        }
        return;
    }
    const int from = client_of_pid[static_cast<std::size_t>(e.sender)];
    // The sender writes its client number in y and its sequence number in x (in the scene, in
    // the lowest bits of z and x).
    const int written = scene ? static_cast<int>(low_bits(e.position.z, SCENE_CLIENT_BITS))
                              : static_cast<int>(e.position.y);
    if (!record_latency || from < 0 || written != from ||
        (!scene && e.position.y != static_cast<float>(from))) {
        return;
    }
    const int seq = scene ? static_cast<int>(low_bits(e.position.x, SCENE_SEQ_BITS))
                          : static_cast<int>(e.position.x);
    const auto sent = clients[static_cast<std::size_t>(from)].sent_at[seq % SEND_RING];
    f->latency_ms.push_back(ms_since(sent, now));
}

// Reads what arrived on client index and records what the figures need.
bool pump(int index, figures* f, bool record_latency) {
    load_client* c = &clients[static_cast<std::size_t>(index)];
    while (true) {
        const int n = stream_receive(c->fd, &c->in);
        if (n == 0) {
            return true;
        }
        if (n < 0) {
            return false;
        }
        const auto now = clock_type::now();
        if (!c->has_identity && c->in.len >= PROT_IDENTITY_SIZE) {
            c->pid = prot_read_word(c->in.data.data(), 2);
            c->has_identity = true;
            stream_in_take(&c->in, PROT_IDENTITY_SIZE);
            if (c->pid >= 0 && c->pid < PROT_MAX_PLAYERS) {
                client_of_pid[static_cast<std::size_t>(c->pid)] = index;
            }
        }
        if (!c->has_identity) {
            continue;
        }
        while (stream_in_next(&c->in, &c->chunk) == 1) {
            prot_decode(&c->chunk, decoded.get());
            for (int i = 0; i < decoded->count; ++i) {
                const prot_entry& e = decoded->entries[static_cast<std::size_t>(i)];
                if (e.kind == PROT_UDP_OFFER) {
                    c->token = static_cast<uint32_t>(e.channel);
                } else {
                    record_state(index, e, now, f, record_latency);
                }
            }
        }
    }
}

// Reads every datagram of the channel that came to client index.
void pump_datagrams(int index, figures* f, bool record_latency) {
    load_client* c = &clients[static_cast<std::size_t>(index)];
    static channel_datagram d{};
    prot_buffer one{};
    while (bench_channel_read(c->udp, c->token, &d)) {
        const auto now = clock_type::now();
        c->up = true;
        for (int k = 0; k < d.count; ++k) {
            std::memcpy(one.data.data(), d.states[static_cast<std::size_t>(k)].bundle.data(),
                        static_cast<std::size_t>(PROT_PLAYER_SIZE));
            one.len = PROT_PLAYER_SIZE;
            prot_decode(&one, decoded.get());
            if (decoded->count == 1) {
                record_state(index, decoded->entries[0], now, f, record_latency);
            }
        }
    }
}

// In the scene, player index stands in one of two rows of ten across the view of the spawn
// point (0, 10, 0) looking towards -z, its feet on the floor.
vec3 scene_spot(int index) {
    return vec3{-36.0f + 8.0f * static_cast<float>(index % 10), 2.5f,
                -30.0f - 15.0f * static_cast<float>(index / 10)};
}

void send_bytes(int index, const prot_buffer& b, int size) {
    const ssize_t n = send(clients[static_cast<std::size_t>(index)].fd, b.data.data(),
                           static_cast<size_t>(size), MSG_NOSIGNAL);
    if (n != size) {
        std::fprintf(stderr, "client %d: send failed\n", index);
    }
}

// A rocket across the view above the players' heads and in front of them, from the left or
// the right, through nothing solid.
void send_rocket(int index) {
    load_client* c = &clients[static_cast<std::size_t>(index)];
    prot_buffer b{};
    prot_head(&b, c->pid);
    const float side = index % 2 == 0 ? -1.0f : 1.0f;
    // From the shooter's eye, as a server takes rockets, across the view.
    const vec3 spot = scene_spot(index);
    const vec3 start = rules_rocket_start(spot);
    prot_rocket(&b, start, vec3{-side, 0.0f, 0.0f}, SCENE_ROCKET_SPEED);
    send_bytes(index, b, PROT_ROCKET_SIZE);
}

void send_state(int index) {
    load_client* c = &clients[static_cast<std::size_t>(index)];
    prot_buffer b{};
    prot_head(&b, c->pid);
    vec3 at{static_cast<float>(c->seq), static_cast<float>(index), 0.0f};
    if (scene) {
        const vec3 spot = scene_spot(index);
        at = vec3{with_low_bits(spot.x, static_cast<uint32_t>(c->seq), SCENE_SEQ_BITS), spot.y,
                  with_low_bits(spot.z, static_cast<uint32_t>(index), SCENE_CLIENT_BITS)};
    }
    prot_player(&b, at, quat{0.0f, 0.0f, 0.0f, 1.0f});
    c->sent_at[static_cast<std::size_t>(c->seq % SEND_RING)] = clock_type::now();
    ++c->seq;
    if (c->up) {
        bench_channel_send_state(c->udp, c->token, ++c->udp_sequence, b.data.data());
        return;
    }
    send_bytes(index, b, PROT_PLAYER_SIZE);
}

// Takes client index's offer of the datagram channel: a socket connected to the server's
// address, and hellos until the welcome (two seconds at most).
bool open_channel(int index) {
    load_client* c = &clients[static_cast<std::size_t>(index)];
    figures ignored;
    // The offer may still be on its way (a lost segment is sent again after a while).
    for (int i = 0; i < 40 && c->token == 0; ++i) {
        pollfd p{c->fd, POLLIN, 0};
        poll(&p, 1, 50);
        if (!pump(index, &ignored, false)) {
            return false;
        }
    }
    c->udp = c->token != 0 ? bench_channel_socket(c->fd) : -1;
    if (c->udp < 0) {
        return false;
    }
    for (int i = 0; i < 20 && !c->up; ++i) {
        bench_channel_hello(c->udp, c->token);
        pollfd p{c->udp, POLLIN, 0};
        poll(&p, 1, 100);
        pump_datagrams(index, &ignored, false);
    }
    return c->up;
}

// Reads on every connected client (its connection and its datagram socket) for a while.
bool pump_all(int connected, figures* f, bool record_latency, int wait_ms) {
    std::array<pollfd, 2 * CLIENTS> fds{};
    for (int i = 0; i < connected; ++i) {
        const load_client& c = clients[static_cast<std::size_t>(i)];
        fds[static_cast<std::size_t>(2 * i)] = pollfd{c.fd, POLLIN, 0};
        fds[static_cast<std::size_t>(2 * i + 1)] = pollfd{c.udp, POLLIN, 0};
    }
    if (poll(fds.data(), static_cast<nfds_t>(2 * connected), wait_ms) < 0 && errno != EINTR) {
        return false;
    }
    for (int i = 0; i < connected; ++i) {
        if (fds[static_cast<std::size_t>(2 * i)].revents != 0 && !pump(i, f, record_latency)) {
            std::fprintf(stderr, "client %d lost its connection\n", i);
            return false;
        }
        if (fds[static_cast<std::size_t>(2 * i + 1)].revents != 0) {
            pump_datagrams(i, f, record_latency);
        }
    }
    return true;
}

// Loads one server; the figures go to standard output, each line after the label.
int load_one(const char* host, const char* port, int seconds, const char* label);

// One child process per server; 0 when every one of them succeeded.
int load_several(const char* host, int first_port, int servers, int seconds) {
    std::vector<pid_t> children;
    for (int k = 0; k < servers; ++k) {
        const std::string port = std::to_string(first_port + k);
        const pid_t child = fork();
        if (child == 0) {
            const std::string label = "port " + port + ": ";
            const int status = load_one(host, port.c_str(), seconds, label.c_str());
            // _Exit skips the flush of what the figures left in the buffer.
            std::fflush(nullptr);
            std::_Exit(status);
        }
        if (child > 0) {
            children.push_back(child);
        }
    }
    int failed = 0;
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        failed += WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }
    return failed == 0 && static_cast<int>(children.size()) == servers ? 0 : 1;
}

int load_one(const char* host, const char* port, int seconds, const char* label) {
    client_of_pid.fill(-1);
    figures join_figures;
    figures load_figures;
    figures idle_figures;

    // The players join one by one while client 0 watches the server's frames.
    for (int i = 0; i < client_count; ++i) {
        load_client& c = clients[static_cast<std::size_t>(i)];
        c.fd = bench_connect(host, port);
        if (c.fd < 0) {
            std::fprintf(stderr, "client %d could not connect\n", i);
            return 1;
        }
        const int flags = fcntl(c.fd, F_GETFL, 0);
        fcntl(c.fd, F_SETFL, flags | O_NONBLOCK);
        stream_in_clear(&c.in);
        // The joins are spaced; one whose identity the link lost waits for TCP to send it
        // again (a second or more over a lossy link).
        const auto until = clock_type::now() + std::chrono::milliseconds(JOIN_SPACING_MS);
        const auto give_up = clock_type::now() + std::chrono::seconds(5);
        while (clock_type::now() < until || (!c.has_identity && clock_type::now() < give_up)) {
            if (!pump_all(i + 1, i == 0 ? &load_figures : &join_figures, false, 1)) {
                return 1;
            }
        }
        if (!c.has_identity) {
            std::fprintf(stderr, "client %d got no identity\n", i);
            return 1;
        }
        if (i == 0) {
            // The server's frames with one player who sends nothing: the machine's baseline.
            const auto idle_until = clock_type::now() + std::chrono::seconds(3);
            while (clock_type::now() < idle_until) {
                if (!pump_all(1, &idle_figures, false, 1)) {
                    return 1;
                }
            }
        }
    }

    if (by_datagram) {
        int up = 0;
        for (int i = 0; i < client_count; ++i) {
            up += open_channel(i) ? 1 : 0;
        }
        std::printf("%sdatagram channel: %d of %d clients welcomed\n", label, up, client_count);
    }

    // Everybody sends its state 60 times a second, the clients spread over the period.
    const auto period = std::chrono::nanoseconds(1000000000 / STATES_PER_SECOND);
    const auto start = clock_type::now();
    for (int i = 0; i < client_count; ++i) {
        clients[static_cast<std::size_t>(i)].next_send = start + period * i / client_count;
        clients[static_cast<std::size_t>(i)].next_rocket = start + period * i;
    }
    const auto rocket_period =
        std::chrono::nanoseconds(static_cast<long>(1e9 / SCENE_ROCKETS_PER_SECOND));
    load_figures = figures{};
    const auto end = start + std::chrono::seconds(seconds);
    // Scripts that measure the server's CPU over the load start from this line.
    std::printf("%sload started\n", label);
    std::fflush(stdout);
    while (clock_type::now() < end) {
        const auto now = clock_type::now();
        auto next = end;
        for (int i = 0; i < client_count; ++i) {
            load_client& c = clients[static_cast<std::size_t>(i)];
            if (c.next_send <= now) {
                send_state(i);
                c.next_send += period;
            }
            next = std::min(next, c.next_send);
            if (scene && c.next_rocket <= now) {
                send_rocket(i);
                c.next_rocket += rocket_period;
            }
            if (scene) {
                next = std::min(next, c.next_rocket);
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now);
        if (!pump_all(client_count, &load_figures, true,
                      static_cast<int>(std::max<long>(0, wait.count())))) {
            return 1;
        }
    }
    const double elapsed_s = ms_since(start, clock_type::now()) / 1000.0;

    std::printf("%sclients: %d, each sending %d player states a second, for %.1f s\n", label,
                client_count, STATES_PER_SECOND, elapsed_s);
    long sent = 0;
    for (int i = 0; i < client_count; ++i) {
        sent += clients[static_cast<std::size_t>(i)].seq;
    }
    // Every state goes to every other client; what is still on its way at the end counts as
    // never arrived, a few ticks' worth.
    const double expected = static_cast<double>(sent) * (client_count - 1);
    std::printf("%sstates received: %zu of %.0f (%.2f%% never arrived)\n", label,
                load_figures.latency_ms.size(), expected,
                expected > 0
                    ? 100.0 * (1.0 - static_cast<double>(load_figures.latency_ms.size()) / expected)
                    : 0.0);
    std::printf("%srelay latency (send to receive, %zu samples): median %.2f ms, 90th %.2f ms, "
                "99th %.2f ms, max %.2f ms\n",
                label, load_figures.latency_ms.size(), percentile(load_figures.latency_ms, 50),
                percentile(load_figures.latency_ms, 90), percentile(load_figures.latency_ms, 99),
                percentile(load_figures.latency_ms, 100));
    if (load_figures.server_states == 0) {
        std::printf("%sthe server sends no player state of its own (a dedicated server)\n", label);
        return 0;
    }
    std::printf("%sserver ticks while relaying: %.1f a second; gap between its states median "
                "%.1f ms, 99th %.1f ms, max %.1f ms\n",
                label, static_cast<double>(load_figures.server_states) / elapsed_s,
                percentile(load_figures.server_gap_ms, 50),
                percentile(load_figures.server_gap_ms, 99),
                percentile(load_figures.server_gap_ms, 100));
    std::printf("%sserver ticks with one idle client (baseline): gap median %.1f ms, %.1f a "
                "second\n",
                label, percentile(idle_figures.server_gap_ms, 50),
                static_cast<double>(idle_figures.server_states) / 3.0);
    std::printf("%sserver ticks while %d players joined: gap median %.1f ms, max %.1f ms\n", label,
                client_count - 1, percentile(join_figures.server_gap_ms, 50),
                percentile(join_figures.server_gap_ms, 100));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    scene = argc == 5 && std::strcmp(argv[4], "scene") == 0;
    const char* udp = std::getenv("LOAD_UDP");
    by_datagram = udp != nullptr && std::strcmp(udp, "1") == 0;
    const bool several = argc == 5 && std::strncmp(argv[4], "servers=", 8) == 0;
    const bool fewer = argc == 5 && std::strncmp(argv[4], "clients=", 8) == 0;
    if (argc != 4 && !scene && !several && !fewer) {
        std::fprintf(stderr, "usage: %s HOST PORT SECONDS [scene | servers=N | clients=N]\n",
                     argv[0]);
        return 2;
    }
    if (fewer) {
        client_count = std::atoi(argv[4] + 8);
        if (client_count < 1 || client_count > CLIENTS) {
            std::fprintf(stderr, "clients=N takes 1 to %d players\n", CLIENTS);
            return 2;
        }
    }
    const int seconds = std::atoi(argv[3]);
    if (several) {
        const int servers = std::atoi(argv[4] + 8);
        if (servers < 1 || servers > 64) {
            std::fprintf(stderr, "servers=N takes 1 to 64 servers\n");
            return 2;
        }
        return load_several(argv[1], std::atoi(argv[2]), servers, seconds);
    }
    return load_one(argv[1], argv[2], seconds, "");
}
