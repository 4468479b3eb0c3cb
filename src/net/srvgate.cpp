#include "net/srvgate.h"

#include "core/io.h"
#include "core/pace.h"
#include "core/ratelog.h"
#include "core/tick.h"
#include "net/datagram.h"
#include "net/guard.h"
#include "net/prot.h"
#include "net/stream.h"
#include "net/wcompat.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

constexpr int BACKLOG = 10;
constexpr int PORT_TEXT_MAX = 15;
// Accepts, and reads per connection, in one poll at most, so that a flood cannot hold it.
constexpr int MAX_ACCEPTS_PER_LISTEN = 32;
constexpr int MAX_READS_PER_LISTEN = 8;
// Datagrams read in one poll at most: a flood of them waits in the system's buffer (which
// drops what does not fit) instead of holding the players' connections.
constexpr int MAX_DATAGRAMS_PER_LISTEN = 256;
constexpr int DATAGRAMS_PER_READ = 64;
// The port's receive buffer: players' states wait there behind a burst of queries (the system
// grants at most its net.core.rmem_max).
constexpr int DATAGRAM_BUFFER_BYTES = 4 * 1024 * 1024;

// Why a connection is ended at the end of the poll.
enum class ending { none, closed, broken, overflow, unfair, no_bundle, silent, unfinished };

// Where the iteration over what a poll brought stands.
enum class phase { joins, chunks, leaves, late_joins, done };

// The kinds of line a stranger's connections can cause, each bounded per address: the kinds
// of srvgate_report first, then the gate's own.
enum line_kind : int {
    LINE_NEW_CONNECTION = SRVGATE_LOG_KINDS,
    LINE_NEW_PLAYER,
    LINE_DISCONNECTED,
    LINE_BROKEN,
    LINE_DEAF,
    LINE_FLOODED,
    LINE_NO_BUNDLE,
    LINE_SILENT,
    LINE_UNFINISHED,
    LINE_BYTES,
    LINE_FULL,
    LINE_NO_SLOT,
    LINE_TOO_FAST,
    LINE_COOLING,
    LINE_TOO_MANY,
    LINE_KINDS
};
static_assert(LINE_KINDS <= GUARD_LINE_KINDS);

using address_text = std::array<char, INET_ADDRSTRLEN>;

struct srv_conn {
    int fd = -1; // -1 while the slot is free
    address_text remote_ip{};
    ending end = ending::none;
    int error = 0;         // errno of the socket call that broke it
    bool readable = false; // the poll saw bytes (or an end) waiting
    int reads = 0;         // reads since the poll
    int pid = -1;          // as the server told it, for the log lines
    int64_t accepted_ms = 0;
    int64_t last_bytes_ms = 0;       // when bytes last came
    int64_t unfinished_ms = 0;       // since when a bundle waits for its end; 0: none waits
    bool sent_whole = false;         // a whole bundle came
    bool states_by_datagram = false; // its relayed states go by the datagram channel
    pace budget{};                   // the bytes read, in microseconds
    streak held{};                   // seconds in a row the budget held it back
    stream_in in{};
    stream_out out{};
};

// A connection accepted while every slot was taken: it waits for the departures of the poll.
struct waiting_conn {
    int fd;
    address_text remote_ip;
};

struct srvgate_state {
    int listener;
    int datagrams; // the UDP socket on the same port: -1 when none could be bound
    srvgate_datagram_sink datagram_sink;
    std::array<srv_conn, SRVGATE_MAX_CONNECTIONS> conns;
    prot_buffer din;                                // the chunk handed out last
    std::array<int, MAX_ACCEPTS_PER_LISTEN> joined; // accepted since the poll
    int joined_count;
    int joined_next;
    std::array<waiting_conn, MAX_ACCEPTS_PER_LISTEN> waiting;
    int waiting_count;
    int waiting_next;
    phase at;
    int conn_index; // the connection whose chunks are handed out
    srvgate_timeouts timeouts;
    int bytes_per_second;
    int byte_burst;
    std::array<const char*, SRVGATE_LOG_KINDS> report_what; // the text of each report kind
    const char* no_slot_why;                                // why srvgate_refuse turned one away
};

