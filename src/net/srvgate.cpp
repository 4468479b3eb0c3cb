#include "net/srvgate.h"

#include "core/io.h"
#include "core/ratelog.h"
#include "net/prot.h"
#include "net/roster.h"
#include "net/srv.h"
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
// Accepts and receives per connection in one frame at most, so that a flood cannot hold it.
constexpr int MAX_ACCEPTS_PER_LISTEN = 32;
constexpr int MAX_READS_PER_LISTEN = 8;

// Why a connection is ended at the end of the poll.
enum class ending { none, closed, broken, overflow };

// The lines a client's bytes can cause, each printed at most once a second per connection.
enum log_kind { LOG_INCOMPLETE, LOG_TOO_MANY, LOG_REFUSED, LOG_KINDS };

struct srv_conn {
    int fd = -1; // -1 while the slot is free
    std::array<char, INET_ADDRSTRLEN> remote_ip{};
    ending end = ending::none;
    std::array<ratelog, LOG_KINDS> logs{};
    stream_in in{};
    stream_out out{};
};

struct srvgate_state {
    int listener;
    std::array<srv_conn, SRVGATE_MAX_CONNECTIONS> conns;
    prot_buffer din;   // the chunk handed to the decoder last
    prot_buffer relay; // what of it is passed on
    ratelog refusals;  // connections turned away
};

srvgate_state gate{.listener = -1, .conns = {}, .din = {}, .relay = {}, .refusals = {}};

// The line of a kind for a connection, with what was held back since the last one.
void print_line(const srv_conn& c, int pid, int kind, int64_t held) {
    char more[40];
    ratelog_suffix(held, more, sizeof more);
    switch (kind) {
    case LOG_INCOMPLETE:
        io_err("%s%s\n", PROT_INCOMPLETE_TEXT, more);
        break;
    case LOG_TOO_MANY:
        io_err("%s%s\n", PROT_OVERFLOW_TEXT, more);
        break;
    default:
        prnte("Error: %s (player %d) sent bundles a client may not send; they are dropped%s\n",
              c.remote_ip.data(), pid, more);
        break;
    }
}

// Counts occurrences of a kind of line for a connection, printing at the bounded rate.
void report(srv_conn* c, int pid, int kind, int64_t count) {
    int64_t held = 0;
    if (ratelog_take(&c->logs[static_cast<std::size_t>(kind)], ratelog_now_ms(), count, &held)) {
        print_line(*c, pid, kind, held);
    }
}

// Tells what was held back for a second or more (everything, when the connection ends).
void flush_reports(srv_conn* c, bool ending_now) {
    const int pid = roster_pid_of(c->fd);
    const int64_t now = ratelog_now_ms();
    for (int kind = 0; kind < LOG_KINDS; ++kind) {
        const int64_t held = ratelog_flush(&c->logs[static_cast<std::size_t>(kind)], now,
                                           ending_now);
        if (held > 0) {
            // The held ones, told beyond the line printed before.
            print_line(*c, pid, kind, held);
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

// Queues bytes for one connection; a peer that is gone or does not read is marked to end.
void queue_bytes(srv_conn* c, const uint8_t* bytes, int len) {
    if (c->end != ending::none) {
        return;
    }
    const int rc = stream_send(c->fd, &c->out, bytes, len);
    if (rc == STREAM_OVERFLOW) {
        c->end = ending::overflow;
    } else if (rc == STREAM_BROKEN) {
        c->end = ending::broken;
    }
}

// Relayed bytes wait for the flush at the end of the poll: one send per connection and
// frame instead of one per connection and received chunk.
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
            c.end = ending::broken;
        }
    }
}

