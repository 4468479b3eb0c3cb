// How smoothly a remote player's figure moves: two raw clients on a running server. The owner
// runs around a circle (radius 20, 0.5 units a tick) and sends its player state once a tick,
// so where it truly is follows from the time alone. The observer receives the relayed states
// and, once a frame, places the figure two ways:
//   old: at the latest state received;
//   new: played out (net/playout.h): pushed on arrival, sampled at the frame's time.
// For each way: how far the figure moves between two frames (the owner moves 0.5 a tick: far
// more is a jump, nothing is a stall), and how far it strays from the owner's path: the
// distance from the drawn point to where the owner was at the frame's time minus L, with L the
// constant lag (0 to 1000 ms, in 1 ms steps) that makes the median of that distance smallest;
// and how long ago the owner stood where the figure is drawn, frame by frame (the drawn lag: a
// constant lag is smooth, a changing one is the figure hurrying or dawdling). Also each
// client's join time (connect to identity) and the relay latency (send to receive).
// Usage: travik_remote_path HOST PORT SECONDS
// With LOAD_UDP=1 in the environment both clients take the server's offer of the datagram
// channel: the owner's states go by datagram and reach the observer that way, which keeps
// only the newest (by sequence number); the states that never arrive are counted.
// With TRAVIK_REMOTE_TRACE=FILE each counted frame is written to FILE as a line
// "t_ms old_lag_ms new_lag_ms playout_delay_ms".
//
// Frames come every 16 ms on a clock of their own that slips one tick against the owner's
// sends over the run, as two machines' timers do, so that every phase between a send and a
// frame is met (starting half a tick after the sends). Both clients live in this process and
// share one steady clock.

#include "channel_client.h"
#include "connect.h"
#include "core/tick.h"
#include "net/playout.h"
#include "net/prot.h"
#include "net/stream.h"
#include "percentile.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr double RADIUS = 20.0;
constexpr double STEP = 0.5; // units a tick along the circle
constexpr double HEIGHT = 2.5;
constexpr double TICK = TICK_MS;      // ms
constexpr double WARM_UP_MS = 1000.0; // frames before this are left out of the figures
constexpr int MAX_LAG_MS = 1000;
constexpr double STILL = 0.01;      // a step shorter than this: the figure stood still
constexpr double JUMP = 2.0 * STEP; // a step longer than this: a jump
constexpr int JOIN_TIMEOUT_MS = 10000;