srvgate_state gate{.listener = -1,
                   .datagrams = -1,
                   .datagram_sink = nullptr,
                   .conns = {},
                   .din = {},
                   .joined = {},
                   .joined_count = 0,
                   .joined_next = 0,
                   .waiting = {},
                   .waiting_count = 0,
                   .waiting_next = 0,
                   .at = phase::done,
                   .conn_index = 0,
                   .timeouts = SRVGATE_DEFAULT_TIMEOUTS,
                   .bytes_per_second = SRVGATE_BYTES_PER_SECOND,
                   .byte_burst = SRVGATE_BYTE_BURST,
                   .report_what = {},
                   .no_slot_why = "no player slot for it"};

// The line of a kind for an address, with what was held back since the last one; tag is the
// pid (or, for a broken connection, the errno) the line names.
void print_line(const char* ip, int kind, int64_t held, int tag) {
    char more[40];
    ratelog_suffix(held, more, sizeof more);
    switch (kind) {
    case SRVGATE_LOG_INCOMPLETE:
        io_err("%s%s\n", PROT_INCOMPLETE_TEXT, more);
        return;
    case SRVGATE_LOG_TOO_MANY:
        io_err("%s%s\n", PROT_OVERFLOW_TEXT, more);
        return;
    case LINE_NEW_CONNECTION:
        io_out("new connection from %s%s\n", ip, more);
        return;
    case LINE_NEW_PLAYER:
        io_out("new player's pid: %d%s\n", tag, more);
        return;
    case LINE_DISCONNECTED:
        io_out("%s disconnected%s\n", ip, more);
        return;
    case LINE_BROKEN:
        io_out("Error: received from %s, disconnecting: %s%s\n", ip, std::strerror(tag), more);
        return;
    case LINE_DEAF:
        prnte("Error: %s does not read what it is sent, disconnecting%s\n", ip, more);
        return;
    case LINE_FLOODED:
        prnte("Error: %s (player %d) keeps sending more than a player can, disconnecting%s\n", ip,
              tag, more);
        return;
    case LINE_NO_BUNDLE:
        prnte("Error: %s sent no whole bundle within %d s of connecting, disconnecting%s\n", ip,
              gate.timeouts.first_bundle_ms / 1000, more);
        return;
    case LINE_SILENT:
        prnte("Error: %s (player %d) sent nothing for %d s, disconnecting%s\n", ip, tag,
              gate.timeouts.silence_ms / 1000, more);
        return;
    case LINE_UNFINISHED:
        prnte("Error: %s (player %d) left a bundle unfinished for %d s, disconnecting%s\n", ip, tag,
              gate.timeouts.unfinished_ms / 1000, more);
        return;
    case LINE_BYTES:
        prnte("Error: %s (player %d) sends more bytes than a player does; read more slowly%s\n", ip,
              tag, more);
        return;
    case LINE_FULL:
        prnte("Error: refused the connection from %s: the server is full%s\n", ip, more);
        return;
    case LINE_NO_SLOT:
        prnte("Error: refused the connection from %s: %s%s\n", ip, gate.no_slot_why, more);
        return;
    case LINE_TOO_FAST:
    case LINE_COOLING:
    case LINE_TOO_MANY:
        prnte("Error: refused the connection from %s: %s%s\n", ip,
              guard_refusal_text(GUARD_TOO_FAST + (kind - LINE_TOO_FAST)), more);
        return;
    default:
        break;
    }
    if (kind >= 0 && kind < SRVGATE_LOG_KINDS) {
        const char* what = gate.report_what[static_cast<std::size_t>(kind)];
        prnte("Error: %s (player %d) %s%s\n", ip, tag, what != nullptr ? what : "misbehaves", more);
    }
}

// A line of a kind for an address, at the bounded rate of the address and kind.
void say(const char* ip, int kind, int tag, int64_t count = 1) {
    int64_t held = 0;
    if (guard_line(ip, kind, tick_steady_ms(), count, tag, &held)) {
        print_line(ip, kind, held, tag);
    }
}

// The held lines, told a second later: one line for the first of them, "(and N more)" for the
// rest, so that every line counts as one and its N.
void tell_held(const char* ip, int kind, int64_t held, int tag) {
    print_line(ip, kind, held - 1, tag);
}

void clear_slot(srv_conn* c) {
    *c = srv_conn{};
}

srv_conn* conn_of(int fd) {
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0 && c.fd == fd) {
            return &c;
        }
    }
    return nullptr;
}

