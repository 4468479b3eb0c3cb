#include "net/wcompat.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int wsock_init() {
    // POSIX sockets need no start-up; a write to a closed peer is kept from raising SIGPIPE
    // by sending with MSG_NOSIGNAL everywhere.
    return 0;
}

const char* wcompat_resolve_reason(int rc) {
    return rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
}

int wcompat_set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    if (flags < 0) {
        return -1;
    }
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ? -1 : 0;
}

int wcompat_set_nodelay(int fd) {
    const int on = 1;
    return setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0 ? -1 : 0;
}

void wcompat_close(int fd) {
    if (fd >= 0) {
        close(fd);
    }
}

void wcompat_leave_all(const int* fds, int count, int linger_ms) {
    constexpr int MAX_LEAVING = 64;
    std::array<pollfd, MAX_LEAVING> open{};
    int n = 0;
    for (int i = 0; i < count && n < MAX_LEAVING; ++i) {
        if (fds[i] >= 0) {
            // Our end of the stream: the peer reads everything sent, then the end.
            shutdown(fds[i], SHUT_WR);
            open[static_cast<std::size_t>(n++)] = pollfd{fds[i], POLLIN, 0};
        }
    }
    // What the peers still send is read and dropped until each ends its side: a socket closed
    // with unread bytes would answer with a reset instead.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(linger_ms);
    while (n > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        const int ready = poll(open.data(), static_cast<nfds_t>(n), static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        for (int i = 0; i < n;) {
            pollfd& p = open[static_cast<std::size_t>(i)];
            std::array<char, 4096> drop{};
            const ssize_t got =
                p.revents != 0 ? recv(p.fd, drop.data(), drop.size(), MSG_DONTWAIT) : 1;
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                close(p.fd);
                p = open[static_cast<std::size_t>(--n)];
                continue;
            }
            p.revents = 0;
            ++i;
        }
    }
    for (int i = 0; i < n; ++i) {
        close(open[static_cast<std::size_t>(i)].fd);
    }
    for (int i = MAX_LEAVING; i < count; ++i) {
        wcompat_close(fds[i]);
    }
}

void wcompat_leave(int fd, int linger_ms) {
    wcompat_leave_all(&fd, 1, linger_ms);
}
