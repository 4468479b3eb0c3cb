#include "net/srvgate.h"

#include "core/io.h"
#include "core/ratelog.h"
#include "core/tick.h"
#include "net/prot.h"
#include "net/stream.h"
#include "net/wcompat.h"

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

// Why a connection is ended at the end of the poll.
enum class ending { none, closed, broken, overflow, unfair };

// Where the iteration over what a poll brought stands.
enum class phase { joins, chunks, leaves, done };

struct srv_conn {
    int fd = -1; // -1 while the slot is free
    std::array<char, INET_ADDRSTRLEN> remote_ip{};
    ending end = ending::none;
    int error = 0;         // errno of the socket call that broke it
    bool readable = false; // the poll saw bytes (or an end) waiting
    int reads = 0;         // reads since the poll
    int pid = -1;          // as the server told it, for the log lines
    std::array<ratelog, SRVGATE_LOG_KINDS> logs{};
    std::array<const char*, SRVGATE_LOG_KINDS> what{}; // the text of each kind of line
    stream_in in{};
    stream_out out{};
};

struct srvgate_state {
    int listener;
    std::array<srv_conn, SRVGATE_MAX_CONNECTIONS> conns;
    prot_buffer din;                                // the chunk handed out last
    ratelog refusals;                               // connections turned away
    std::array<int, MAX_ACCEPTS_PER_LISTEN> joined; // accepted since the poll
    int joined_count;
    int joined_next;
    phase at;
    int conn_index; // the connection whose chunks are handed out
};

srvgate_state gate{.listener = -1,
                   .conns = {},
                   .din = {},
                   .refusals = {},
                   .joined = {},
                   .joined_count = 0,
                   .joined_next = 0,
                   .at = phase::done,
                   .conn_index = 0};

// The line of a kind for a connection, with what was held back since the last one.
void print_line(const srv_conn& c, int kind, int64_t held) {
    char more[40];
    ratelog_suffix(held, more, sizeof more);
    switch (kind) {
    case SRVGATE_LOG_INCOMPLETE:
        io_err("%s%s\n", PROT_INCOMPLETE_TEXT, more);
        break;
    case SRVGATE_LOG_TOO_MANY:
        io_err("%s%s\n", PROT_OVERFLOW_TEXT, more);
        break;
    default:
        prnte("Error: %s (player %d) %s%s\n", c.remote_ip.data(), c.pid,
              c.what[static_cast<std::size_t>(kind)], more);
        break;
    }
}

// Tells what was held back for a second or more (everything, when the connection ends).
void flush_reports(srv_conn* c, int64_t now, bool ending_now) {
    for (int kind = 0; kind < SRVGATE_LOG_KINDS; ++kind) {
        const int64_t held =
            ratelog_flush(&c->logs[static_cast<std::size_t>(kind)], now, ending_now);
        if (held > 0) {
            // The held ones, told beyond the line printed before.
            print_line(*c, kind, held);
        }
    }
}

void free_all_slots() {
    for (srv_conn& c : gate.conns) {
        c.fd = -1;
        c.end = ending::none;
    }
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

// Turned away connections: a flood of them is told at the bounded rate.
void refuse(const char* remote_ip, const char* why) {
    int64_t held = 0;
    if (ratelog_take(&gate.refusals, tick_steady_ms(), 1, &held)) {
        char more[40];
        ratelog_suffix(held, more, sizeof more);
        prnte("Error: refused the connection from %s: %s%s\n", remote_ip, why, more);
    }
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
    std::array<char, INET_ADDRSTRLEN> remote_ip{};
    if (remoteaddr.ss_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&remoteaddr);
        inet_ntop(AF_INET, &in->sin_addr, remote_ip.data(), remote_ip.size());
    }
    io_out("new connection from %s\n", remote_ip.data());
    srv_conn* c = free_slot();
    if (c == nullptr) {
        // Closed at once, so that its client learns it has no place instead of waiting.
        refuse(remote_ip.data(), "the server is full");
        return true;
    }
    wcompat_set_nonblocking(new_fd);
    wcompat_set_nodelay(new_fd);
    c->fd = s.release();
    c->remote_ip = remote_ip;
    c->end = ending::none;
    c->readable = false;
    c->reads = 0;
    c->pid = -1;
    c->logs = {};
    stream_in_clear(&c->in);
    stream_out_clear(&c->out);
    gate.joined[static_cast<std::size_t>(gate.joined_count++)] = c->fd;
    return true;
}