srv_conn* free_slot() {
    for (srv_conn& c : gate.conns) {
        if (c.fd < 0) {
            return &c;
        }
    }
    return nullptr;
}

// Marks a connection to end for the socket call that just failed, keeping the system's reason.
void mark_broken(srv_conn* c) {
    c->end = ending::broken;
    c->error = errno;
}

// Queues bytes for one connection; a peer that is gone or does not read is marked to end.
void queue_bytes(srv_conn* c, const uint8_t* bytes, int len) {
    if (c->end != ending::none) {
        return;
    }
    const int rc = stream_send(c->fd, &c->out, bytes, len);
    if (rc == STREAM_OVERFLOW) {
        c->end = ending::overflow;
    } else if (rc == STREAM_BROKEN) {
        mark_broken(c);
    }
}

// Relayed bytes wait for the flush once every chunk of the poll is handed out: one send per
// connection and poll instead of one per connection and chunk.
void relay_to_others(const srv_conn* from, const uint8_t* bytes, int len) {
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0 && &c != from && c.end == ending::none &&
            stream_queue(&c.out, bytes, len) == STREAM_OVERFLOW) {
            c.end = ending::overflow;
        }
    }
}

void flush_all() {
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0 && c.end == ending::none && c.out.len > 0 &&
            stream_flush(c.fd, &c.out) != STREAM_OK) {
            mark_broken(&c);
        }
    }
}

// The byte budget in microseconds: a byte costs 1,000,000 / rate of them.
int64_t us_per_byte() {
    return std::max<int64_t>(1000000 / std::max(gate.bytes_per_second, 1), 1);
}

// Bytes the connection may send now.
int64_t budget_left(const srv_conn& c, int64_t now_us) {
    return pace_room(c.budget, now_us, us_per_byte(), gate.byte_burst * us_per_byte());
}

// The budget held the connection back at now_ms: told at the bounded rate, and a connection
// held back in SRVGATE_PATIENCE_SECONDS seconds in a row is closed for flooding.
void note_held_back(srv_conn* c, int64_t now_ms) {
    say(c->remote_ip.data(), LINE_BYTES, c->pid);
    if (streak_note(&c->held, now_ms) >= SRVGATE_PATIENCE_SECONDS && c->end == ending::none) {
        c->end = ending::unfair;
    }
}

// Gives a slot to an accepted connection.
void seat(srv_conn* c, int fd, const address_text& ip, int64_t now_ms) {
    clear_slot(c);
    wcompat_set_nonblocking(fd);
    wcompat_set_nodelay(fd);
    c->fd = fd;
    c->remote_ip = ip;
    c->accepted_ms = now_ms;
    c->last_bytes_ms = now_ms;
    // A connection that left in debt passes its debt to the next one from its address.
    c->budget = pace{guard_budget_of(ip.data(), now_ms), true};
    stream_in_clear(&c->in);
    stream_out_clear(&c->out);
    say(ip.data(), LINE_NEW_CONNECTION, -1);
}

// Closes a connection that holds no slot, and the address holds one connection less.
void close_unseated(int fd, const char* ip, int kind) {
    say(ip, kind, -1);
    wcompat_close(fd);
    guard_left(ip, tick_steady_ms(), 0);
}

// False when no connection was waiting.
bool accept_one() {
    sockaddr_storage remoteaddr{};
    socklen_t addrlen = sizeof remoteaddr;
    const int new_fd = accept(gate.listener, reinterpret_cast<sockaddr*>(&remoteaddr), &addrlen);
    if (new_fd < 0) {
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            io_err("Error: while accepting new connection: %s\n", std::strerror(errno));
        }
        return false;
    }
    wcompat_socket s(new_fd);
    address_text remote_ip{};
    if (remoteaddr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&remoteaddr);
        inet_ntop(AF_INET, &in->sin_addr, remote_ip.data(), remote_ip.size());
    }
    const int64_t now = tick_steady_ms();
    const int verdict = guard_admit(remote_ip.data(), now);
    if (verdict != GUARD_ADMITTED) {
        // Closed at once, with no line of its own beyond the bounded refusal.
        say(remote_ip.data(), LINE_TOO_FAST + (verdict - GUARD_TOO_FAST), -1);
        return true;
    }
    srv_conn* c = free_slot();
    if (c == nullptr) {
        // A departure of this poll may still make room: it waits for them.
        gate.waiting[static_cast<std::size_t>(gate.waiting_count++)] =
            waiting_conn{s.release(), remote_ip};
        return true;
    }
    seat(c, s.release(), remote_ip, now);
    gate.joined[static_cast<std::size_t>(gate.joined_count++)] = c->fd;
    return true;
}