// Turned away connections: a flood of them is told at the bounded rate.
void refuse(const char* remote_ip, const char* why) {
    int64_t held = 0;
    if (ratelog_take(&gate.refusals, ratelog_now_ms(), 1, &held)) {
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
            io_err("Error: while accepting new connection\n");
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
    c->logs = {};
    stream_in_clear(&c->in);
    stream_out_clear(&c->out);
    if (srv_send_infos(c->fd) != 0) {
        refuse(remote_ip.data(), "no player slot for it");
        wcompat_close(c->fd);
        c->fd = -1;
    }
    return true;
}

// Applies and relays every bundle of c's stream that a client may send.
void take_in(srv_conn* c, int pid) {
    while (stream_in_next(&c->in, &gate.din) == 1) {
        gate.relay.len = 0;
        prot_faults faults{};
        const int refused = srv_take_in(pid, &gate.din, &gate.relay, &faults);
        report(c, pid, LOG_INCOMPLETE, faults.incomplete);
        report(c, pid, LOG_TOO_MANY, faults.overflowed ? 1 : 0);
        report(c, pid, LOG_REFUSED, refused > 0 ? 1 : 0);
        if (gate.relay.len > 0) {
            relay_to_others(c, gate.relay.data.data(), gate.relay.len);
        }
    }
}

void receive(srv_conn* c) {
    const int pid = roster_pid_of(c->fd);
    for (int reads = 0; reads < MAX_READS_PER_LISTEN; ++reads) {
        const int n = stream_receive(c->fd, &c->in);
        if (n == 0) {
            return;
        }
        if (n == STREAM_CLOSED) {
            c->end = ending::closed;
            return;
        }
        if (n == STREAM_BROKEN) {
            c->end = ending::broken;
            return;
        }
        take_in(c, pid);
        // A read that did not fill the buffer took all there was: asking again would only
        // hear "nothing more" (the poll comes back if more arrives meanwhile).
        if (n < PROT_BUFFER_SIZE) {
            return;
        }
    }
}

// Ends the connections marked in this frame; each quit notice may mark others.
void end_marked() {
    bool again = true;
    while (again) {
        again = false;
        for (srv_conn& c : gate.conns) {
            if (c.fd < 0 || c.end == ending::none) {
                continue;
            }
            flush_reports(&c, true);
            switch (c.end) {
            case ending::closed:
                io_out("%s disconnected\n", c.remote_ip.data());
                break;
            case ending::broken:
                io_out("Error: received from %s, disconnecting\n", c.remote_ip.data());
                break;
            default:
                prnte("Error: %s does not read what it is sent, disconnecting\n",
                      c.remote_ip.data());
                break;
            }
            const int fd = c.fd;
            wcompat_close(fd);
            c.fd = -1;
            c.end = ending::none;
            srv_player_quit(fd);
            again = true;
        }
    }
}

} // namespace

int srvgate_create(const char* port) {
    if (wsock_init() != 0) {
        io_err("Error: could not initialize winsock\n");
    }
    srvgate_close();
    gate.refusals = ratelog{};
    if (std::strlen(port) > static_cast<std::size_t>(PORT_TEXT_MAX)) {
        io_err("Error: the port %.40s is too long (at most %d characters)\n", port,
                     PORT_TEXT_MAX);
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(nullptr, port, &hints, &found);
    if (rc != 0) {
        io_err("Error: could not get server infos, error code = %d\n", rc);
        return -1;
    }
    wcompat_socket s;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Each resolved entry once for TCP: the listener serves a byte stream.
        if (a->ai_socktype != 0 && a->ai_socktype != SOCK_STREAM) {
            continue;
        }
        wcompat_socket candidate(socket(a->ai_family, SOCK_STREAM, 0));
        if (candidate.fd < 0) {
            continue;
        }
        const int yes = 1;
        setsockopt(candidate.fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(candidate.fd, a->ai_addr, a->ai_addrlen) != 0) {
            continue;
        }
        s.fd = candidate.release();
        break;
    }
    freeaddrinfo(found);
    if (s.fd < 0) {
        io_err("Error: couldn't bind the socket\n");
        return -1;
    }
    if (listen(s.fd, BACKLOG) != 0) {
        io_err("Error: couldn't start listening\n");
    }
    wcompat_set_nonblocking(s.fd);
    gate.listener = s.release();
    return 0;
}

int srvgate_listen(int wait_ms) {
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
        io_err("Error: with select()\n");
        return -1;
    }
    for (nfds_t i = 1; i < n; ++i) {
        srv_conn* c = owner[i];
        if (fds[i].revents == 0 || c->fd < 0 || c->end != ending::none) {
            continue;
        }
        if ((fds[i].revents & POLLOUT) != 0 && stream_flush(c->fd, &c->out) != STREAM_OK) {
            c->end = ending::broken;
            continue;
        }
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            receive(c);
        }
    }
    if ((fds[0].revents & POLLIN) != 0) {
        for (int i = 0; i < MAX_ACCEPTS_PER_LISTEN && accept_one(); ++i) {
        }
    }
    flush_all();
    for (srv_conn& c : gate.conns) {
        if (c.fd >= 0 && c.end == ending::none) {
            flush_reports(&c, false);
        }
    }
    end_marked();
    return 0;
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
