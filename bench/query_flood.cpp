// A flood of status queries: getstatus datagrams from many loopback source addresses
// (127.1.x.y: every 127/8 address is this machine's), as fast as the system takes them, as a
// reflection attacker with forged sources would send them. Prints what it sent and what came
// back. Usage: travik_query_flood PORT SECONDS SOURCES

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

constexpr int MAX_SOURCES = 800;

// A socket bound to the source-th loopback address of 127.1.0.0/16.
int source_socket(int source) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(0x7f010000u + static_cast<uint32_t>(source / 250) * 256u +
                              static_cast<uint32_t>(source % 250) + 1u);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL, 0) | O_NONBLOCK);
    return fd;
}

// Answers waiting on the socket, read and counted.
long drain(int fd) {
    long n = 0;
    char buf[2048];
    while (recv(fd, buf, sizeof buf, 0) >= 0) {
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PORT SECONDS SOURCES\n", argv[0]);
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int seconds = std::atoi(argv[2]);
    const int count = std::atoi(argv[3]);
    if (port < 1 || port > 65535 || seconds < 1 || count < 1 || count > MAX_SOURCES) {
        std::fprintf(stderr, "PORT 1 to 65535, SECONDS from 1, SOURCES from 1 to %d\n",
                     MAX_SOURCES);
        return 2;
    }
    std::vector<int> fds;
    for (int i = 0; i < count; ++i) {
        const int fd = source_socket(i);
        if (fd < 0) {
            std::perror("socket");
            return 1;
        }
        fds.push_back(fd);
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(static_cast<uint16_t>(port));
    const std::string request = "\xff\xff\xff\xffgetstatus";
    long long sent = 0;
    long answers = 0;
    const auto end = clock_type::now() + std::chrono::seconds(seconds);
    while (clock_type::now() < end) {
        for (int fd : fds) {
            if (sendto(fd, request.data(), request.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0) {
                ++sent;
            }
            answers += drain(fd);
        }
    }
    usleep(200000);
    for (int fd : fds) {
        answers += drain(fd);
        close(fd);
    }
    std::printf("status flood: %d source addresses for %d s: %lld requests sent, %ld answered\n",
                count, seconds, sent, answers);
    return 0;
}