// Reads once more from a connection the poll found readable, within its byte budget; false
// when nothing more is to be read from it before the next poll.
bool read_more(srv_conn* c) {
    if (!c->readable || c->end != ending::none || c->reads >= MAX_READS_PER_LISTEN) {
        return false;
    }
    const int64_t now_ms = tick_steady_ms();
    const int64_t allowed = budget_left(*c, now_ms * 1000);
    if (allowed <= 0) {
        c->readable = false;
        note_held_back(c, now_ms);
        return false;
    }
    ++c->reads;
    const int at_most = static_cast<int>(std::min<int64_t>(allowed, PROT_BUFFER_SIZE));
    const int n = stream_receive(c->fd, &c->in, at_most);
    if (n == STREAM_CLOSED) {
        c->end = ending::closed;
    } else if (n == STREAM_BROKEN) {
        mark_broken(c);
    }
    if (n > 0) {
        c->last_bytes_ms = now_ms;
        pace_take(&c->budget, now_ms * 1000, us_per_byte(), gate.byte_burst * us_per_byte(), n);
    }
    // A read that did not fill what it asked for took all there was: asking again would only
    // hear "nothing more" (the poll comes back if more arrives meanwhile).
    if (n < at_most) {
        c->readable = false;
    }
    return n > 0;
}

// How long the bundle that waits for its end has waited: a chunk handed out starts the count
// again for what is left.
void note_unfinished(srv_conn* c, bool handed_out, int64_t now_ms) {
    if (c->in.len == 0) {
        c->unfinished_ms = 0;
    } else if (handed_out || c->unfinished_ms == 0) {
        c->unfinished_ms = now_ms;
    }
}

// The next whole chunk of any connection, reading as its stream empties.
bool next_chunk(srvgate_event* e) {
    for (; gate.conn_index < SRVGATE_MAX_CONNECTIONS; ++gate.conn_index) {
        srv_conn& c = gate.conns[static_cast<std::size_t>(gate.conn_index)];
        // What a connection sent after it was found unfair is not looked at.
        if (c.fd < 0 || c.end == ending::unfair) {
            continue;
        }
        do {
            if (stream_in_next(&c.in, &gate.din) == 1) {
                note_unfinished(&c, true, tick_steady_ms());
                *e = srvgate_event{SRVGATE_CHUNK, c.fd, &gate.din};
                return true;
            }
        } while (read_more(&c));
        note_unfinished(&c, false, tick_steady_ms());
    }
    return false;
}

// Ends the connections that hold a slot for nothing.
void check_timeouts(int64_t now_ms) {
    const srvgate_timeouts& t = gate.timeouts;
    for (srv_conn& c : gate.conns) {
        if (c.fd < 0 || c.end != ending::none) {
            continue;
        }
        if (!c.sent_whole && now_ms - c.accepted_ms >= t.first_bundle_ms) {
            c.end = ending::no_bundle;
        } else if (now_ms - c.last_bytes_ms >= t.silence_ms) {
            c.end = ending::silent;
        } else if (c.unfinished_ms != 0 && now_ms - c.unfinished_ms >= t.unfinished_ms) {
            c.end = ending::unfinished;
        }
    }
}

// The departure line of a connection marked to end.
void say_departure(const srv_conn& c) {
    const char* ip = c.remote_ip.data();
    switch (c.end) {
    case ending::closed:
        say(ip, LINE_DISCONNECTED, c.pid);
        break;
    case ending::broken:
        say(ip, LINE_BROKEN, c.error);
        break;
    case ending::unfair:
        say(ip, LINE_FLOODED, c.pid);
        break;
    case ending::overflow:
        say(ip, LINE_DEAF, c.pid);
        break;
    case ending::no_bundle:
        say(ip, LINE_NO_BUNDLE, c.pid);
        break;
    case ending::silent:
        say(ip, LINE_SILENT, c.pid);
        break;
    case ending::unfinished:
        say(ip, LINE_UNFINISHED, c.pid);
        break;
    case ending::none:
        break;
    }
}

