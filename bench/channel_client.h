#pragma once

// The client's end of the datagram channel for the benchmarks' raw clients: a UDP socket
// connected to the server's address, hellos until the server's first datagram, player states
// out and in.

#include "net/channel.h"

#include <array>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

// A UDP socket connected to the address the TCP connection reaches; -1 when none.
inline int bench_channel_socket(int tcp_fd) {
    sockaddr_storage server{};
    socklen_t len = sizeof server;
    if (getpeername(tcp_fd, reinterpret_cast<sockaddr*>(&server), &len) != 0) {
        return -1;
    }
    const int udp = socket(server.ss_family, SOCK_DGRAM, 0);
    if (udp >= 0 && connect(udp, reinterpret_cast<const sockaddr*>(&server), len) != 0) {
        close(udp);
        return -1;
    }
    return udp;
}

// A datagram of the channel: the token and the states of d (none: a hello).
inline void bench_channel_send(int udp, const channel_datagram& d) {
    std::array<uint8_t, CHANNEL_MAX_SIZE> bytes{};
    const int n = channel_write(d, bytes.data(), static_cast<int>(bytes.size()));
    if (n > 0) {
        send(udp, bytes.data(), static_cast<size_t>(n), MSG_DONTWAIT);
    }
}

inline void bench_channel_hello(int udp, uint32_t token) {
    channel_datagram hello{};
    hello.token = token;
    bench_channel_send(udp, hello);
}

// One player state bundle (PROT_PLAYER_SIZE bytes) with its sequence number.
inline void bench_channel_send_state(int udp, uint32_t token, uint32_t sequence,
                                     const uint8_t* bundle) {
    channel_datagram d{};
    d.token = token;
    d.count = 1;
    d.states[0].sequence = sequence;
    std::memcpy(d.states[0].bundle.data(), bundle, d.states[0].bundle.size());
    bench_channel_send(udp, d);
}

// The next waiting datagram that holds the token, into d; false when none waits. Anything
// else that came is passed over.
inline bool bench_channel_read(int udp, uint32_t token, channel_datagram* d) {
    std::array<uint8_t, CHANNEL_MAX_SIZE> buf{};
    while (true) {
        const ssize_t n = recv(udp, buf.data(), buf.size(), MSG_DONTWAIT);
        if (n < 0) {
            return false;
        }
        if (channel_read(buf.data(), static_cast<int>(n), d) && d->token == token) {
            return true;
        }
    }
}
