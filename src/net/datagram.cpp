/*
 * Wraps IPv4 UDP sockets: opening a bound non-blocking socket, reading or sending one datagram or
 * a batch, and asking which port was bound. Addresses and ports stay in host order in
 * datagram_peer and are converted only in socket_address and when a sender is read. The batch
 * calls build fixed 64-entry header arrays per system call and loop when more are asked for.
 * Received datagrams land directly in the caller's buffers.
 */
#include "net/datagram.h"

#include "net/wcompat.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Builds the system's address from host-order values; INADDR_ANY with port 0 lets the system
// choose both.
sockaddr_in socket_address(uint32_t address, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(address);
    a.sin_port = htons(port);
    return a;
}

} // namespace

// Each failing step returns -1 before release, so the descriptor is handed back only once it is
// bound and non-blocking.
int datagram_open(int port, bool broadcast) {
    wcompat_socket s(socket(AF_INET, SOCK_DGRAM, 0));
    if (s.fd < 0) {
        return -1;
    }
    const int yes = 1;
    if (broadcast && setsockopt(s.fd, SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0) {
        return -1;
    }
    // Port 0 binds whatever port the system picks; datagram_port tells which one.
    const sockaddr_in a = socket_address(INADDR_ANY, static_cast<uint16_t>(port));
    if (bind(s.fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        return -1;
    }
    if (wcompat_set_nonblocking(s.fd) != 0) {
        return -1;
    }
    return s.release();
}

int datagram_read(int fd, uint8_t* buf, int cap, datagram_peer* from) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // MSG_TRUNC: the whole length comes back even when only cap bytes fit.
    const ssize_t n = recvfrom(fd, buf, static_cast<std::size_t>(cap > 0 ? cap : 0), MSG_TRUNC,
                               reinterpret_cast<sockaddr*>(&a), &len);
    // An empty queue on this non-blocking socket and an error both come back as -1.
    if (n < 0) {
        return -1;
    }
    // from is optional; the sender is written only when it is given.
    if (from != nullptr) {
        from->address = ntohl(a.sin_addr.s_addr);
        from->port = ntohs(a.sin_port);
    }
    return static_cast<int>(n);
}

int datagram_read_batch(int fd, datagram_in* batch, int n) {
    constexpr int most = 64; // more than this goes in several calls
    std::array<sockaddr_in, most> from{};
    std::array<iovec, most> parts{};
    std::array<mmsghdr, most> messages{};
    int read = 0;
    // Example: n = 150 reads in calls of 64, 64 and 22. It stops sooner when a call returns none,
    // or fewer than it asked for, since the queue is then empty.
    while (read < n) {
        const int count = std::min(n - read, most);
        for (int i = 0; i < count; ++i) {
            datagram_in& d = batch[read + i];
            const auto k = static_cast<std::size_t>(i);
            parts[k] = iovec{d.buf, static_cast<std::size_t>(d.cap > 0 ? d.cap : 0)};
            // Every header is rebuilt before each call, because the system writes msg_namelen and
            // msg_flags back on return.
            messages[k] = mmsghdr{};
            messages[k].msg_hdr.msg_name = &from[k];
            messages[k].msg_hdr.msg_namelen = sizeof from[k];
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        const int got =
            recvmmsg(fd, messages.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
        if (got <= 0) {
            break;
        }
        for (int i = 0; i < got; ++i) {
            datagram_in& d = batch[read + i];
            const auto k = static_cast<std::size_t>(i);
            // A cut datagram's length is only its first cap bytes here: say it was longer.
            const bool cut = (messages[k].msg_hdr.msg_flags & MSG_TRUNC) != 0;
            // cap + 1 keeps a caller's len > cap test true, however long the datagram really was.
            d.len = cut ? d.cap + 1 : static_cast<int>(messages[k].msg_len);
            d.from = datagram_peer{ntohl(from[k].sin_addr.s_addr), ntohs(from[k].sin_port)};
        }
        read += got;
        if (got < count) {
            break;
        }
    }
    return read;
}

// A partial send counts as failure: true only when the system took every byte.
bool datagram_send(int fd, const datagram_peer& to, const uint8_t* bytes, int len) {
    const sockaddr_in a = socket_address(to.address, to.port);
    const ssize_t n = sendto(fd, bytes, static_cast<std::size_t>(len), 0,
                             reinterpret_cast<const sockaddr*>(&a), sizeof a);
    return n == len;
}

int datagram_send_batch(int fd, const datagram_out* batch, int n) {
    constexpr int most = 64; // a batch larger than this goes in several calls
    std::array<sockaddr_in, most> to{};
    std::array<iovec, most> parts{};
    std::array<mmsghdr, most> messages{};
    int sent = 0; // tried, from the first
    int taken = 0;
    // sent counts datagrams tried and grows on every pass, so the loop always ends; taken counts
    // those the system accepted. Example: three datagrams with the first refused make sent 1, the
    // next call takes the other two, and 2 comes back.
    while (sent < n) {
        const int count = std::min(n - sent, most);
        for (int i = 0; i < count; ++i) {
            const datagram_out& d = batch[sent + i];
            const auto k = static_cast<std::size_t>(i);
            to[k] = socket_address(d.to.address, d.to.port);
            parts[k] = iovec{const_cast<uint8_t*>(d.bytes), static_cast<std::size_t>(d.len)};
            messages[k] = mmsghdr{};
            messages[k].msg_hdr.msg_name = &to[k];
            messages[k].msg_hdr.msg_namelen = sizeof to[k];
            messages[k].msg_hdr.msg_iov = &parts[k];
            messages[k].msg_hdr.msg_iovlen = 1;
        }
        const int took = sendmmsg(fd, messages.data(), static_cast<unsigned>(count), 0);
        if (took <= 0) {
            // The first datagram was refused (a full buffer, an unreachable peer): the rest
            // are tried after it, as separate sends would.
            ++sent;
            continue;
        }
        sent += took;
        taken += took;
    }
    return taken;
}

// A negative fd or a failed query gives -1; after binding port 0, this is how the chosen port is
// learned.
int datagram_port(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        return -1;
    }
    return ntohs(a.sin_port);
}
