/*
 * Runs the client's search for game servers. finder_ask opens a datagram socket, makes a fresh
 * challenge and sends one info request to the loopback address and to the broadcast address of
 * each IPv4 interface that is up. finder_poll then reads answers into a fixed list, keeping those
 * that parse, come from travik servers, echo the challenge and are not listed yet. Every call
 * shares one file-level state, so finder_ask must come first, then finder_poll each frame until it
 * returns true, which happens once the wait is over and the socket has been closed.
 */
#include "net/finder.h"

#include "core/io.h"
#include "net/datagram.h"
#include "net/wcompat.h"

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

namespace {

// Broadcast addresses asked at most, besides this machine.
constexpr int MAX_TARGETS = 16;
// Answers read per poll at most.
constexpr int MAX_READS_PER_POLL = 32;

struct finder_state {
    int fd;
    // Set by finder_ask and cleared by the finder_poll that ends the wait; while it is false,
    // finder_poll reads nothing.
    bool asking;
    // The round trip of every answer is measured from this time.
    int64_t asked_ms;
    // Nul-terminated text that an answer must echo exactly; snprintf cuts it to 15 characters.
    std::array<char, 16> challenge;
    int count;
    std::array<finder_entry, FINDER_MAX> found;
    uint32_t serial; // makes each search's challenge its own
    // This machine's own addresses: a server here answers from several of them at once.
    std::array<uint32_t, MAX_TARGETS> own;
    int own_count;
};

finder_state finder{.fd = -1,
                    .asking = false,
                    .asked_ms = 0,
                    .challenge = {},
                    .count = 0,
                    .found = {},
                    .serial = 0,
                    .own = {},
                    .own_count = 0};

uint32_t ipv4_of(const sockaddr* a) {
    return ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr);
}

// Every IPv4 broadcast address of the interfaces that are up, and this machine; notes this
// machine's own addresses on the way.
int targets(std::array<uint32_t, MAX_TARGETS + 1>* out) {
    // The loopback address goes first, so a server on this machine is still asked when getifaddrs
    // fails.
    int n = 0;
    (*out)[static_cast<std::size_t>(n++)] = INADDR_LOOPBACK;
    finder.own_count = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return n;
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
            (i->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        // Every up IPv4 address is noted, loopback ones included, up to 16; addresses past that
        // are dropped without notice.
        if (finder.own_count < MAX_TARGETS) {
            finder.own[static_cast<std::size_t>(finder.own_count++)] = ipv4_of(i->ifa_addr);
        }
        // The network's broadcast address from the interface's address and mask: an address
        // set up without its broadcast one reports 0.0.0.0 for it.
        const bool broadcasts = (i->ifa_flags & IFF_BROADCAST) != 0 && i->ifa_netmask != nullptr &&
                                i->ifa_netmask->sa_family == AF_INET;
        // The output holds MAX_TARGETS + 1 addresses and loopback takes the first, so at most 16
        // broadcast addresses fit.
        if (broadcasts && n <= MAX_TARGETS) {
            const uint32_t mask = ipv4_of(i->ifa_netmask);
            (*out)[static_cast<std::size_t>(n++)] = ipv4_of(i->ifa_addr) | ~mask;
        }
    }
    freeifaddrs(list);
    return n;
}

bool own_address(uint32_t address) {
    // The whole 127/8 block counts as this machine, whatever the list of own addresses holds.
    if ((address >> 24) == 127) {
        return true;
    }
    for (int i = 0; i < finder.own_count; ++i) {
        if (finder.own[static_cast<std::size_t>(i)] == address) {
            return true;
        }
    }
    return false;
}

// Already listed: the same address and port, or a server of this machine that answered from
// another of its addresses.
bool known(const datagram_peer& from) {
    for (int i = 0; i < finder.count; ++i) {
        const finder_entry& e = finder.found[static_cast<std::size_t>(i)];
        // Two different addresses that both belong to this machine count as one place, so a local
        // server that answers on loopback and on its LAN address is listed once, with the first
        // answer kept.
        const bool same_place =
            e.address == from.address || (own_address(e.address) && own_address(from.address));
        if (same_place && e.port == from.port) {
            return true;
        }
    }
    return false;
}

void take_answer(const uint8_t* bytes, int len, const datagram_peer& from, int64_t now_ms) {
    status_server info{};
    // An answer is dropped once the list holds FINDER_MAX servers, so later ones are lost even
    // when valid.
    if (!status_read_info(bytes, len, &info) || !info.travik ||
        std::strcmp(info.challenge.data(), finder.challenge.data()) != 0 || known(from) ||
        finder.count >= FINDER_MAX) {
        return;
    }
    finder.found[static_cast<std::size_t>(finder.count++)] =
        finder_entry{from.address, from.port, info, static_cast<int>(now_ms - finder.asked_ms)};
}

} // namespace

bool finder_ask(uint16_t port, int64_t now_ms) {
    // The previous socket is closed and the list emptied before a new search starts.
    finder_reset();
    finder.fd = datagram_open(0, true);
    if (finder.fd < 0) {
        prnte("Error: no socket to ask for servers: %s\n", std::strerror(errno));
        return false;
    }
    // Raising the serial makes two searches started in the same millisecond still get different
    // challenges.
    ++finder.serial;
    std::snprintf(finder.challenge.data(), finder.challenge.size(), "tk%x%x",
                  static_cast<unsigned>(now_ms & 0xffffff), finder.serial);
    std::array<uint8_t, STATUS_REQUEST_MAX> request{};
    const int n = status_request_bytes(status_ask::info, finder.challenge.data(), request.data(),
                                       static_cast<int>(request.size()));
    std::array<uint32_t, MAX_TARGETS + 1> to{};
    const int count = targets(&to);
    for (int i = 0; i < count; ++i) {
        datagram_send(finder.fd, datagram_peer{to[static_cast<std::size_t>(i)], port},
                      request.data(), n);
    }
    finder.asking = true;
    finder.asked_ms = now_ms;
    return true;
}

bool finder_poll(int64_t now_ms) {
    if (!finder.asking) {
        return false;
    }
    std::array<uint8_t, STATUS_DATAGRAM_MAX> buf{};
    // At most 32 datagrams are read per call; a negative length ends the reading for this poll.
    for (int i = 0; i < MAX_READS_PER_POLL; ++i) {
        datagram_peer from{};
        const int len = datagram_read(finder.fd, buf.data(), static_cast<int>(buf.size()), &from);
        if (len < 0) {
            break;
        }
        // A length reported larger than the buffer is not handed on.
        if (len <= static_cast<int>(buf.size())) {
            take_answer(buf.data(), len, from, now_ms);
        }
    }
    // Answers keep being taken until FINDER_WAIT_MS after the ask; only the poll that then closes
    // the socket returns true, and every later poll returns false because asking is cleared.
    if (now_ms - finder.asked_ms < FINDER_WAIT_MS) {
        return false;
    }
    finder.asking = false;
    wcompat_close(finder.fd);
    finder.fd = -1;
    return true;
}

int finder_count() {
    return finder.count;
}

const finder_entry* finder_get(int i) {
    // Indices are checked against the answers kept, so entries left over from an earlier search
    // are never returned.
    if (i < 0 || i >= finder.count) {
        return nullptr;
    }
    return &finder.found[static_cast<std::size_t>(i)];
}

void finder_reset() {
    // The serial and the own addresses survive a reset; only the socket, the wait and the count
    // are cleared.
    wcompat_close(finder.fd);
    finder.fd = -1;
    finder.asking = false;
    finder.count = 0;
}