// A connection marked to end: its departure line, and it is closed.
bool next_leave(srvgate_event* e) {
    for (srv_conn& c : gate.conns) {
        if (c.fd < 0 || c.end == ending::none) {
            continue;
        }
        say_departure(c);
        const int64_t now = tick_steady_ms();
        if (c.end == ending::unfair) {
            guard_flooded(c.remote_ip.data(), now);
        }
        guard_left(c.remote_ip.data(), now, c.budget.next);
        const int fd = c.fd;
        wcompat_close(fd);
        clear_slot(&c);
        *e = srvgate_event{SRVGATE_LEFT, fd, nullptr};
        return true;
    }
    return false;
}

// A connection that waited for the departures of the poll: seated where one made room, else
// turned away.
bool next_late_join(srvgate_event* e) {
    while (gate.waiting_next < gate.waiting_count) {
        const waiting_conn w = gate.waiting[static_cast<std::size_t>(gate.waiting_next++)];
        srv_conn* c = free_slot();
        if (c == nullptr) {
            // Closed at once, so that its client learns it has no place instead of waiting.
            close_unseated(w.fd, w.remote_ip.data(), LINE_FULL);
            continue;
        }
        seat(c, w.fd, w.remote_ip, tick_steady_ms());
        *e = srvgate_event{SRVGATE_JOINED, c->fd, nullptr};
        return true;
    }
    return false;
}

// The UDP socket on the TCP listener's port number. Without it the game is served all the
// same; only the status queries go unanswered.
void open_datagrams() {
    const int port = srvgate_port();
    gate.datagrams = datagram_open(port);
    if (gate.datagrams >= 0) {
        setsockopt(gate.datagrams, SOL_SOCKET, SO_RCVBUF, &DATAGRAM_BUFFER_BYTES,
                   sizeof DATAGRAM_BUFFER_BYTES);
    }
    if (gate.datagrams < 0) {
        prnte("Error: couldn't bind UDP port %d for status queries: %s\n", port,
              std::strerror(errno));
    }
}

// Hands every datagram waiting (up to the poll's share) to the sink, read a batch at a time:
// under a flood of queries the reads are most of the server's work.
void read_datagrams() {
    static std::array<std::array<uint8_t, SRVGATE_DATAGRAM_MAX>, DATAGRAMS_PER_READ> bufs{};
    std::array<datagram_in, DATAGRAMS_PER_READ> batch{};
    for (int done = 0; done < MAX_DATAGRAMS_PER_LISTEN;) {
        for (std::size_t i = 0; i < batch.size(); ++i) {
            batch[i] = datagram_in{bufs[i].data(), SRVGATE_DATAGRAM_MAX, 0, datagram_peer{}};
        }
        const int n = datagram_read_batch(gate.datagrams, batch.data(), DATAGRAMS_PER_READ);
        for (int i = 0; i < n && gate.datagram_sink != nullptr; ++i) {
            const datagram_in& d = batch[static_cast<std::size_t>(i)];
            gate.datagram_sink(d.buf, d.len, d.from);
        }
        if (n < DATAGRAMS_PER_READ) {
            return;
        }
        done += n;
    }
}

} // namespace

// The set-up lines are also shown in the game's chat area: the player who asked for a server
// learns there why there is none.
int srvgate_create(const char* port) {
    if (wsock_init() != 0) {
        prnte("Error: could not initialize winsock\n");
    }
    srvgate_close();
    guard_reset();
    if (std::strlen(port) > static_cast<std::size_t>(PORT_TEXT_MAX)) {
        prnte("Error: the port %.40s is too long (at most %d characters)\n", port, PORT_TEXT_MAX);
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(nullptr, port, &hints, &found);
    if (rc != 0) {
        prnte("Error: could not get server infos, error code = %d: %s\n", rc,
              wcompat_resolve_reason(rc));
        return -1;
    }
    wcompat_socket s;
    int why = EADDRNOTAVAIL; // what failed last, told when no entry could be bound
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Each resolved entry once for TCP: the listener serves a byte stream.
        if (a->ai_socktype != 0 && a->ai_socktype != SOCK_STREAM) {
            continue;
        }
        wcompat_socket candidate(socket(a->ai_family, SOCK_STREAM, 0));
        if (candidate.fd < 0) {
            why = errno;
            continue;
        }
        const int yes = 1;
        setsockopt(candidate.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(candidate.fd, a->ai_addr, a->ai_addrlen) != 0) {
            why = errno;
            continue;
        }
        s.fd = candidate.release();
        break;
    }
    freeaddrinfo(found);
    if (s.fd < 0) {
        prnte("Error: couldn't bind the socket: %s\n", std::strerror(why));
        return -1;
    }
    // A socket that does not listen serves nobody: it is closed, and there is no server.
    if (listen(s.fd, BACKLOG) != 0) {
        prnte("Error: couldn't start listening: %s\n", std::strerror(errno));
        return -1;
    }
    wcompat_set_nonblocking(s.fd);
    gate.listener = s.release();
    open_datagrams();
    return 0;
}

