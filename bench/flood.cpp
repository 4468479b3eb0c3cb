// A hostile load: N loopback connections that send junk as fast as the server takes it, and
// connect again whenever the server closes one, as an attacker would. Prints what it sent.
// Usage: travik_flood HOST PORT SECONDS CONNECTIONS

#include "connect.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int MAX_CONNECTIONS = 64;
constexpr int RECONNECT_WAIT_MS = 100;

struct flooder {
    int fd = -1;
    clock_type::time_point retry_at{};
};

void set_nonblocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s HOST PORT SECONDS CONNECTIONS\n", argv[0]);
        return 2;
    }
    const int seconds = std::atoi(argv[3]);
    const int count = std::atoi(argv[4]);
    if (seconds < 1 || count < 1 || count > MAX_CONNECTIONS) {
        std::fprintf(stderr, "SECONDS from 1, CONNECTIONS from 1 to %d\n", MAX_CONNECTIONS);
        return 2;
    }
    std::array<char, 16384> junk{};
    junk.fill('A');
    std::vector<flooder> flood(static_cast<std::size_t>(count));
    long long sent = 0;
    long connects = 0;
    long closed = 0;
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end) {
        std::vector<pollfd> fds;
        std::vector<std::size_t> owner;
        for (std::size_t i = 0; i < flood.size(); ++i) {
            flooder& f = flood[i];
            if (f.fd < 0 && clock_type::now() >= f.retry_at) {
                f.fd = bench_connect(argv[1], argv[2]);
                f.retry_at = clock_type::now() + std::chrono::milliseconds(RECONNECT_WAIT_MS);
                if (f.fd >= 0) {
                    set_nonblocking(f.fd);
                    ++connects;
                }
            }
            if (f.fd >= 0) {
                fds.push_back(pollfd{f.fd, POLLOUT, 0});
                owner.push_back(i);
            }
        }
        if (poll(fds.data(), fds.size(), 10) < 0 && errno != EINTR) {
            break;
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            flooder& f = flood[owner[k]];
            if ((fds[k].revents & (POLLERR | POLLHUP)) != 0) {
                close(f.fd);
                f.fd = -1;
                ++closed;
                continue;
            }
            if ((fds[k].revents & POLLOUT) == 0) {
                continue;
            }
            const ssize_t n = send(f.fd, junk.data(), junk.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                close(f.fd);
                f.fd = -1;
                ++closed;
            }
        }
    }
    for (flooder& f : flood) {
        if (f.fd >= 0) {
            close(f.fd);
        }
    }
    std::printf("flood: %d connections for %d s: %.1f MB taken by the server's sockets, %ld "
                "connects, %ld closed by the server\n",
                count, seconds, static_cast<double>(sent) / 1e6, connects, closed);
    return 0;
}
