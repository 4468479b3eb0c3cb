#pragma once

// A loopback UDP socket written by the test: it asks a server's status port and reads the
// answers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace net_test {

struct udp_peer {
    int fd = -1;
    // On a loopback port of the system's choice, or the one given.
    explicit udp_peer(int port = 0) {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    ~udp_peer() {
        if (fd >= 0) {
            close(fd);
        }
    }
    udp_peer(const udp_peer&) = delete;
    udp_peer& operator=(const udp_peer&) = delete;

    bool send(int port, const std::string& bytes) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a),
                      sizeof a) == static_cast<ssize_t>(bytes.size());
    }
    // Sends to whoever sent the last datagram read by receive_from.
    bool reply(const std::string& bytes) const {
        return sendto(fd, bytes.data(), bytes.size(), 0,
                      reinterpret_cast<const sockaddr*>(&last_from),
                      sizeof last_from) == static_cast<ssize_t>(bytes.size());
    }
    // Every datagram that arrives within wait, noting who sent the last.
    std::vector<std::string> receive_from(std::chrono::milliseconds wait) {
        std::vector<std::string> got;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            char buf[2048];
            socklen_t len = sizeof last_from;
            const ssize_t n =
                recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&last_from), &len);
            if (n < 0) {
                break;
            }
            got.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    sockaddr_in last_from{};
    // Every datagram that arrives within wait (the wait starts again with none).
    std::vector<std::string> answers(std::chrono::milliseconds wait) const {
        std::vector<std::string> got;
        pollfd p{fd, POLLIN, 0};
        while (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
            char buf[2048];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n < 0) {
                break;
            }
            got.emplace_back(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
};

} // namespace net_test