void srvgate_set_timeouts(const srvgate_timeouts& timeouts) {
    gate.timeouts = timeouts;
}

void srvgate_set_byte_budget(int bytes_per_second, int burst) {
    gate.bytes_per_second = bytes_per_second;
    gate.byte_burst = burst;
}

int srvgate_poll(int wait_ms) {
    gate.joined_count = 0;
    gate.joined_next = 0;
    gate.waiting_count = 0;
    gate.waiting_next = 0;
    gate.conn_index = 0;
    gate.at = phase::done;
    if (gate.listener < 0) {
        return 0;
    }
    std::array<pollfd, SRVGATE_MAX_CONNECTIONS + 2> fds{};
    std::array<srv_conn*, SRVGATE_MAX_CONNECTIONS + 2> owner{};
    nfds_t n = 0;
    fds[n++] = pollfd{gate.listener, POLLIN, 0};
    // The status socket, when there is one (a negative fd is passed over by poll).
    fds[n++] = pollfd{gate.datagrams, POLLIN, 0};
    const int64_t before_us = tick_steady_ms() * 1000;
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0) {
            // A connection over its byte budget is not read: its sender's window closes.
            short events = budget_left(c, before_us) > 0 ? POLLIN : 0;
            if (c.out.len > 0) {
                events = static_cast<short>(events | POLLOUT);
            }
            owner[n] = &c;
            fds[n++] = pollfd{c.fd, events, 0};
        }
    }
    const int ready = poll(fds.data(), n, wait_ms);
    if (ready < 0) {
        if (errno == EINTR) {
            return 0;
        }
        io_err("Error: with select(): %s\n", std::strerror(errno));
        return -1;
    }
    for (nfds_t i = 2; i < n; ++i) {
        srv_conn* c = owner[i];
        c->reads = 0;
        if (fds[i].revents == 0 || c->fd < 0 || c->end != ending::none) {
            continue;
        }
        if ((fds[i].revents & POLLOUT) != 0 && stream_flush(c->fd, &c->out) != STREAM_OK) {
            mark_broken(c);
            continue;
        }
        c->readable = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    }
    check_timeouts(tick_steady_ms());
    // The datagrams first: a state among them is relayed at once, and a connection accepted
    // below must get nothing before its identity.
    if ((fds[1].revents & POLLIN) != 0) {
        read_datagrams();
    }
    if ((fds[0].revents & POLLIN) != 0) {
        for (int i = 0; i < MAX_ACCEPTS_PER_LISTEN && accept_one(); ++i) {
        }
    }
    gate.at = phase::joins;
    return 0;
}

bool srvgate_next(srvgate_event* e) {
    if (gate.at == phase::joins) {
        if (gate.joined_next < gate.joined_count) {
            const int fd = gate.joined[static_cast<std::size_t>(gate.joined_next++)];
            *e = srvgate_event{SRVGATE_JOINED, fd, nullptr};
            return true;
        }
        gate.at = phase::chunks;
    }
    if (gate.at == phase::chunks) {
        if (next_chunk(e)) {
            return true;
        }
        // Everything relayed goes out before any departure is told.
        flush_all();
        guard_flush_lines(tick_steady_ms(), false, tell_held);
        gate.at = phase::leaves;
    }
    if (gate.at == phase::leaves) {
        if (next_leave(e)) {
            return true;
        }
        gate.at = phase::late_joins;
    }
    if (gate.at == phase::late_joins) {
        if (next_late_join(e)) {
            return true;
        }
        gate.at = phase::done;
    }
    return false;
}

