#include "net/cltgate.h"

#include "core/io.h"
#include "core/ratelog.h"
#include "core/tick.h"
#include "net/datagram.h"
#include "net/prot.h"
#include "net/stream.h"
#include "net/wcompat.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

// Receives per frame at most, so that a flood cannot hold the frame.
constexpr int MAX_READS_PER_LISTEN = 8;

struct cltgate_state {
    int fd;
    char address[64]; // "host:port" for messages
    stream_in in;
    stream_out out;
    prot_buffer din;    // the chunk handed out last
    ratelog incomplete; // a server's broken bundles, told at the bounded rate
    ratelog too_many;
    bool readable; // the poll saw bytes (or an end) waiting
    int reads;     // reads since the poll
    int status;    // CLTGATE_* of the last poll
    int error;     // errno of the socket call that broke or lost the connection
};

cltgate_state gate{.fd = -1,
                   .address = {},
                   .in = {},
                   .out = {},
                   .din = {},
                   .incomplete = {},
                   .too_many = {},
                   .readable = false,
                   .reads = 0,
                   .status = CLTGATE_OPEN,
                   .error = 0};

void report(ratelog* log, const char* text, int64_t count) {
    int64_t held = 0;
    if (ratelog_take(log, tick_steady_ms(), count, &held)) {
        char more[40];
        ratelog_suffix(held, more, sizeof more);
        io_err("%s%s\n", text, more);
    }
}

using clock_type = std::chrono::steady_clock;

int ms_left(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits for the events on the socket until the deadline; the events seen, 0 on time-out.
int wait_for(int fd, short events, clock_type::time_point deadline) {
    while (true) {
        pollfd p{fd, events, 0};
        const int n = poll(&p, 1, ms_left(deadline));
        if (n > 0) {
            return p.revents;
        }
        if (n == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return POLLERR;
        }
    }
}

// A connected non-blocking socket to the first resolved address, or -1 (reported).
int open_connection(const char* address, const char* port, clock_type::time_point deadline) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int rc = getaddrinfo(address, port, &hints, &found);
    if (rc != 0) {
        prnte("Error: could not get address infos, error code = %d: %s\n", rc,
              wcompat_resolve_reason(rc));
        return -1;
    }
    wcompat_socket s(socket(found->ai_family, found->ai_socktype, found->ai_protocol));
    if (s.fd < 0) {
        const int why = errno;
        freeaddrinfo(found);
        prnte("Error: couldn't get a socket: %s\n", std::strerror(why));
        return -1;
    }
    wcompat_set_nonblocking(s.fd);
    int error = connect(s.fd, found->ai_addr, found->ai_addrlen) == 0 ? 0 : errno;
    freeaddrinfo(found);
    if (error == EINPROGRESS) {
        const int events = wait_for(s.fd, POLLOUT, deadline);
        error = events == 0 ? ETIMEDOUT : 0;
        socklen_t len = sizeof error;
        if (events != 0) {
            getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &error, &len);
        }
    }
    if (error != 0) {
        prnte("Error: couldn't connect to %s: %s\n", address, std::strerror(error));
        return -1;
    }
    wcompat_set_nodelay(s.fd);
    return s.release();
}

// Reads until the identity's 20 bytes are here; false (reported) when the server closed the
// connection first, an error struck, or the deadline passed.
bool receive_identity(clock_type::time_point deadline) {
    while (gate.in.len < PROT_IDENTITY_SIZE) {
        const int events = wait_for(gate.fd, POLLIN, deadline);
        if (events == 0) {
            prnte("Error: no identity from the server %s within %d seconds\n", gate.address,
                  CLTGATE_IDENTITY_TIMEOUT_S);
            return false;
        }
        const int n = stream_receive(gate.fd, &gate.in);
        if (n == STREAM_CLOSED) {
            prnte("Error: the server %s closed the connection before giving an identity (it "
                  "may be full)\n",
                  gate.address);
            return false;
        }
        if (n == STREAM_BROKEN) {
            prnte("Error: the connection to the server %s broke before its identity: %s\n",
                  gate.address, std::strerror(errno));
            return false;
        }
    }
    return true;
}

// The pid and team of the identity bundle at the start of the stream, or false (reported).
bool read_identity(int* pid, int* team) {
    const uint8_t* b = gate.in.data.data();
    *pid = prot_read_word(b, 2);
    *team = prot_read_word(b, 3);
    const bool framed = prot_read_word(b, 0) == PROT_START_MARK &&
                        prot_read_word(b, 1) == PROT_SERVER_PID &&
                        prot_read_word(b, 4) == PROT_END_MARK;
    if (!framed || *pid < 1 || *pid >= PROT_MAX_PLAYERS || *team < 0 || *team >= PROT_TEAMS) {
        prnte("Error: the server %s sent no valid identity\n", gate.address);
        return false;
    }
    return true;
}

