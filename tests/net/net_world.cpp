/*
 * Helpers behind the network tests. reset_world puts the game's shared state (remote players,
 * projectiles, props, client role, pid and team, server hooks, fairness rules, roster) back to a
 * starting point between tests. raw_peer carries bytes over a plain loopback TCP socket with POSIX
 * calls: raw_connect opens it, raw_send writes all of a buffer, and raw_read gathers whatever has
 * arrived into got. free_port and held_port supply ports, and hex shortens bytes for failure
 * messages.
 */
#include "net/net_world.h"

#include "core/io.h"
#include "net/clt.h"
#include "net/fair.h"
#include "net/oplayers.h"
#include "net/roster.h"
#include "net/srv.h"
#include "support/projectiles.h"
#include "world/proplist.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net_test {

namespace {

void drop_line(const char*, int) {}

} // namespace

void drain_console() {
    // Lines printed while no HUD exists wait for the next one; a later test's HUD must not
    // start with this test's lines.
    io_set_chat_sink(drop_line);
    io_set_chat_sink(nullptr);
}

void reset_world() {
    drain_console();
    oplayers_clear();
    oplayers_init();
    clear_projectiles();
    proplist_initialize();
    clt_set_role(CLT_ROLE_NONE);
    srv_set_hooks(srv_hooks{});
    fair_set_rules(FAIR_DEFAULT_RULES);
    roster_init(false);
    clt_set_pid(-1);
    clt_set_team(-1);
    clt_initialise();
}

raw_peer::~raw_peer() {
    close_now();
}

void raw_peer::close_now() {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void raw_peer::reset_now() {
    if (fd >= 0) {
        // A linger of on with zero seconds makes close() abort the connection with a reset instead
        // of an orderly FIN.
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close_now();
    }
}

// On a failed connect the fd stays set, and the destructor closes it. The receive buffer is set
// before connect so the size already applies when the connection is made.
bool raw_connect(raw_peer* p, int port, int rcvbuf) {
    p->fd = socket(AF_INET, SOCK_STREAM, 0);
    if (p->fd < 0) {
        return false;
    }
    if (rcvbuf > 0) {
        setsockopt(p->fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(p->fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool raw_send(raw_peer* p, const wire::bytes& b) {
    std::size_t sent = 0;
    while (sent < b.size()) {
        // send may write only part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed peer into an error return instead of SIGPIPE, and a zero return is taken as
        // failure too.
        const ssize_t n = send(p->fd, b.data() + sent, b.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool raw_read(raw_peer* p) {
    uint8_t buf[8192];
    while (true) {
        // MSG_DONTWAIT never blocks: 0 means the peer closed (false), EAGAIN or EWOULDBLOCK means
        // nothing more yet (true).
        const ssize_t n = recv(p->fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            p->got.insert(p->got.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return true;
        }
        return false;
    }
}

int free_port() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 has the kernel choose a free ephemeral port, read back with getsockname
    // before the socket is closed.
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

held_port::held_port() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The socket keeps listening while the object lives, so the port stays taken; port stays 0 if
    // binding, listening or getsockname fails.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, 4) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0) {
        port = ntohs(a.sin_port);
    }
}

held_port::~held_port() {
    if (fd >= 0) {
        ::close(fd);
    }
}

std::string hex(const wire::bytes& b) {
    std::string out;
    char two[4];
    // Output stops after 256 bytes. Each byte becomes two hex digits with a space after every
    // fourth, so 01 02 03 04 05 reads "01020304 05"; two holds two digits, a space and the
    // terminator.
    for (std::size_t i = 0; i < b.size() && i < 256; ++i) {
        std::snprintf(two, sizeof two, "%02x%s", b[i], (i % 4 == 3) ? " " : "");
        out += two;
    }
    return out;
}

} // namespace net_test