// Reads once more from a connection the poll found readable; false when nothing more is to
// be read from it before the next poll.
bool read_more(srv_conn* c) {
    if (!c->readable || c->end != ending::none || c->reads >= MAX_READS_PER_LISTEN) {
        return false;
    }
    ++c->reads;
    const int n = stream_receive(c->fd, &c->in);
    if (n == STREAM_CLOSED) {
        c->end = ending::closed;
    } else if (n == STREAM_BROKEN) {
        mark_broken(c);
    }
    // A read that did not fill the buffer took all there was: asking again would only hear
    // "nothing more" (the poll comes back if more arrives meanwhile).
    if (n < PROT_BUFFER_SIZE) {
        c->readable = false;
    }
    return n > 0;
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
                *e = srvgate_event{SRVGATE_CHUNK, c.fd, &gate.din};
                return true;
            }
        } while (read_more(&c));
    }
    return false;
}

// A connection marked to end: its departure line, and it is closed.
bool next_leave(srvgate_event* e) {
    for (srv_conn& c : gate.conns) {
        if (c.fd < 0 || c.end == ending::none) {
            continue;
        }
        flush_reports(&c, tick_steady_ms(), true);
        switch (c.end) {
        case ending::closed:
            io_out("%s disconnected\n", c.remote_ip.data());
            break;
        case ending::broken:
            io_out("Error: received from %s, disconnecting: %s\n", c.remote_ip.data(),
                   std::strerror(c.error));
            break;
        case ending::unfair:
            prnte("Error: %s (player %d) keeps sending more than a player can, disconnecting\n",
                  c.remote_ip.data(), c.pid);
            break;
        default:
            prnte("Error: %s does not read what it is sent, disconnecting\n", c.remote_ip.data());
            break;
        }
        const int fd = c.fd;
        wcompat_close(fd);
        c.fd = -1;
        c.end = ending::none;
        *e = srvgate_event{SRVGATE_LEFT, fd, nullptr};
        return true;
    }
    return false;
}

} // namespace

// The set-up lines are also shown in the game's chat area: the player who asked for a server
// learns there why there is none.
int srvgate_create(const char* port) {
    if (wsock_init() != 0) {
        prnte("Error: could not initialize winsock\n");
    }
    srvgate_close();
    gate.refusals = ratelog{};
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
    return 0;
}

int srvgate_poll(int wait_ms) {
    gate.joined_count = 0;
    gate.joined_next = 0;
    gate.conn_index = 0;
    gate.at = phase::done;
    if (gate.listener < 0) {
        return 0;
    }
    std::array<pollfd, SRVGATE_MAX_CONNECTIONS + 1> fds{};
    std::array<srv_conn*, SRVGATE_MAX_CONNECTIONS + 1> owner{};
    nfds_t n = 0;
    fds[n++] = pollfd{gate.listener, POLLIN, 0};
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0) {
            const short events = c.out.len > 0 ? POLLIN | POLLOUT : POLLIN;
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
    for (nfds_t i = 1; i < n; ++i) {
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
        const int64_t now = tick_steady_ms();
        for (srv_conn& c : gate.conns) {
            if (c.fd >= 0 && c.end == ending::none) {
                flush_reports(&c, now, false);
            }
        }
        gate.at = phase::leaves;
    }
    if (gate.at == phase::leaves) {
        if (next_leave(e)) {
            return true;
        }
        gate.at = phase::done;
    }
    return false;
}

void srvgate_relay(int from_socket, const uint8_t* bytes, int len) {
    relay_to_others(conn_of(from_socket), bytes, len);
}

void srvgate_refuse(int socket, const char* why) {
    srv_conn* c = conn_of(socket);
    if (c == nullptr) {
        return;
    }
    refuse(c->remote_ip.data(), why);
    wcompat_close(c->fd);
    c->fd = -1;
    c->end = ending::none;
}

void srvgate_drop(int socket) {
    srv_conn* c = conn_of(socket);
    if (c != nullptr && c->end == ending::none) {
        c->end = ending::unfair;
    }
}

void srvgate_report(int socket, int pid, int kind, const char* what, int64_t count) {
    if (count <= 0) {
        return;
    }
    srv_conn* c = conn_of(socket);
    if (c == nullptr || kind < 0 || kind >= SRVGATE_LOG_KINDS) {
        return;
    }
    c->pid = pid;
    c->what[static_cast<std::size_t>(kind)] = what;
    int64_t held = 0;
    if (ratelog_take(&c->logs[static_cast<std::size_t>(kind)], tick_steady_ms(), count, &held)) {
        print_line(*c, kind, held);
    }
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
    wcompat_close(gate.listener);
    gate.listener = -1;
    free_all_slots();
    return closed;
}

void srvgate_close() {
    wcompat_close(gate.listener);
    gate.listener = -1;
    for (srv_conn& c : gate.conns) {
        wcompat_close(c.fd);
    }
    free_all_slots();
}