// Reads once more from the server if the poll found it readable; false when nothing more is
// to be read before the next poll.
bool read_more() {
    if (gate.fd < 0 || !gate.readable || gate.status != CLTGATE_OPEN ||
        gate.reads >= MAX_READS_PER_LISTEN) {
        return false;
    }
    ++gate.reads;
    const int n = stream_receive(gate.fd, &gate.in);
    if (n == STREAM_CLOSED) {
        gate.status = CLTGATE_ENDED;
    } else if (n == STREAM_BROKEN) {
        gate.status = CLTGATE_BROKEN;
        gate.error = errno;
    }
    if (n < PROT_BUFFER_SIZE) {
        gate.readable = false;
    }
    return n > 0;
}

} // namespace

int cltgate_connect(const char* address, const char* port, int* pid, int* team) {
    wsock_init();
    cltgate_close();
    std::snprintf(gate.address, sizeof gate.address, "%s:%s", address, port);
    const auto deadline = clock_type::now() + std::chrono::seconds(CLTGATE_IDENTITY_TIMEOUT_S);
    gate.fd = open_connection(address, port, deadline);
    if (gate.fd < 0) {
        return -1;
    }
    stream_in_clear(&gate.in);
    stream_out_clear(&gate.out);
    gate.status = CLTGATE_OPEN;
    gate.readable = false;
    io_out("connected to %s\n", address);
    if (!receive_identity(deadline) || !read_identity(pid, team)) {
        cltgate_close();
        return -1;
    }
    io_out("your player pid is: %d and team is: %d\n", *pid, *team);
    // The players already there are announced right behind the identity, often in the same
    // receive: they wait in the stream for cltgate_next.
    stream_in_take(&gate.in, PROT_IDENTITY_SIZE);
    return 0;
}

int cltgate_poll(int wait_ms) {
    gate.reads = 0;
    gate.readable = false;
    if (gate.fd < 0) {
        return -1;
    }
    gate.status = CLTGATE_OPEN;
    if (gate.out.len > 0 && stream_flush(gate.fd, &gate.out) != STREAM_OK) {
        gate.status = CLTGATE_LOST;
        gate.error = errno;
        return 0;
    }
    pollfd p{gate.fd, POLLIN, 0};
    const int ready = poll(&p, 1, wait_ms);
    if (ready < 0 && errno != EINTR) {
        io_err("Error: with select(): %s\n", std::strerror(errno));
    }
    gate.readable = ready > 0;
    return 0;
}

const prot_buffer* cltgate_next() {
    if (gate.fd < 0) {
        return nullptr;
    }
    do {
        if (stream_in_next(&gate.in, &gate.din) == 1) {
            return &gate.din;
        }
    } while (read_more());
    return nullptr;
}

int cltgate_status() {
    return gate.status;
}

const char* cltgate_reason() {
    return std::strerror(gate.error);
}

void cltgate_report(const prot_faults& faults) {
    report(&gate.incomplete, PROT_INCOMPLETE_TEXT, faults.incomplete);
    report(&gate.too_many, PROT_OVERFLOW_TEXT, faults.overflowed ? 1 : 0);
}

int cltgate_send(const prot_buffer* b, int len) {
    if (gate.fd < 0) {
        return -1;
    }
    const int rc = stream_send(gate.fd, &gate.out, b->data.data(), len);
    if (rc == STREAM_OVERFLOW) {
        prnte("Error: the server %s takes nothing in, disconnecting\n", gate.address);
        cltgate_close();
        return -1;
    }
    if (rc == STREAM_BROKEN) {
        prnti("the connection with the server closed\n");
        cltgate_close();
        return -1;
    }
    return 0;
}

void cltgate_leave(int linger_ms) {
    if (gate.fd < 0) {
        return;
    }
    if (gate.out.len > 0) {
        stream_flush(gate.fd, &gate.out);
    }
    wcompat_leave(gate.fd, linger_ms);
    gate.fd = -1;
    stream_in_clear(&gate.in);
    stream_out_clear(&gate.out);
}

void cltgate_close() {
    wcompat_close(gate.fd);
    gate.fd = -1;
    stream_in_clear(&gate.in);
    stream_out_clear(&gate.out);
}

bool cltgate_server_address(datagram_peer* out) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (gate.fd < 0 || getpeername(gate.fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        a.sin_family != AF_INET) {
        return false;
    }
    out->address = ntohl(a.sin_addr.s_addr);
    out->port = ntohs(a.sin_port);
    return true;
}

int cltgate_is_open() {
    return gate.fd >= 0 ? 1 : 0;
}