double ms_between(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The steady clock in whole milliseconds, as the game stamps arrivals (tick_steady_ms).
int64_t whole_ms(clock_type::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

// Where the owner is t ms after the start.
vec3 path_at(double t_ms) {
    const double angle = STEP / RADIUS * t_ms / TICK;
    return vec3{static_cast<float>(RADIUS * std::cos(angle)), static_cast<float>(HEIGHT),
                static_cast<float>(RADIUS * std::sin(angle))};
}

// How long before t_ms the owner stood where p is (p on or next to the circle), taken within
// [-0.5 s, one lap - 0.5 s).
double lag_at(double t_ms, vec3 p) {
    const double per_ms = STEP / RADIUS / TICK; // radians
    const double lap_ms = 2.0 * M_PI / per_ms;
    const double drawn_ms = std::atan2(static_cast<double>(p.z), static_cast<double>(p.x)) / per_ms;
    double lag = std::fmod(t_ms - drawn_ms, lap_ms);
    lag += lag < -500.0 ? lap_ms : 0.0;
    return lag >= lap_ms - 500.0 ? lag - lap_ms : lag;
}

double distance(vec3 a, vec3 b) {
    const double dx = static_cast<double>(a.x) - b.x;
    const double dy = static_cast<double>(a.y) - b.y;
    const double dz = static_cast<double>(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

struct client {
    const char* name;
    int fd = -1;
    int pid = -1;
    double join_ms = NAN;
    stream_in in{};
    stream_out out{};
    prot_buffer chunk{};
    uint32_t token = 0; // the server's offer of the datagram channel
    int udp = -1;
    bool up = false;       // a datagram of the channel came: states go that way
    uint32_t sequence = 0; // the owner's last sent; the observer's newest taken
};

bool by_datagram() {
    const char* udp = std::getenv("LOAD_UDP");
    return udp != nullptr && std::strcmp(udp, "1") == 0;
}

int connect_to(const char* host, const char* port) {
    const int fd = bench_connect(host, port);
    if (fd >= 0) {
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    }
    return fd;
}

// Connects and waits for the whole identity; the join time runs from before the connect.
bool join(client* c, const char* host, const char* port) {
    const auto start = clock_type::now();
    c->fd = connect_to(host, port);
    if (c->fd < 0) {
        std::fprintf(stderr, "%s: could not connect\n", c->name);
        return false;
    }
    stream_in_clear(&c->in);
    stream_out_clear(&c->out);
    while (c->in.len < PROT_IDENTITY_SIZE) {
        pollfd p{c->fd, POLLIN, 0};
        const int left = JOIN_TIMEOUT_MS - static_cast<int>(ms_between(start, clock_type::now()));
        if (left <= 0) {
            std::fprintf(stderr, "%s: no identity within %d ms\n", c->name, JOIN_TIMEOUT_MS);
            return false;
        }
        if (poll(&p, 1, left) < 0 && errno != EINTR) {
            return false;
        }
        if (stream_receive(c->fd, &c->in) < 0) {
            std::fprintf(stderr, "%s: lost the connection while joining\n", c->name);
            return false;
        }
    }
    c->join_ms = ms_between(start, clock_type::now());
    c->pid = prot_read_word(c->in.data.data(), 2);
    stream_in_take(&c->in, PROT_IDENTITY_SIZE);
    return true;
}

struct sent_state {
    vec3 position;
    clock_type::time_point at;
    bool arrived;
};

struct frame {
    double t_ms; // since the start
    vec3 old_way;
    vec3 new_way;
    int delay_ms; // the playout delay at that frame
};

struct way_figures {
    double step_max;
    double step_99;
    double still_percent;
    double jump_percent;
    int lag_ms;
    double stray_median;
    double stray_99;
    double drawn_lag_1;
    double drawn_lag_median;
    double drawn_lag_99;
};

way_figures figures_of(const std::vector<frame>& frames, vec3 frame::*way) {
    way_figures f{};
    std::vector<double> steps;
    int still = 0;
    int jumps = 0;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double d = distance(frames[i].*way, frames[i - 1].*way);
        steps.push_back(d);
        still += d < STILL ? 1 : 0;
        jumps += d > JUMP ? 1 : 0;
    }
    f.step_max = percentile(steps, 100);
    f.step_99 = percentile(steps, 99);
    const double n = std::max<double>(1.0, static_cast<double>(steps.size()));
    f.still_percent = 100.0 * still / n;
    f.jump_percent = 100.0 * jumps / n;
    std::vector<double> lags;
    for (const frame& fr : frames) {
        lags.push_back(lag_at(fr.t_ms, fr.*way));
    }
    f.drawn_lag_1 = percentile(lags, 1);
    f.drawn_lag_median = percentile(lags, 50);
    f.drawn_lag_99 = percentile(lags, 99);
    f.stray_median = INFINITY;
    std::vector<double> stray(frames.size());
    for (int lag = 0; lag <= MAX_LAG_MS; ++lag) {
        for (std::size_t i = 0; i < frames.size(); ++i) {
            stray[i] = distance(frames[i].*way, path_at(frames[i].t_ms - lag));
        }
        const double median = percentile(stray, 50);
        if (median < f.stray_median) {
            f.stray_median = median;
            f.stray_99 = percentile(stray, 99);
            f.lag_ms = lag;
        }
    }
    return f;
}

int run(const char* host, const char* port, int seconds) {
    client owner{"owner"};
    client observer{"observer"};
    if (!join(&owner, host, port) || !join(&observer, host, port)) {
        return 1;
    }
    std::printf("join time (connect to identity): owner %.2f ms (pid %d), observer %.2f ms "
                "(pid %d)\n",
                owner.join_ms, owner.pid, observer.join_ms, observer.pid);

    auto decoded = std::make_unique<prot_data>();
    std::vector<sent_state> sent;
    std::vector<double> latency_ms;
    std::vector<double> send_gap_ms;
    std::vector<double> frame_gap_ms;
    std::vector<frame> frames;
    std::size_t next_match = 0; // the relayed states come in the order they were sent
    long unmatched = 0;
    long skipped_sends = 0;
    long skipped_frames = 0;
    long stale = 0; // datagram states older than one taken before
    bool has_state = false;
    vec3 latest{};
    auto path = std::make_unique<playout>();
    playout_clear(path.get());

    // A state of the owner that reached the observer, stamped with the time of its read.
    auto take_state = [&](const prot_entry& e, clock_type::time_point now) {
        latest = e.position;
        has_state = true;
        playout_push(path.get(), e.position, e.rotation, whole_ms(now));
        std::size_t k = next_match;
        while (k < sent.size() && std::memcmp(&sent[k].position, &e.position, sizeof(vec3)) != 0) {
            ++k;
        }
        if (k == sent.size()) {
            ++unmatched;
            return;
        }
        latency_ms.push_back(ms_between(sent[k].at, now));
        sent[k].arrived = true;
        next_match = k + 1;
    };

    // Reads what arrived; the observer stamps each state with the time of its read.
    auto drain = [&](client* c) -> bool {
        while (true) {
            const int n = stream_receive(c->fd, &c->in);
            if (n == 0) {
                return true;
            }
            if (n < 0) {
                std::fprintf(stderr, "%s lost its connection\n", c->name);
                return false;
            }
            const auto now = clock_type::now();
            while (stream_in_next(&c->in, &c->chunk) == 1) {
                prot_decode(&c->chunk, decoded.get());
                for (int i = 0; i < decoded->count; ++i) {
                    const prot_entry& e = decoded->entries[static_cast<std::size_t>(i)];
                    if (e.kind == PROT_UDP_OFFER) {
                        c->token = static_cast<uint32_t>(e.channel);
                    } else if (e.kind == PROT_PING) {
                        // An answer, as a game gives: it keeps a quiet observer's connection
                        // from being closed as silent.
                        prot_buffer pong{};
                        prot_head(&pong, c->pid);
                        prot_entry values{};
                        values.token = e.token;
                        prot_match_bundle(&pong, PROT_PONG, values);
                        stream_send(c->fd, &c->out, pong.data.data(), PROT_PONG_SIZE);
                    } else if (c == &observer && e.kind == PROT_PLAYER && e.sender == owner.pid) {
                        take_state(e, now);
                    }
                }
            }
        }
    };

    // The datagrams that came to c; the observer takes the owner's newest states.
    auto drain_datagrams = [&](client* c) {
        static channel_datagram d{};
        prot_buffer one{};
        while (c->udp >= 0 && bench_channel_read(c->udp, c->token, &d)) {
            const auto now = clock_type::now();
            c->up = true;
            for (int k = 0; k < d.count && c == &observer; ++k) {
                const channel_state& state = d.states[static_cast<std::size_t>(k)];
                std::memcpy(one.data.data(), state.bundle.data(), state.bundle.size());
                one.len = PROT_PLAYER_SIZE;
                prot_decode(&one, decoded.get());
                const prot_entry& e = decoded->entries[0];
                if (decoded->count != 1 || e.sender != owner.pid) {
                    continue;
                }
                if (c->sequence != 0 && !channel_newer(state.sequence, c->sequence)) {
                    ++stale;
                    continue;
                }
                c->sequence = state.sequence;
                take_state(e, now);
            }
        }
    };

    // Takes the server's offer on both clients: hellos until each has a datagram back.
    auto open_channels = [&]() -> bool {
        const auto give_up = clock_type::now() + std::chrono::seconds(3);
        while (clock_type::now() < give_up && !(owner.up && observer.up)) {
            for (client* c : {&owner, &observer}) {
                if (!drain(c)) {
                    return false;
                }
                if (c->token != 0 && c->udp < 0) {
                    c->udp = bench_channel_socket(c->fd);
                }
                if (c->udp >= 0 && !c->up) {
                    bench_channel_hello(c->udp, c->token);
                }
                drain_datagrams(c);
            }
            std::array<pollfd, 4> fds{{{owner.fd, POLLIN, 0},
                                       {observer.fd, POLLIN, 0},
                                       {owner.udp, POLLIN, 0},
                                       {observer.udp, POLLIN, 0}}};
            poll(fds.data(), fds.size(), 100);
        }
        return owner.up && observer.up;
    };

    if (by_datagram()) {
        if (!open_channels()) {
            std::fprintf(stderr, "the datagram channel did not open (owner %s, observer %s)\n",
                         owner.up ? "welcomed" : "not welcomed",
                         observer.up ? "welcomed" : "not welcomed");
            return 1;
        }
        std::printf("datagram channel: both clients welcomed; the owner's states go by "
                    "datagram\n");
    }

    const auto tick = std::chrono::milliseconds(TICK_MS);
    const auto start = clock_type::now();
    const auto end = start + std::chrono::seconds(seconds);
    const long frame_count = std::max(1L, seconds * 1000L / TICK_MS);
    const auto frame_period = std::chrono::duration_cast<clock_type::duration>(
        std::chrono::duration<double, std::milli>(TICK * (1.0 + 1.0 / frame_count)));
    auto next_send = start;
    // Half a tick after the sends at first, so that the slip crosses the sends mid-run.
    auto next_frame = start + std::chrono::microseconds(TICK_MS * 500);

    clock_type::time_point last_send{};
    clock_type::time_point last_frame{};
    while (true) {
        auto now = clock_type::now();
        if (now >= end) {
            break;
        }
        const auto wake = std::min({next_send, next_frame, end});
        if (wake > now) {
            const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(wake - now);
            const timespec ts{static_cast<time_t>(wait.count() / 1000000000),
                              static_cast<long>(wait.count() % 1000000000)};
            std::array<pollfd, 3> fds{
                {{owner.fd, POLLIN, 0}, {observer.fd, POLLIN, 0}, {observer.udp, POLLIN, 0}}};
            if (ppoll(fds.data(), fds.size(), &ts, nullptr) < 0 && errno != EINTR) {
                return 1;
            }
        }
        if (!drain(&owner) || !drain(&observer)) {
            return 1;
        }
        drain_datagrams(&observer);
        drain_datagrams(&owner); // keepalives only
        now = clock_type::now();
        if (now >= next_send) {
            // The state of this very moment: the path is a function of the send time.
            const vec3 position = path_at(ms_between(start, now));
            prot_buffer b{};
            prot_head(&b, owner.pid);
            prot_player(&b, position, quat{0.0f, 0.0f, 0.0f, 1.0f});
            sent.push_back(sent_state{position, now, false});
            if (owner.up) {
                bench_channel_send_state(owner.udp, owner.token, ++owner.sequence, b.data.data());
            } else if (stream_send(owner.fd, &owner.out, b.data.data(), PROT_PLAYER_SIZE) !=
                       STREAM_OK) {
                std::fprintf(stderr, "owner: send failed\n");
                return 1;
            }
            if (last_send != clock_type::time_point{}) {
                send_gap_ms.push_back(ms_between(last_send, now));
            }
            last_send = now;
            next_send += tick;
            // After a stall the owner goes on from now instead of sending a burst.
            while (next_send <= now) {
                next_send += tick;
                ++skipped_sends;
            }
        }
        if (stream_flush(owner.fd, &owner.out) != STREAM_OK ||
            stream_flush(observer.fd, &observer.out) != STREAM_OK) {
            std::fprintf(stderr, "a send failed\n");
            return 1;
        }
        if (now >= next_frame) {
            if (last_frame != clock_type::time_point{}) {
                frame_gap_ms.push_back(ms_between(last_frame, now));
            }
            last_frame = now;
            const double t = ms_between(start, now);
            vec3 smooth{};
            quat rotation{};
            if (has_state && t >= WARM_UP_MS &&
                playout_sample(path.get(), whole_ms(now), &smooth, &rotation)) {
                frames.push_back(frame{t, latest, smooth, playout_delay_ms(path.get())});
            }
            next_frame += frame_period;
            while (next_frame <= now) {
                next_frame += frame_period;
                ++skipped_frames;
            }
        }
    }

    const double elapsed_s = ms_between(start, clock_type::now()) / 1000.0;
    std::printf("owner: %zu states sent in %.1f s (one a %d ms tick; send gaps median %.2f ms, "
                "99th %.2f ms, max %.2f ms; %ld ticks skipped after stalls)\n",
                sent.size(), elapsed_s, TICK_MS, percentile(send_gap_ms, 50),
                percentile(send_gap_ms, 99), percentile(send_gap_ms, 100), skipped_sends);
    std::printf("observer: %zu states received, %ld not matched to a send; %zu frames counted "
                "(from %.0f s on; frame gaps median %.2f ms, 99th %.2f ms, max %.2f ms; %ld "
                "frames skipped after stalls)\n",
                latency_ms.size() + static_cast<std::size_t>(unmatched), unmatched, frames.size(),
                WARM_UP_MS / 1000.0, percentile(frame_gap_ms, 50), percentile(frame_gap_ms, 99),
                percentile(frame_gap_ms, 100), skipped_frames);
    std::printf("relay latency (send to receive, %zu samples): median %.2f ms, 99th %.2f ms, "
                "max %.2f ms\n",
                latency_ms.size(), percentile(latency_ms, 50), percentile(latency_ms, 99),
                percentile(latency_ms, 100));
    // Of the states sent half a second or more before the end: those still on their way at
    // the end are not lost.
    long counted = 0;
    long lost = 0;
    for (const sent_state& st : sent) {
        if (ms_between(st.at, end) >= 500.0) {
            ++counted;
            lost += st.arrived ? 0 : 1;
        }
    }
    std::printf("states never arrived: %.2f %% (%ld of %ld; %ld older than one taken before, "
                "dropped)\n",
                counted > 0 ? 100.0 * static_cast<double>(lost) / static_cast<double>(counted)
                            : 0.0,
                lost, counted, stale);
    if (frames.size() < 2) {
        std::fprintf(stderr, "too few frames to measure\n");
        return 1;
    }
    std::vector<double> delays;
    for (const frame& f : frames) {
        delays.push_back(f.delay_ms);
    }
    std::printf("playout delay over the frames: median %.0f ms, 99th %.0f ms, max %.0f ms\n",
                percentile(delays, 50), percentile(delays, 99), percentile(delays, 100));
    std::printf("\n| figure (units; the owner moves %.1f a tick) | old: latest state | new: "
                "playout |\n|---|---|---|\n",
                STEP);
    const way_figures a = figures_of(frames, &frame::old_way);
    const way_figures b = figures_of(frames, &frame::new_way);
    std::printf("| move between frames, max | %.2f | %.2f |\n", a.step_max, b.step_max);
    std::printf("| move between frames, 99th | %.2f | %.2f |\n", a.step_99, b.step_99);
    std::printf("| frames standing still (move < %.2f) | %.1f %% | %.1f %% |\n", STILL,
                a.still_percent, b.still_percent);
    std::printf("| frames jumping (move > %.1f) | %.1f %% | %.1f %% |\n", JUMP, a.jump_percent,
                b.jump_percent);
    std::printf("| drawn lag: 1st / median / 99th percentile | %.0f / %.0f / %.0f ms | "
                "%.0f / %.0f / %.0f ms |\n",
                a.drawn_lag_1, a.drawn_lag_median, a.drawn_lag_99, b.drawn_lag_1,
                b.drawn_lag_median, b.drawn_lag_99);
    std::printf("| constant lag L that fits best | %d ms | %d ms |\n", a.lag_ms, b.lag_ms);
    std::printf("| stray from the path at L, median | %.3f | %.3f |\n", a.stray_median,
                b.stray_median);
    std::printf("| stray from the path at L, 99th | %.3f | %.3f |\n", a.stray_99, b.stray_99);
    if (const char* trace = std::getenv("TRAVIK_REMOTE_TRACE")) {
        if (FILE* out = std::fopen(trace, "w")) {
            for (const frame& f : frames) {
                std::fprintf(out, "%.2f %.1f %.1f %d\n", f.t_ms, lag_at(f.t_ms, f.old_way),
                             lag_at(f.t_ms, f.new_way), f.delay_ms);
            }
            std::fclose(out);
        } else {
            std::fprintf(stderr, "cannot write %s\n", trace);
        }
    }
    shutdown(owner.fd, SHUT_WR);
    shutdown(observer.fd, SHUT_WR);
    close(owner.fd);
    close(observer.fd);
    for (const client* c : {&owner, &observer}) {
        if (c->udp >= 0) {
            close(c->udp);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s HOST PORT SECONDS\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[3]);
    if (seconds < 2 || seconds > 3600) {
        std::fprintf(stderr, "SECONDS: 2 to 3600\n");
        return 2;
    }
    return run(argv[1], argv[2], seconds);
}