void srvgate_relay(int from_socket, const uint8_t* bytes, int len) {
    relay_to_others(conn_of(from_socket), bytes, len);
}

void srvgate_relay_split(int from_socket, const uint8_t* all, int all_len, const uint8_t* stream,
                         int stream_len) {
    const srv_conn* from = conn_of(from_socket);
    for (srv_conn& c : gate.conns) {
        if (c.fd < 0 || &c == from || c.end != ending::none) {
            continue;
        }
        const int len = c.states_by_datagram ? stream_len : all_len;
        if (len > 0 &&
            stream_queue(&c.out, c.states_by_datagram ? stream : all, len) == STREAM_OVERFLOW) {
            c.end = ending::overflow;
        }
    }
}

void srvgate_set_states_by_datagram(int socket, bool on) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr) {
        c->states_by_datagram = on;
    }
}

void srvgate_refuse(int socket, const char* why) {
    srv_conn* c = conn_of(socket);
    if (c == nullptr) {
        return;
    }
    gate.no_slot_why = why;
    const address_text ip = c->remote_ip;
    const int fd = c->fd;
    clear_slot(c);
    close_unseated(fd, ip.data(), LINE_NO_SLOT);
}

void srvgate_drop(int socket) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr && c->end == ending::none) {
        c->end = ending::unfair;
    }
}

void srvgate_note_bundle(int socket) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr) {
        c->sent_whole = true;
    }
}

void srvgate_note_alive(int socket) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr) {
        c->last_bytes_ms = tick_steady_ms();
    }
}

void srvgate_say_new_player(int socket, int pid) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr) {
        c->pid = pid;
        say(c->remote_ip.data(), LINE_NEW_PLAYER, pid);
    }
}

void srvgate_report(int socket, int pid, int kind, const char* what, int64_t count) {
    if (count <= 0 || kind < 0 || kind >= SRVGATE_LOG_KINDS) {
        return;
    }
    srv_conn* c = conn_of(socket);
    if (c == nullptr) {
        return;
    }
    c->pid = pid;
    gate.report_what[static_cast<std::size_t>(kind)] = what;
    say(c->remote_ip.data(), kind, pid, count);
}

void srvgate_send_all(const uint8_t* bytes, int len) {
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0) {
            queue_bytes(&c, bytes, len);
        }
    }
}

void srvgate_send(int socket, const prot_buffer* b, int len) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr) {
        queue_bytes(c, b->data.data(), len);
    }
}

int srvgate_port() {
    if (gate.listener < 0) {
        return -1;
    }
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(gate.listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return -1;
    }
    return ntohs(a.sin_port);
}

int srvgate_shutdown(int linger_ms) {
    flush_all();
    std::array<int, SRVGATE_MAX_CONNECTIONS> fds{};
    int closed = 0;
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0) {
            fds[static_cast<std::size_t>(closed++)] = c.fd;
            c.fd = -1;
        }
    }
    wcompat_leave_all(fds.data(), closed, linger_ms);
    srvgate_close();
    return closed;
}

void srvgate_set_datagram_sink(srvgate_datagram_sink sink) {
    gate.datagram_sink = sink;
}

bool srvgate_send_datagram(const datagram_peer& to, const uint8_t* bytes, int len) {
    return gate.datagrams >= 0 && datagram_send(gate.datagrams, to, bytes, len);
}

int srvgate_send_datagrams(const datagram_out* batch, int n) {
    return gate.datagrams >= 0 ? datagram_send_batch(gate.datagrams, batch, n) : 0;
}

void srvgate_close() {
    wcompat_close(gate.listener);
    gate.listener = -1;
    wcompat_close(gate.datagrams);
    gate.datagrams = -1;
    for (srv_conn& c : gate.conns) {
        wcompat_close(c.fd);
        clear_slot(&c);
    }
    for (int i = gate.waiting_next; i < gate.waiting_count; ++i) {
        wcompat_close(gate.waiting[static_cast<std::size_t>(i)].fd);
    }
    gate.waiting_count = 0;
    gate.waiting_next = 0;
    // What was held back is told before the server goes.
    guard_flush_lines(tick_steady_ms(), true, tell_held);
}
